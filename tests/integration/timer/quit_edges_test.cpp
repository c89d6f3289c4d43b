// The quit clean-up at its edges: exit requests that come in a heap, and the
// length of the session it credits.

#include "app/dispatcher.h"
#include "app/quit.h"
#include "db/kv.h"
#include "session_fixture.h"
#include "timer/ledger_credit.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string STOP_PATH = "/api/workspaces/ws_acme/time/timer/stop";
const std::string CLOSED_PATH = "/api/workspaces/ws_acme/time/desktop/closed";

// The tests in this class sign in, record a running timer and set the presence before start(), so
// the app already has that state when the quit arrives. Time on the manual clock moves only when a
// test advances it, which lets a test tell a hold that ran out from one that was cut short.
class QuitEdges : public session_it::SessionTest {
protected:
    void start()
    {
        app->set_command_handler(app::dispatch);
        harness->start([this](const host::AppHandle& app, host::RunEvent& event) {
            // The flag is a member passed by reference, so successive run events see the same
            // value and a later exit request can be told from the first.
            app::hold_exit_for_cleanup(app, event, cleanup_started);
        });
    }

    std::optional<std::string> ledger() const { return db::kv::read_text_file(harness->data_dir / timer::LEDGER_FILE); }

    // The tests compare the ledger as text, so key order and the lack of spaces count.
    // ledger_of(1, 600) ends in "sessions":1,"totalSec":600}.
    std::string ledger_of(int sessions, int seconds) const
    {
        return R"({"date":")" + clock.local_date() + R"(","sessions":)" + std::to_string(sessions) + R"(,"totalSec":)"
            + std::to_string(seconds) + "}";
    }

    // Gives false both when the wait fails or times out after 10 s and when the list comes back
    // empty.
    bool answered(const std::string& path)
    {
        auto list = service->wait_for_requests(path, 1, 10s);
        return list && !list->empty();
    }

    std::atomic<bool> cleanup_started { false };
};

TEST_F(QuitEdges, TwoQuitRequestsInOneTickStillStopAndCreditBeforeTheExit)
{
    sign_in();
    record_running_timer("ws_acme", clock.now() - 600s);
    set_presence("ws_acme", std::nullopt);
    start();

    // Both requests are launched before either result is awaited, so the second does not depend on
    // the first having been answered.
    auto first = harness->invoke_async("quit_app");
    auto second = harness->invoke_async("quit_app");
    ASSERT_TRUE(first.get().has_value());
    ASSERT_TRUE(second.get().has_value());

    // The second request ends the 3.5 s hold: the clock is never moved.
    EXPECT_EQ(harness->finished(10s), std::optional<int>(0));
    // Two quit requests must share one clean-up: a second run would show here as a second stop,
    // and in the ledger as a second session.
    EXPECT_EQ(count(STOP_PATH), 1u);
    EXPECT_FALSE(sessions->active.read().value().has_value());
    EXPECT_EQ(ledger(), std::optional<std::string>(ledger_of(1, 600)));
    EXPECT_EQ(count(CLOSED_PATH), 1u) << "the farewell still goes";
}

TEST_F(QuitEdges, AnExitRequestDuringTheHoldEndsItButNeverSkipsTheCredit)
{
    sign_in();
    record_running_timer("ws_acme", clock.now() - 60s);
    set_presence("ws_acme", std::nullopt);
    start();

    ASSERT_TRUE(harness->invoke("quit_app").has_value());
    ASSERT_TRUE(answered(STOP_PATH));
    // The exit request has to land inside the hold. Without waiting for a waiter on the clock it
    // could arrive earlier and test another path.
    ASSERT_TRUE(clock_waiters(1)) << "the clean-up holds the stop";
    harness->fake->request_exit(0);
    EXPECT_EQ(harness->finished(10s), std::optional<int>(0));
    EXPECT_EQ(ledger(), std::optional<std::string>(ledger_of(1, 60)));
    EXPECT_EQ(count(CLOSED_PATH), 1u);
}

TEST_F(QuitEdges, TheCreditIsTheSessionsLengthWhenItWasStoppedWithoutTheHold)
{
    sign_in();
    record_running_timer("ws_acme", clock.now() - 600s);
    set_presence("ws_acme", std::nullopt);
    start();

    ASSERT_TRUE(harness->invoke("quit_app").has_value());
    ASSERT_TRUE(answered(STOP_PATH));
    ASSERT_TRUE(clock_waiters(1));
    clock.advance(3500ms);
    EXPECT_EQ(harness->finished(10s), std::optional<int>(0));
    // The full hold has passed, yet the total stays at 600 rather than 603: the length is fixed at
    // the stop, not at the exit.
    EXPECT_EQ(ledger(), std::optional<std::string>(ledger_of(1, 600)));
}

}
