// The quit clean-up end to end inside the process: every way out reaches it,
// a running timer is stopped here and on the fake service, the stop lasts at
// least 3.5 s on the manual clock, the ledger is credited, the service is told
// that the app closed within 2.5 s, and the app exits with 0.

#include "app/dispatcher.h"
#include "app/quit.h"
#include "app/run.h"
#include "db/kv.h"
#include "eventually.h"
#include "session_fixture.h"
#include "timer/ledger_credit.h"
#include "tray/tray.h"

using namespace std::chrono_literals;
using nlohmann::json;
using tallomer::testing::eventually;
using tallomer::testing::ScriptedAnswer;

namespace {

const std::string STOP_PATH = "/api/workspaces/ws_acme/time/timer/stop";
const std::string CLOSED_PATH = "/api/workspaces/ws_acme/time/desktop/closed";

// Each test prepares the session state, calls start(), leaves by some route and then checks what
// reached the fake service, the ledger file and the exit code. Waits inside the clean-up run on
// the manual clock, while the 10 s limits given to finished() and answered() just keep a broken
// run from hanging.
class QuitCleanup : public session_it::SessionTest {
protected:
    // Wires the command handler, menu listener and tray as well as the exit hook, because the
    // tests leave through the tray, the application menu, a command, a window or a direct exit
    // request. The handlers are set before the harness starts, so no event can precede them.
    void start()
    {
        app->set_command_handler(app::dispatch);
        app->add_menu_listener(app::on_menu_event);
        app->set_setup([](const host::AppHandle& app) -> host::Status {
            tray::attach_tray(app);
            return {};
        });
        harness->start([this](const host::AppHandle& app, host::RunEvent& event) {
            app::hold_exit_for_cleanup(app, event, cleanup_started);
        });
    }

    std::optional<std::string> ledger() const { return db::kv::read_text_file(harness->data_dir / timer::LEDGER_FILE); }

    // Waits for at least n requests on the path. A failed wait gives false, as does a list shorter
    // than n.
    bool answered(const std::string& path, int n = 1)
    {
        auto list = service->wait_for_requests(path, n, 10s);
        return list && static_cast<int>(list->size()) >= n;
    }

    // Lives in the fixture, so it outlasts a single app: a test that starts several apps has to
    // reset it itself.
    std::atomic<bool> cleanup_started { false };
};

TEST_F(QuitCleanup, RunningTimerIsStoppedHeldForThreeAndAHalfSecondsCreditedAndSaidGoodbye)
{
    const auto token = sign_in();
    const auto started_at = clock.now() - 600s;
    const std::string session_id = record_running_timer("ws_acme", started_at);
    // The returned signals are kept so that the test can see later whether the clean-up asked
    // tracking and upload to stop.
    const auto tracking_signal = tracker->stop_tx.replace().value();
    const auto uploading_signal = sync->stop_tx.replace().value();
    **tracker->running.lock() = true;
    // The two workspaces differ on purpose: the farewell check further down can then tell which of
    // them the app chose.
    set_presence("ws_acme", "ws_north");
    start();

    harness->fake->click_tray_menu("tray:quit");
    ASSERT_TRUE(answered(STOP_PATH));
    // The hold begins once the app has read the answer and dropped the record.
    ASSERT_TRUE(clock_waiters(1));
    const auto stop = received(STOP_PATH);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0]["body"], (json { { "idleSeconds", 0 }, { "reason", "quit" } }));
    EXPECT_EQ(stop[0]["status"], 200);
    EXPECT_EQ(stop[0]["headers"]["content-type"], "application/json");
    // Tracking and upload were told to stop before the service was asked, and the record is gone.
    EXPECT_TRUE(tracking_signal.stop_requested());
    EXPECT_TRUE(uploading_signal.stop_requested());
    // Set to true before the start, so false here shows that the clean-up cleared it.
    EXPECT_FALSE(tracker->running.read().value());
    EXPECT_FALSE(sessions->active.read().value().has_value());
    // Asks the service directly with the token from sign_in(), not through the app, so the answer
    // shows the service's own state.
    auto current = service->request("GET", "/api/workspaces/ws_acme/time/timer/current", std::nullopt, token);
    ASSERT_TRUE(current.has_value());
    EXPECT_TRUE(current->json().value()["data"].is_null()) << "the service's timer " << session_id << " ended";

    // Held for the rest of the 3.5 s.
    clock.advance(3499ms);
    EXPECT_EQ(clock.waiters(), 1u) << "the hold ended before 3.5 s";
    // A zero wait is just a look at the present state: no exit code yet.
    EXPECT_EQ(harness->finished(0ms), std::nullopt);
    EXPECT_EQ(count(CLOSED_PATH), 0u);
    // The credit comes after the hold, which leaves the page time to count the session first.
    EXPECT_FALSE(ledger().has_value());

    clock.advance(1ms);
    EXPECT_EQ(harness->finished(10s), std::optional<int>(0));
    // The farewell names the workspace last reported alive, not the selected one.
    EXPECT_EQ(count(CLOSED_PATH), 1u);
    EXPECT_EQ(count("/api/workspaces/ws_north/time/desktop/closed"), 0u);
    // The 600 s the session had run when it was stopped; the hold is not the user's time.
    const auto today = clock.local_date();
    // 600 s before the clock's start gives totalSec 600. Adding the hold would have given 603.
    EXPECT_EQ(ledger(), std::optional<std::string>(R"({"date":")" + today + R"(","sessions":1,"totalSec":600})"));
}

TEST_F(QuitCleanup, SessionThePageCountedWhileTheStopWasHeldIsNotCountedAgain)
{
    sign_in();
    // The id is needed below, because lastSessionId in the page's ledger is what marks this very
    // session as already counted.
    const std::string session_id = record_running_timer("ws_acme", clock.now() - 600s);
    set_presence("ws_acme", std::nullopt);
    start();

    harness->fake->click_tray_menu("tray:quit");
    ASSERT_TRUE(answered(STOP_PATH));
    ASSERT_TRUE(clock_waiters(1));
    // The page heard the service's stop on its live socket and counted the session itself.
    const std::string page = R"({"date":")" + clock.local_date() + R"(","totalSec":600,"sessions":1,"lastSessionId":")"
        + session_id + R"("})";
    // This must happen while the hold lasts, before the clock is advanced, or the credit would be
    // made without the page's entry.
    ASSERT_TRUE(harness->invoke("kv_write", json { { "key", "daily_ledger" }, { "value", page } }).has_value());
    clock.advance(3500ms);
    EXPECT_EQ(harness->finished(10s), std::optional<int>(0));
    // The text must match to the byte. The page puts totalSec before sessions, the reverse of the
    // credit's own order, so a rewrite of the file would show even with equal figures.
    EXPECT_EQ(ledger(), std::optional<std::string>(page));
}

TEST_F(QuitCleanup, ARaiseToTheServicesFigureDuringTheHoldIsNotAddedToByTheCredit)
{
    sign_in();
    record_running_timer("ws_acme", clock.now() - 600s);
    set_presence("ws_acme", std::nullopt);
    start();

    harness->fake->click_tray_menu("tray:quit");
    ASSERT_TRUE(answered(STOP_PATH));
    ASSERT_TRUE(clock_waiters(1));
    // The page, which never heard of this timer, raises the day to the service's
    // figure: the service has the stop, so its 600 s are this session's.
    const std::string raise = R"({"date":")" + clock.local_date() + R"(","totalSec":600,"sessions":0})";
    ASSERT_TRUE(harness->invoke("kv_write", json { { "key", "daily_ledger" }, { "value", raise } }).has_value());
    // The command above has reported success, yet no ledger can be read while the hold lasts.
    EXPECT_FALSE(ledger().has_value()) << "the page's write went in before the credit";
    clock.advance(3500ms);
    EXPECT_EQ(harness->finished(10s), std::optional<int>(0));
    ASSERT_TRUE(ledger().has_value());
    // Parsed rather than compared as text, since just the two figures matter here: the total stays
    // at 600, where adding the session again would give 1200, while sessions goes from 0 to 1.
    const auto credited = json::parse(*ledger());
    EXPECT_EQ(credited["totalSec"], 600) << "the session was counted twice: " << *ledger();
    EXPECT_EQ(credited["sessions"], 1);
}

TEST_F(QuitCleanup, SignedOutStopsLocallyCreditsAndSendsNothing)
{
    // There is no sign_in() in this test, so the app has a local record of the timer but no token
    // to send with a request.
    record_running_timer("ws_acme", clock.now() - 90s);
    const auto tracking_signal = tracker->stop_tx.replace().value();
    **tracker->running.lock() = true;
    set_presence("ws_acme", "ws_acme");
    // Empties the service's request log, so that the check for zero requests at the end is not
    // upset by anything from the set-up.
    ASSERT_TRUE(service->control("DELETE", "/requests"));
    start();

    harness->fake->request_exit(0);
    // The hold applies even though the service was never asked to stop: it follows the local stop.
    ASSERT_TRUE(clock_waiters(1));
    EXPECT_TRUE(tracking_signal.stop_requested());
    EXPECT_FALSE(sessions->active.read().value().has_value());
    clock.advance(3500ms);
    EXPECT_EQ(harness->finished(10s), std::optional<int>(0));
    // The empty path is used here to count requests to whichever address, so a stray call
    // elsewhere would be noticed too.
    EXPECT_EQ(received("").size(), 0u) << "no stop, no farewell without a token";
    EXPECT_EQ(
        ledger(), std::optional<std::string>(R"({"date":")" + clock.local_date() + R"(","sessions":1,"totalSec":90})"));
}

TEST_F(QuitCleanup, NoWorkspaceKnownMeansNoFarewellAndAnImmediateExit)
{
    sign_in();
    ASSERT_TRUE(service->control("DELETE", "/requests"));
    start();
    harness->fake->click_tray_menu("tray:quit");
    // The clock is not moved in this test, so an exit here proves that nothing waited on it: with
    // no timer there is no hold, and with no workspace no farewell to wait for.
    EXPECT_EQ(harness->finished(10s), std::optional<int>(0));
    EXPECT_EQ(received("").size(), 0u);
    EXPECT_FALSE(ledger().has_value());
}

TEST_F(QuitCleanup, FarewellIsNotWaitedForLongerThanTwoAndAHalfSeconds)
{
    sign_in();
    // With no workspace last reported alive, the selected one is used for the farewell, hence the
    // request on the ws_acme path.
    set_presence(std::nullopt, "ws_acme");
    ScriptedAnswer hang;
    hang.method = "POST";
    hang.path = CLOSED_PATH;
    hang.hold = true;
    ASSERT_TRUE(service->script(hang));
    start();

    harness->fake->click_tray_menu("tray:quit");
    // No timer was recorded, so this waiter is the farewell's time limit and not the 3.5 s hold.
    ASSERT_TRUE(clock_waiters(1));
    ASSERT_TRUE(eventually([&] { return count(CLOSED_PATH) == 1; })) << "the farewell never reached the service";
    clock.advance(2499ms);
    // 2499 ms is one short of the limit, and the next millisecond lets the app go.
    EXPECT_EQ(clock.waiters(), 1u) << "stopped waiting for the farewell before 2.5 s";
    EXPECT_EQ(harness->finished(0ms), std::nullopt);
    clock.advance(1ms);
    EXPECT_EQ(harness->finished(10s), std::optional<int>(0));
    const auto farewell = received(CLOSED_PATH);
    ASSERT_EQ(farewell.size(), 1u);
    EXPECT_TRUE(farewell[0]["status"].is_null()) << "exited before the service answered";

    // The abandoned request ends with the service's answer.
    ASSERT_TRUE(service->release_held());
    ASSERT_TRUE(answered(CLOSED_PATH));
}

TEST_F(QuitCleanup, AfterATimerStopAFarewellThatIsRefusedStillEndsInExitZero)
{
    sign_in();
    // The length comes out as minus 30 s. The stop and the hold still take place, but no ledger is
    // written.
    record_running_timer("ws_acme", clock.now() + 30s); // clock skew: started "in the future"
    set_presence("ws_acme", std::nullopt);
    ScriptedAnswer refuse;
    refuse.method = "POST";
    refuse.path = CLOSED_PATH;
    // An error status on the farewell must not change the exit code or keep the app from leaving.
    refuse.status = 404;
    ASSERT_TRUE(service->script(refuse));
    start();

    harness->fake->click_tray_menu("tray:quit");
    ASSERT_TRUE(answered(STOP_PATH));
    ASSERT_TRUE(clock_waiters(1));
    clock.advance(3500ms);
    EXPECT_EQ(harness->finished(10s), std::optional<int>(0));
    EXPECT_EQ(count(CLOSED_PATH), 1u);
    EXPECT_FALSE(ledger().has_value()) << "a start in the future credits nothing";
}

TEST_F(QuitCleanup, EveryWayOutReachesTheCleanUpAndARestartIsKept)
{
    // The way out takes the harness as an argument because each turn of the loop works on a fresh
    // one. The code is what the app must exit with, so a restart is not flattened to 0 by the
    // clean-up.
    struct Way {
        const char* name;
        std::function<void(tallomer::testing::AppHarness&)> leave;
        int code;
    };
    const std::vector<Way> ways {
        { "tray quit", [](auto& h) { h.fake->click_tray_menu("tray:quit"); }, 0 },
        { "quit_app", [](auto& h) { (void)h.invoke_async("quit_app"); }, 0 },
        { "application menu quit", [](auto& h) { h.fake->click_app_menu("quit"); }, 0 },
        { "last window closed",
            [](auto& h) { h.fake->deliver_window_event("main", host::WindowEventKind::CloseRequested); }, 0 },
        { "signal", [](auto& h) { h.fake->request_exit(0); }, 0 },
        { "restart", [](auto& h) { h.app->restart(); }, host::RESTART_EXIT_CODE },
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // A fresh app (and a fresh service) for each way out.
        SetUp();
        // SetUp() does not touch this flag, and a value left over from the previous turn would
        // make the new app look as if its clean-up had already begun.
        cleanup_started = false;
        sign_in();
        set_presence("ws_acme", std::nullopt);
        start();
        way.leave(*harness);
        // No timer runs in these turns, so there is no hold and the clock need not be advanced.
        EXPECT_EQ(harness->finished(10s), std::optional<int>(way.code));
        EXPECT_EQ(count(CLOSED_PATH), 1u);
        // Checks that the exit really passed through the hook, which an exit code alone would not
        // show.
        EXPECT_TRUE(cleanup_started.load());
    }
}

TEST_F(QuitCleanup, RestartWithARunningTimerStopsAndCreditsFirst)
{
    sign_in();
    record_running_timer("ws_acme", clock.now() - 10s);
    start();
    // A restart goes through the same stop, hold and credit as a quit. The restart code must
    // survive the delay, as the last checks show.
    harness->app->restart();
    ASSERT_TRUE(answered(STOP_PATH));
    ASSERT_TRUE(clock_waiters(1));
    clock.advance(3500ms);
    EXPECT_EQ(harness->finished(10s), std::optional<int>(host::RESTART_EXIT_CODE));
    EXPECT_EQ(
        ledger(), std::optional<std::string>(R"({"date":")" + clock.local_date() + R"(","sessions":1,"totalSec":10})"));
}

}
