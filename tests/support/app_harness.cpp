/*
 * Assembles a host app from fakes, runs its loop on a second thread and lets the test thread talk
 * to it. The constructor wires everything and keeps handles to the fakes, so a test can prepare
 * them and the app before start() launches the loop. Calls then go through the fake backend and
 * come back as futures. The loop ends in finished() or in the destructor, whichever joins the
 * thread first; start() may run once per harness, because the exit-code promise can be set only
 * once.
 */
#include "app_harness.h"

#include "app/dispatcher.h"
#include "app/run.h"
#include "config/config.h"

#include <unistd.h>

using namespace std::chrono_literals;

namespace tallomer::testing {

AppHarness::AppHarness(HarnessOptions options)
{
    // Pid and counter keep parallel test processes and several harnesses in one process apart: pid
    // 4100 gives tallomer-harness-4100-0, then tallomer-harness-4100-1. The removal below clears
    // what an earlier process with the same pid left.
    static std::atomic<int> counter { 0 };
    m_root = std::filesystem::temp_directory_path()
        / ("tallomer-harness-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(m_root);
    data_dir = m_root / "com.wrenfold.tallomer";

    auto backend = std::make_unique<host::fake::FakeBackend>(options.backend);
    // Taken before the unique_ptr is moved into the app, after which `backend` is empty.
    fake = backend.get();
    desktop = std::make_shared<platform::fake::FakeDesktop>();
    keychain = std::make_shared<platform::fake::FakeKeychain>();
    auto platform = std::make_shared<platform::Platform>();
    platform->desktop = desktop;
    platform->keychain = keychain;
    window_list = std::make_shared<platform::fake::FakeWindowList>();
    front_process = std::make_shared<platform::fake::FakeFrontProcess>();
    idle_time = std::make_shared<platform::fake::FakeIdleTime>();
    scripts = std::make_shared<platform::fake::FakeScriptRunner>();
    platform->window_list = window_list;
    platform->front_process = front_process;
    platform->idle_time = idle_time;
    platform->scripts = scripts;
    notifier = std::make_shared<platform::fake::FakeNotifier>();
    platform->notifier = notifier;
    platform->screen_capture = std::make_shared<platform::fake::FakeScreenCapture>();
    platform->settings_panes = std::make_shared<platform::fake::FakeSettingsPanes>();
    platform->notification_permission = std::make_shared<platform::fake::FakeNotificationPermission>(true);

    auto settings = std::make_shared<host::Settings>(config::build());
    if (options.site_origin) {
        settings->build.site_origin = *options.site_origin;
        settings->build.api_base = *options.site_origin + "/api";
    }
    if (options.ws_base)
        settings->build.ws_base = *options.ws_base;
    if (options.releases_base)
        settings->build.releases_base = *options.releases_base;
    // Comes after the overrides so that it works on the replaced addresses.
    config::point_updater(*settings);

    host::Context context;
    context.settings = settings;
    context.access = std::make_shared<host::AccessTable>(host::AccessTable::build());
    context.data_dir = data_dir;
    if (options.window_icon)
        context.window_icon = *options.window_icon;
    runtime::Clock& clock = options.clock ? *options.clock : runtime::system_clock();
    app = host::App::create(std::move(context), std::move(backend), std::move(platform), clock);
    // With Setup::None neither hook is installed here, and a test can set its own before start().
    m_product = options.setup == HarnessOptions::Setup::Product;
    if (m_product) {
        app->set_setup(app::setup);
        app->set_command_handler(app::dispatch);
    }
}

AppHarness::~AppHarness()
{
    // Joinable means started but not yet collected by finished(). Destroying a joinable
    // std::thread terminates the process, so the loop is told to quit and then joined.
    if (m_loop.joinable()) {
        fake->quit();
        m_loop.join();
    }
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void AppHarness::start(host::RunCallback callback)
{
    // A callback from the caller wins over the product's own.
    if (!callback && m_product)
        callback = app::on_run_event;
    m_loop
        = std::thread([this, callback = std::move(callback)]() mutable { m_exit_code.set_value(app->run(callback)); });
    fake->wait_ready();
    fake->wait_idle();
}

std::optional<int> AppHarness::finished(std::chrono::milliseconds within)
{
    // A timeout leaves the loop running and allows another call. Success joins the thread and uses
    // up the future, so the exit code can be collected once.
    if (m_exit_future.wait_for(within) != std::future_status::ready)
        return std::nullopt;
    m_loop.join();
    return m_exit_future.get();
}

std::future<host::Reply> AppHarness::invoke_async(const std::string& name, host::Json args, const std::string& label)
{
    return fake->invoke(label, name, std::move(args));
}

host::Reply AppHarness::invoke(const std::string& name, host::Json args, const std::string& label)
{
    auto reply = invoke_async(name, std::move(args), label);
    if (reply.wait_for(10s) != std::future_status::ready)
        return std::unexpected("no reply within 10 s");
    return reply.get();
}

}
