#pragma once

#include "host/app.h"
#include "platform/platform.h"

#include <memory>

namespace app {

// Builds the application on the given host backend and platform, runs it and
// returns the exit code. Does not return while the application runs.
int run(std::unique_ptr<host::Backend> backend, std::shared_ptr<platform::Platform> platform);

// The setup step, run once on the UI thread when the event loop is ready.
host::Status setup(const host::AppHandle& app);

// The run-loop callback: sees every exit request first.
void on_run_event(const host::AppHandle& app, host::RunEvent& event);

// The application-menu listener: "update-logs" opens the release history,
// "quit" asks to exit (through the quit clean-up).
void on_menu_event(const host::AppHandle& app, const std::string& id);

// The application menu with "Update Logs…" after the first entry of its
// application submenu.
host::Menu with_update_logs(host::Menu menu);

}
