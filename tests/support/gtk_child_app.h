#pragma once
// The app on the real GTK backend inside this process, with the embedded web
// interface, the product's dispatcher, fake desktop services and a manual
// clock, its loop on a thread of its own. GTK starts once per process, so
// programs run it in a child run of themselves. Header-only: only programs
// that link the GTK backend include it.

#include "app/dispatcher.h"
#include "config/config.h"
#include "eventually.h"
#include "host/app.h"
#include "host/assets.h"
#include "host/gtk/gtk_backend.h"
#include "platform/fake/desktop.h"
#include "platform/fake/notification_permission.h"
#include "platform/fake/notifier.h"
#include "platform/platform.h"
#include "runtime/clock.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace tallomer::testing {

class GtkChildApp {
public:
    // Which requests of the app's origin (by window label and path) stay unanswered, as loads that stall.
    using HeldRequests = std::function<bool(const std::string& label, const std::string& path)>;

    // Starts the loop, with `setup` as the setup step when given; `main_window()`
    // tells whether the main window came.
    explicit GtkChildApp(host::SetupHook setup = {}, HeldRequests held = {})
    {
        char pattern[] = "/tmp/tallomer-gtk-child.XXXXXX";
        m_data_dir = ::mkdtemp(pattern);
        auto gtk = std::make_unique<host::gtk::GtkBackend>(
            host::gtk::GtkBackendOptions { m_data_dir / "webview", m_data_dir / "run" });
        backend = gtk.get();
        auto platform = std::make_shared<platform::Platform>();
        platform->desktop = std::make_shared<platform::fake::FakeDesktop>();
        platform->notification_permission = std::make_shared<platform::fake::FakeNotificationPermission>(true);
        platform->notifier = notifier;
        host::Context context;
        context.settings = std::make_shared<host::Settings>(config::build());
        context.assets = &host::embedded_assets();
        context.access = std::make_shared<host::AccessTable>(host::AccessTable::build());
        context.data_dir = m_data_dir / "data";
        app = host::App::create(std::move(context), std::move(gtk), std::move(platform), clock);
        app->set_command_handler(app::dispatch);
        if (held) {
            // Set up on the loop before the main window's page is asked for.
            setup = [gtk = backend, held = std::move(held), setup = std::move(setup)](const host::AppHandle& handle) {
                gtk->hold_requests(held);
                return setup ? setup(handle) : host::Status {};
            };
        }
        if (setup)
            app->set_setup(std::move(setup));
        m_loop = std::thread([this] { m_exit_code.set_value(app->run({})); });
    }

    // Ends the loop (leaving it behind after 20 s) and removes the data directory.
    ~GtkChildApp()
    {
        app->exit(0);
        if (m_exit_code.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready)
            m_loop.join();
        else
            m_loop.detach();
        std::error_code ignored;
        std::filesystem::remove_all(m_data_dir, ignored);
    }

    GtkChildApp(const GtkChildApp&) = delete;
    GtkChildApp& operator=(const GtkChildApp&) = delete;

    // Whether the main window came and its page has loaded, as in a running
    // app, where it has long before the app opens any other window. The view's
    // first, empty document reads "complete" too, so the page's address is
    // what tells the app's page from it.
    bool main_window(std::chrono::milliseconds within)
    {
        const auto until = std::chrono::steady_clock::now() + within;
        return eventually([&] { return app->window("main") != nullptr; }, within)
            && eventually(
                [&] {
                    if (!app->window("main")->page_loaded().value_or(false))
                        return false;
                    auto answer = backend->evaluate("main", "return location.protocol + document.readyState;");
                    return answer.wait_until(until) == std::future_status::ready
                        && answer.get().value_or("") == "\"tallomer:complete\"";
                },
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
    }

    // Time-driven parts (the popup's ready limit and lifetime) move only when told.
    runtime::ManualClock clock;
    // What the app sent as native notifications.
    std::shared_ptr<platform::fake::FakeNotifier> notifier { std::make_shared<platform::fake::FakeNotifier>() };
    host::AppHandle app;
    // Owned by `app`; for running scripts in its pages.
    host::gtk::GtkBackend* backend { nullptr };

private:
    std::filesystem::path m_data_dir;
    std::promise<int> m_exit_code;
    std::thread m_loop;
};

}
