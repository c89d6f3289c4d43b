// The real tallomer binary under Xvfb, against the fake service.

#include "app_process.h"
#include "config/config.h"
#include "fake_service.h"
#include "host/assets.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

using namespace std::chrono_literals;
using tallomer::testing::AppProcess;
using tallomer::testing::FakeService;
using tallomer::testing::TempDir;

namespace {

// Runs in every window after the page's start script; reports what it saw
// through the bridge to the fake service.
constexpr const char* PROBE = R"JS(
(() => {
  if (window.__TALLOMER_IPC__ === undefined || window.__TALLOMER_IPC__.label !== 'main') return;
  const ipc = window.__TALLOMER_IPC__;
  const report = (body) => ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body });
  window.addEventListener('load', async () => {
    const result = { label: ipc.label };
    try { result.platform = await ipc.invoke('get_platform', {}); } catch (e) { result.platform = 'error: ' + e; }
    try { result.version = await ipc.invoke('plugin:app|version', {}); } catch (e) { result.version = 'error: ' + e; }
    try { await ipc.invoke('no_such_command', {}); } catch (e) { result.unknown = e; }
    try { eval('1'); result.eval = 'ran'; } catch (e) { result.eval = 'blocked'; }
    try {
      const r = await fetch(location.href);
      result.policy = r.headers.get('Content-Security-Policy');
    } catch (e) { result.policy = 'error: ' + e; }
    result.event = await new Promise((resolve) => {
      ipc.listen('e2e:ping', (e) => resolve(e.payload)).then(() => ipc.emit('e2e:ping', { n: 7 }));
      setTimeout(() => resolve('timeout'), 5000);
    });
    const root = document.getElementById('root');
    for (let i = 0; i < 100 && root && root.childElementCount === 0; i++) await new Promise((r) => setTimeout(r, 100));
    result.rendered = !!root && root.childElementCount > 0;
    // Let the first frame reach the screen before the test takes its picture.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await report(result);
  });
})();
)JS";

class AppBinary : public testing::Test {
protected:
    void SetUp() override
    {
        auto started = FakeService::start();
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        std::ofstream(home.path() / "probe.js") << PROBE;
    }

    std::map<std::string, std::string> env() const { return tallomer::testing::app_environment(*fake, home.path()); }

    std::filesystem::path artifacts() const { return std::filesystem::path(TALLOMER_ARTIFACTS) / "e2e"; }

    std::unique_ptr<FakeService> fake;
    TempDir home { "tallomer-e2e-" };
};

TEST_F(AppBinary, MainWindowPageBridgeAndEvents)
{
    AppProcess app(TALLOMER_BINARY, env(), home.path() / "stderr.txt");

    auto window = tallomer::testing::find_window("Tallomer", 30s);
    ASSERT_TRUE(window) << "no window titled Tallomer appeared";
    EXPECT_EQ(window->width, 420);
    EXPECT_EQ(window->height, 640);
    if (auto screen = tallomer::testing::screen_size()) {
        EXPECT_NEAR(window->x, (screen->first - 420) / 2, 2);
        EXPECT_NEAR(window->y, (screen->second - 640) / 2, 40); // decorations, if a manager draws any
    }

    auto reports = fake->wait_for_requests("/api/e2e/report", 1, 30s);
    ASSERT_TRUE(reports) << reports.error();
    ASSERT_EQ(reports->size(), 1u) << "the page never reported";
    const auto result = (*reports)[0]["body"];
    EXPECT_EQ(result["label"], "main");
    EXPECT_EQ(result["platform"], "linux");
    EXPECT_EQ(result["version"], "0.9.7");
    EXPECT_EQ(result["unknown"], "Command no_such_command not found");
    EXPECT_EQ(result["eval"], "blocked");
    EXPECT_EQ(result["event"], (nlohmann::json { { "n", 7 } }));
    EXPECT_TRUE(result["rendered"].get<bool>());
    // Pointed at the loopback fake, connect-src also admits its WebSocket origin.
    const auto expected_policy = host::policy_with_script_hashes(
        std::string(config::RELEASE_POLICY) + " " + fake->ws_base(), host::embedded_assets().script_hashes);
    EXPECT_EQ(result["policy"], expected_policy);

    EXPECT_TRUE(std::filesystem::exists(home.path() / "data" / "com.wrenfold.tallomer" / "hourlooms.db"));
    EXPECT_TRUE(tallomer::testing::screenshot(artifacts() / "main-window.png"));
    // The window carries the application icon in the sizes an X request holds, larger ones among them.
    const std::string icons = tallomer::testing::run_command("xprop -id " + std::to_string(window->id)
        + " _NET_WM_ICON 2>/dev/null"
          " | grep -o 'Icon ([0-9]* x [0-9]*)'");
    EXPECT_NE(icons.find("Icon (128 x 128)"), std::string::npos) << icons;

    app.signal(SIGTERM);
    auto status = app.wait(20s);
    ASSERT_TRUE(status) << "the app did not exit after SIGTERM";
    EXPECT_EQ(*status, 0);
}

}
