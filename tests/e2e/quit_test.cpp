// The real binary under Xvfb: SIGTERM while a timer runs goes through the quit
// clean-up, which stops the timer on the fake service and credits the day's
// ledger before the process exits with 0.

#include "app_process.h"
#include "fake_service.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using nlohmann::json;
using tallomer::testing::AppProcess;
using tallomer::testing::FakeService;
using tallomer::testing::store_token;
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
      // Let the session run a second or so: the quit credits whole seconds up to the stop.
      await new Promise((resolve) => setTimeout(resolve, 1500));
    } catch (e) {
      result.error = String(e);
    }
    await ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body: result });
  });
})();
)JS";

// The app pointed at the fake, with its data under `home` and `probe` run in its pages.
std::map<std::string, std::string> app_env(
    const FakeService& fake, const std::filesystem::path& home, const std::string& probe)
{
    std::ofstream(home / "probe.js") << probe;
    return tallomer::testing::app_environment(fake, home);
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
    const auto env = app_env(*fake, home.path(), PROBE);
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
    EXPECT_GE(ledger["totalSec"].get<long>(), 1);
}

// The page with the demo user's data, timing a task the service started: it
// reports today's ledger as the page holds it (after its start-up restore) and
// as the key-value file holds it, once the timer runs and its clock shows a
// second; in "settings" mode it then quits through Settings, as a user would.
// (A taken-over timer counts on in whole seconds from the service's lookup, so its
// clock can read 0:00:00 for a second or two, and the page credits no stop at 0 s.)
constexpr const char* LEDGER_PROBE = R"JS(
(() => {
  const ipc = window.__TALLOMER_IPC__;
  if (ipc === undefined || ipc.label !== 'main') return;
  const mode = '__MODE__';
  try {
    if (localStorage.getItem('hourlooms_local_owner') === null) {
      localStorage.setItem('hourlooms_local_owner', 'usr_demo');
      localStorage.setItem('tallomer.recording-notice.usr_demo', '3');
    }
  } catch (e) {}
  const later = (f) => setTimeout(f, 100);
  const report = (body) => ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body }).catch(() => {});
  const clickWhenShown = (find) => {
    const target = find();
    if (target) target.click();
    else later(() => clickWhenShown(find));
  };
  const quitThroughSettings = () => {
    clickWhenShown(() => document.querySelector('button[aria-label="Settings"]'));
    clickWhenShown(() => [...document.querySelectorAll('button span')].find((s) => s.textContent === 'Quit Tallomer'));
  };
  const shownSeconds = () => {
    const clock = document.querySelector('b[data-live]');
    return clock ? clock.textContent.split(':').reduce((sum, part) => sum * 60 + Number(part), 0) : 0;
  };
  const whenRunning = async () => {
    if (!document.querySelector('button[data-stop]') || !(shownSeconds() >= 1)) return later(whenRunning);
    const page = localStorage.getItem('hourlooms_daily_ledger');
    let file = null;
    try { file = await ipc.invoke('kv_read', { key: 'daily_ledger' }); } catch (e) { file = 'error: ' + e; }
    await report({ page, file });
    if (mode === 'settings') quitThroughSettings();
  };
  window.addEventListener('load', () => later(whenRunning));
})();
)JS";

// Counts its starts in local storage and quits at once after each write.
constexpr const char* STORAGE_PROBE = R"JS(
(() => {
  const ipc = window.__TALLOMER_IPC__;
  if (ipc === undefined || ipc.label !== 'main') return;
  window.addEventListener('load', async () => {
    const seen = Number(localStorage.getItem('e2e_starts') ?? '0');
    await ipc.invoke('api_request', { method: 'POST', path: '/e2e/report', body: { seen } }).catch(() => {});
    localStorage.setItem('e2e_starts', String(seen + 1));
    await ipc.invoke('quit_app');
  });
})();
)JS";

TEST(QuitE2E, WhatThePageStoredJustBeforeQuittingIsThereAtTheNextStart)
{
    auto started = FakeService::start();
    ASSERT_TRUE(started) << started.error();
    auto fake = std::move(*started);
    TempDir home("tallomer-e2e-storage-");
    const auto env = app_env(*fake, home.path(), STORAGE_PROBE);
    constexpr int STARTS = 10;
    for (int run = 0; run < STARTS; ++run) {
        SCOPED_TRACE("start " + std::to_string(run + 1));
        ASSERT_TRUE(fake->control("DELETE", "/requests"));
        AppProcess app(TALLOMER_BINARY, env, home.path() / "stderr.txt");
        auto reports = fake->wait_for_requests("/api/e2e/report", 1, 60s);
        ASSERT_TRUE(reports) << reports.error();
        ASSERT_EQ(reports->size(), 1u) << "the page never reported";
        EXPECT_EQ((*reports)[0]["body"]["seen"], run);
        auto status = app.wait(30s);
        ASSERT_TRUE(status) << "the app did not exit";
        ASSERT_EQ(*status, 0);
    }
}

enum class QuitWay { Settings, Signal };

// Sessions counted today in a stored ledger text; 0 for none or another day.
long sessions_today(const json& stored)
{
    if (!stored.is_string())
        return 0;
    const auto record = json::parse(stored.get<std::string>(), nullptr, false);
    if (!record.is_object() || record.value("date", "") != local_today())
        return 0;
    return record.value("sessions", 0L);
}

std::optional<std::string> read_ledger_file(const std::filesystem::path& data_dir)
{
    std::ifstream in(data_dir / "com.wrenfold.tallomer" / "kv-daily_ledger.json");
    if (!in.good())
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Identifiers of the live sockets open on the fake for a workspace.
std::set<std::string> open_sockets(const FakeService& fake, const std::string& workspace)
{
    std::set<std::string> ids;
    auto listed = fake.control("GET", "/ws");
    if (!listed)
        return ids;
    for (const auto& connection : (*listed)["connections"])
        if (connection.value("workspaceId", "") == workspace)
            ids.insert(connection["id"].dump());
    return ids;
}

class LedgerAcrossQuits : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto started = FakeService::start();
        ASSERT_TRUE(started) << started.error();
        m_fake = std::move(*started);
        auto token = m_fake->issue_token();
        ASSERT_TRUE(token) << token.error();
        ASSERT_TRUE(store_token(*token)) << "secret-tool could not store the token";
    }

    // Starts the app `quits` times with a timer running and quits it; every
    // start must show each earlier session counted exactly once, in the page's
    // ledger and in the file alike.
    void quit_repeatedly(QuitWay way, bool socket_up, int quits)
    {
        if (!socket_up) {
            tallomer::testing::ScriptedAnswer refuse;
            refuse.method = "GET";
            refuse.path = "/api/time/ws";
            refuse.status = 503;
            refuse.times = std::nullopt;
            ASSERT_TRUE(m_fake->script(refuse));
        }
        const auto env = app_env(*m_fake, m_home.path(),
            std::regex_replace(LEDGER_PROBE, std::regex("__MODE__"), way == QuitWay::Settings ? "settings" : "signal"));
        const auto data = m_home.path() / "data";
        for (int run = 0; run <= quits; ++run) {
            SCOPED_TRACE("start " + std::to_string(run + 1));
            ASSERT_TRUE(m_fake->control("DELETE", "/requests"));
            ASSERT_TRUE(m_fake->start_timer_elsewhere("ws_acme", "WEB", "WEB-14", "sec_web14_design"));
            const auto sockets_before = open_sockets(*m_fake, "ws_acme");
            AppProcess app(TALLOMER_BINARY, env, m_home.path() / ("stderr-" + std::to_string(run) + ".txt"));

            auto reports = m_fake->wait_for_requests("/api/e2e/report", 1, 60s);
            ASSERT_TRUE(reports) << reports.error();
            ASSERT_EQ(reports->size(), 1u) << "the page never showed the running timer";
            const auto body = (*reports)[0]["body"];
            EXPECT_EQ(sessions_today(body["page"]), run) << "page: " << body["page"] << " file: " << body["file"];
            EXPECT_EQ(sessions_today(body["file"]), run) << "page: " << body["page"] << " file: " << body["file"];
            if (run == quits) {
                // What the user sees after the quits: today's figure counts every session
                // (once the window has settled to its content's height).
                std::this_thread::sleep_for(2s);
                (void)tallomer::testing::screenshot(std::filesystem::path(TALLOMER_ARTIFACTS) / "e2e"
                    / ("ledger-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())
                        + ".png"));
                app.signal(SIGTERM);
                (void)app.wait(30s);
                return;
            }

            if (way == QuitWay::Signal) {
                if (socket_up) {
                    // The page hears the service's stop only on a connected socket.
                    const auto deadline = std::chrono::steady_clock::now() + 20s;
                    auto opened = [&] {
                        for (const auto& id : open_sockets(*m_fake, "ws_acme"))
                            if (!sockets_before.contains(id))
                                return true;
                        return false;
                    };
                    while (!opened() && std::chrono::steady_clock::now() < deadline)
                        std::this_thread::sleep_for(100ms);
                    ASSERT_TRUE(opened()) << "the page opened no live socket";
                }
                app.signal(SIGTERM);
            }
            auto status = app.wait(30s);
            ASSERT_TRUE(status) << "the app did not exit";
            ASSERT_EQ(*status, 0);
            const auto file = read_ledger_file(data);
            ASSERT_TRUE(file) << "no ledger file";
            EXPECT_EQ(sessions_today(json(*file)), run + 1) << *file;
        }
    }

    std::unique_ptr<FakeService> m_fake;
    TempDir m_home { "tallomer-e2e-ledger-" };
};

TEST_F(LedgerAcrossQuits, TenQuitsThroughSettingsKeepEveryCreditInThePageAndTheFile)
{
    quit_repeatedly(QuitWay::Settings, true, 10);
}

TEST_F(LedgerAcrossQuits, QuitsWithTheSocketConnectedCountEachSessionOnce)
{
    quit_repeatedly(QuitWay::Signal, true, 4);
}

TEST_F(LedgerAcrossQuits, QuitsWithTheSocketDownAreCreditedNativelyAndRestoredToThePage)
{
    quit_repeatedly(QuitWay::Signal, false, 4);
}

}
