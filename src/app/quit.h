#pragma once
// Holding the first exit request back for the quit clean-up: a timer that runs
// when the user quits is stopped on this side and on the service and credited
// to the day's ledger, and the service is told that the app closed, before the
// process ends. Every way out (the tray's quit, quit_app, the application
// menu's quit, the last window closing, SIGTERM/SIGINT/SIGHUP, a restart)
// arrives here as an exit request.

#include "host/app.h"
#include "runtime/signal.h"

#include <atomic>

namespace app {

// Set by the first exit request; never reset. The clean-up runs once.
inline std::atomic<bool> QUIT_CLEANUP_STARTED { false };

// The clean-up under way, kept as the app's managed state so that later exit
// requests find it.
struct QuitProgress {
    // Set last, just before the clean-up's own exit request, which then passes.
    std::atomic<bool> finished { false };
    // A later exit request: the user wants out now, so the hold ends early.
    runtime::StopSender hurry;
};

// The run-loop callback's work on an exit request, with the flag that decides
// which request is the first (the program passes QUIT_CLEANUP_STARTED). The
// first is prevented and starts quit_cleanup on a thread of its own. Later
// ones while it runs are prevented too and end its hold early: the stop, the
// credit and the farewell still run before the exit. Once it has finished,
// requests pass.
void hold_exit_for_cleanup(const host::AppHandle& app, host::RunEvent& event, std::atomic<bool>& started);

// Timer stop (only when `had_session`), then the farewell, then exit with code
// 0. A restart asked for by the held-back request is still carried out.
void quit_cleanup(const host::AppHandle& app, bool had_session, QuitProgress& progress);

}
