#pragma once
// An App over the fake backend and fake platform, run on its own thread the way
// main() runs it on the UI thread. With `Setup::Product` it carries the
// product's own dispatcher, setup step and run-loop callback.

#include "host/app.h"
#include "host/fake/fake_backend.h"
#include "platform/fake/desktop.h"
#include "platform/fake/front_process.h"
#include "platform/fake/idle_time.h"
#include "platform/fake/keychain.h"
#include "platform/fake/notification_permission.h"
#include "platform/fake/notifier.h"
#include "platform/fake/privacy.h"
#include "platform/fake/scripts.h"
#include "platform/fake/window_list.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace tallomer::testing {

struct HarnessOptions {
    enum class Setup { None, Product };
    Setup setup { Setup::None };
    host::fake::FakeBackendOptions backend {};
    // Service addresses (e.g. the fake service's); none: the compiled-in ones.
    std::optional<std::string> site_origin;
    std::optional<std::string> ws_base;
    std::optional<std::string> releases_base;
    runtime::Clock* clock { nullptr };
    // The app's window icon; none: no icon.
    std::optional<host::Image> window_icon;
};

class AppHarness {
public:
    explicit AppHarness(HarnessOptions options = {});
    ~AppHarness();
    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    // Starts the loop and waits for the setup step to have run.
    void start(host::RunCallback callback = {});
    // The exit code, once the loop has ended.
    std::optional<int> finished(std::chrono::milliseconds within = std::chrono::seconds(5));

    // A page in `label` calls `name`; waits up to 10 s for the reply.
    host::Reply invoke(
        const std::string& name, host::Json args = host::Json::object(), const std::string& label = "main");
    std::future<host::Reply> invoke_async(
        const std::string& name, host::Json args = host::Json::object(), const std::string& label = "main");

    host::fake::FakeBackend* fake { nullptr };
    std::shared_ptr<platform::fake::FakeDesktop> desktop;
    std::shared_ptr<platform::fake::FakeKeychain> keychain;
    std::shared_ptr<platform::fake::FakeWindowList> window_list;
    std::shared_ptr<platform::fake::FakeFrontProcess> front_process;
    std::shared_ptr<platform::fake::FakeIdleTime> idle_time;
    std::shared_ptr<platform::fake::FakeScriptRunner> scripts;
    std::shared_ptr<platform::fake::FakeNotifier> notifier;
    std::filesystem::path data_dir;
    host::AppHandle app;

private:
    std::thread m_loop;
    std::promise<int> m_exit_code;
    std::future<int> m_exit_future { m_exit_code.get_future() };
    bool m_product { false };
    std::filesystem::path m_root;
};

}
