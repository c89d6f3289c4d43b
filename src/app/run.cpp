#include "app/run.h"

#include "app/data_dir.h"
#include "app/dispatcher.h"
#include "app/handlers.h"
#include "app/icons.h"
#include "app/quit.h"
#include "app/single_instance.h"
#include "auth/sign_in.h"
#include "coaching/idle_watchdog.h"
#include "coaching/nudge_popup.h"
#include "coaching/presence.h"
#include "coaching/state.h"
#include "config/config.h"
#include "db/activity_store.h"
#include "db/db_state.h"
#include "host/raise_main.h"
#include "host/startup_trace.h"
#include "notify/native_notify.h"
#include "notify/save_alert.h"
#include "sync/sync_state.h"
#include "timer/session_state.h"
#include "tracking/tracker_state.h"
#include "tray/tray.h"
#include "updates/changelog.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <pthread.h>

namespace app {

namespace {

constexpr std::size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;

struct ContextJob {
    host::Context context;
    bool failed { false };
};

void* build_context(void* arg)
{
    auto* job = static_cast<ContextJob*>(arg);
    try {
        auto settings = std::make_shared<host::Settings>(config::build());
        job->context.settings = settings;
        job->context.assets = &host::embedded_assets();
        job->context.access = std::make_shared<const host::AccessTable>(host::AccessTable::build());
        job->context.window_icon = window_icon();
        job->context.tray_icon = tray_icon();
        if (settings->build.dev_build) {
            if (const char* path = std::getenv("TALLOMER_E2E_SCRIPT"); path && *path) {
                std::ifstream in(path);
                job->context.test_script = std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
    } catch (const std::exception&) {
        job->failed = true;
    }
    return nullptr;
}

// Builds the context on its own thread with a large stack, as the framework's
// generated code expects.
host::Context make_context()
{
    ContextJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, CONTEXT_STACK_SIZE);
    pthread_t thread;
    if (int err = pthread_create(&thread, &attr, build_context, &job); err != 0) {
        std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(err) << "\n";
        std::abort();
    }
    pthread_setname_np(thread, "context");
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    if (job.failed) {
        std::cerr << "the generated context failed during creation\n";
        std::exit(101);
    }
    return job.context;
}

// What this run holds of its data folder.
struct DataDirClaim {
    std::optional<single_instance::DataDirLock> lock;
    std::unique_ptr<single_instance::RaiseListener> listener;
    // Another copy holds the folder and was asked to raise its window (or
    // was still quitting when the wait for it ended).
    bool another_copy_runs { false };
    int exit_code { 0 };
};

DataDirClaim claim_data_dir(const host::AppHandle& app)
{
    DataDirClaim claim;
    auto data_dir = app->app_data_dir();
    if (!data_dir)
        return claim; // the setup step reports it
    migrate_older_data_dir(*data_dir);
    auto acquired = single_instance::DataDirLock::try_acquire(*data_dir);
    if (!acquired) {
        // An unusable folder is reported by the setup step when the store cannot open.
        std::cerr << "[instance] running without the data folder lock: " << acquired.error() << "\n";
        return claim;
    }
    if (!*acquired) {
        auto asked = single_instance::ask_running_copy_to_raise(*data_dir);
        if (!asked)
            std::cerr << "[instance] already running; could not reach it: " << asked.error() << "\n";
        if (!asked || *asked == single_instance::RaiseAnswer::Raised) {
            claim.another_copy_runs = true;
            return claim;
        }
        // The running copy is quitting: start once it has let go of the folder.
        acquired = single_instance::DataDirLock::acquire_within(*data_dir, single_instance::QUITTING_WAIT);
        if (!acquired || !*acquired) {
            std::cerr << "[instance] the running copy is still quitting; not started\n";
            claim.another_copy_runs = true;
            claim.exit_code = 1;
            return claim;
        }
    }
    claim.lock = std::move(**acquired);
    auto listener = single_instance::RaiseListener::start(
        *data_dir,
        [weak = std::weak_ptr<host::App>(app)] {
            if (auto running = weak.lock())
                host::raise_main(running);
        },
        [] { return QUIT_CLEANUP_STARTED.load(); });
    if (listener)
        claim.listener = std::move(*listener);
    else
        std::cerr << "[instance] a second launch cannot raise this window: " << listener.error() << "\n";
    return claim;
}

}

void on_menu_event(const host::AppHandle& app, const std::string& id)
{
    if (id == "update-logs")
        app->tasks().spawn([app] { (void)updates::open_changelog(app); });
    else if (id == "quit")
        // Through the exit request, so that the quit clean-up runs.
        app->exit(0);
}

host::Menu with_update_logs(host::Menu menu)
{
    if (menu.empty() || menu.front().kind != host::MenuItem::Kind::Submenu)
        return menu;
    auto& entries = menu.front().children;
    auto item = host::MenuItem::item("update-logs", "Update Logs\u2026");
    entries.insert(entries.begin() + std::min<std::size_t>(1, entries.size()), std::move(item));
    return menu;
}

host::Status setup(const host::AppHandle& app)
{
    host::startup_mark("setup");
    notify::native_notify::init(app);

    if (auto menu = app->default_app_menu())
        (void)app->set_app_menu(with_update_logs(std::move(*menu)));

    auto data_dir = app->app_data_dir();
    if (!data_dir)
        return std::unexpected("Failed to get app data dir: " + data_dir.error());
    migrate_older_data_dir(*data_dir);

    auto connection = db::init_db(*data_dir);
    host::startup_mark("setup: database open");
    if (!connection) {
        // Start-up ends here; the user sees why, not only an exit status.
        notify::tell_entries_cannot_be_saved(
            app, "Tallomer cannot start: " + connection.error() + " (" + data_dir->string() + ")");
        return std::unexpected("Failed to init DB: " + connection.error());
    }

    app->manage(std::make_shared<db::DbState>(std::move(*connection)));
    app->manage(std::make_shared<tracking::TrackerState>());
    app->manage(std::make_shared<timer::SessionState>());
    app->manage(std::make_shared<coaching::CoachState>());
    app->manage(std::make_shared<auth::AuthFlow>());
    app->manage(std::make_shared<activity_sync::ActivitySyncState>());
    app->manage(std::make_shared<coaching::PresenceState>());
    app->manage(std::make_shared<app::Hooks>(app::Hooks { coaching::nudge_popup::close }));

    host::startup_mark("setup: state");
    coaching::idle_watchdog::spawn(app);
    coaching::presence::spawn(app);

    if (auto main = app->window("main")) {
        (void)main->set_icon(app->context().window_icon);
        (void)main->show();
        (void)main->set_focus();
    }

    host::startup_mark("setup: main window shown");
    if (!tray::attach_tray(app))
        std::cerr << "[tray] tray icon 'main' not found; running without tray\n";
    host::startup_mark("setup done");
    return {};
}

void on_run_event(const host::AppHandle& app, host::RunEvent& event)
{
    hold_exit_for_cleanup(app, event, QUIT_CLEANUP_STARTED);
}

int run(std::unique_ptr<host::Backend> backend, std::shared_ptr<platform::Platform> platform)
{
    host::startup_mark("run");
    auto context = make_context();
    host::startup_mark("context built");
    config::point_updater(*context.settings);
    auto app = host::App::create(std::move(context), std::move(backend), std::move(platform));

    // Before the backend starts: its web view storage creates the data folder,
    // after which an older folder would never be moved.
    const auto claim = claim_data_dir(app);
    if (claim.another_copy_runs)
        return claim.exit_code;
    host::startup_mark("data folder claimed");

    app->add_window_listener(coaching::nudge_popup::on_main_window_event);
    app->add_menu_listener(on_menu_event);
    app->set_setup(setup);
    app->set_command_handler(dispatch);
    return app->run(on_run_event);
}

}
