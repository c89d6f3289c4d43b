// The real binary under Xvfb: SIGTERM while a timer runs goes through the quit
// clean-up, which stops the timer on the fake service and credits the day's
// ledger before the process exits with 0.

#include "app_process.h"
#include "fake_service.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>

using namespace std::chrono_literals;
using nlohmann::json;
using tallomer::testing::AppProcess;
using tallomer::testing::FakeService;
using tallomer::testing::TempDir;

namespace {

// Starts a timer through the app's own service proxy, records it as the app's
// session, and reports what the service answered.
constexpr const char* PROBE = R"JS(
(() => {
  if (window.__TALLOMER_IPC__ === undefined || window.__TALLOMER_IPC__.label !== 'main') return;
  const ipc = window.__TALLOMER_IPC__;
  window.addEventListener('load', async () => {
    const result = {};
    try {
      const started = await ipc.invoke('api_request', {
        method: 'POST',
        path: '/workspaces/ws_acme/time/timer/start',
        body: { projectCode: 'WEB', taskCode: 'WEB-14', sectionId: 'sec_web14_design' },
      });
      result.status = started.status;
      result.sessionId = JSON.parse(started.body).data.id;
      await ipc.invoke('start_session_tracking', { workspaceId: 'ws_acme', sessionId: result.sessionId });
      result.recorded = true;
    } catch (e) {
      result.error = String(e);
    }
    await ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body: result });
  });
})();
)JS";

// Stores the token in the session's Secret Service, as the app's sign-in would.
bool store_token(const std::string& token)
{
    FILE* tool = ::popen("secret-tool store --label=Tallomer service Hourlooms account Hourlooms/auth_token", "w");
    if (!tool)
        return false;
    std::fputs(token.c_str(), tool);
    return ::pclose(tool) == 0;
}

std::string local_today()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

TEST(QuitE2E, SigtermDuringASessionStopsTheTimerAndCreditsTheLedgerBeforeExitingZero)
{
    auto started = FakeService::start();
    ASSERT_TRUE(started) << started.error();
    auto fake = std::move(*started);
    auto token = fake->issue_token();
    ASSERT_TRUE(token) << token.error();
    ASSERT_TRUE(store_token(*token)) << "secret-tool could not store the token";

    TempDir home("tallomer-e2e-quit-");
    std::ofstream(home.path() / "probe.js") << PROBE;
    const std::map<std::string, std::string> env {
        { "TALLOMER_SITE_ORIGIN", fake->origin() },
        { "TALLOMER_WS_BASE", fake->ws_base() },
        { "TALLOMER_RELEASES_BASE", fake->releases_base() },
        { "XDG_DATA_HOME", (home.path() / "data").string() },
        { "HOME", home.path().string() },
        { "TALLOMER_E2E_SCRIPT", (home.path() / "probe.js").string() },
    };
    AppProcess app(TALLOMER_BINARY, env, home.path() / "stderr.txt");

    auto reports = fake->wait_for_requests("/api/e2e/report", 1, 60s);
    ASSERT_TRUE(reports) << reports.error();
    ASSERT_EQ(reports->size(), 1u) << "the page never reported";
    const auto result = (*reports)[0]["body"];
    ASSERT_EQ(result.value("recorded", false), true) << result.dump();
    const std::string session_id = result["sessionId"];

    const auto signalled = std::chrono::steady_clock::now();
    app.signal(SIGTERM);
    auto status = app.wait(30s);
    ASSERT_TRUE(status) << "the app did not exit after SIGTERM";
    EXPECT_EQ(*status, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - signalled, 3s) << "the stop is held for at least 3.5 s";

    auto stops = fake->requests("/api/workspaces/ws_acme/time/timer/stop");
    ASSERT_TRUE(stops);
    ASSERT_EQ(stops->size(), 1u);
    EXPECT_EQ((*stops)[0]["body"], (json { { "idleSeconds", 0 }, { "reason", "quit" } }));
    EXPECT_EQ((*stops)[0]["status"], 200);
    auto current = fake->request("GET", "/api/workspaces/ws_acme/time/timer/current", std::nullopt, *token);
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->json().value()["data"].is_null()) << "session " << session_id << " still runs";

    std::ifstream ledger_file(home.path() / "data" / "com.wrenfold.tallomer" / "kv-daily_ledger.json");
    ASSERT_TRUE(ledger_file.good()) << "no ledger file";
    const auto ledger = json::parse(ledger_file, nullptr, false);
    ASSERT_TRUE(ledger.is_object());
    EXPECT_EQ(ledger["date"], local_today());
    EXPECT_GE(ledger["sessions"].get<long>(), 1);
    EXPECT_GE(ledger["totalSec"].get<long>(), 3);
}

}
