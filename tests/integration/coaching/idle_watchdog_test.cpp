// The idle watchdog against the fake service over HTTP: the idle stop at 600 s
// of counted idle time, the finish through the service's reply or the web
// interface's report, and a timer that ended elsewhere.

#include "coaching/coach.h"
#include "watchdog_fixture.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Drives the idle watchdog mostly through single calls of tick(), and once through WatchdogLoop on
// a thread of its own. A test usually signs in, records a running timer, sets how long the user
// has been idle and moves a manual clock. It then compares the requests at the service, the local
// session and the events sent to the page. The idle time has to be set before the tick or clock
// step that is meant to see it.
const std::string STOP_PATH = "/api/workspaces/ws_acme/time/timer/stop";
const std::string IDLE_TEXT = "Timer auto-stopped \u2014 you were idle for 10 minutes";

class IdleWatchdog : public session_it::WatchdogTest { };

// The timer has run for an hour, yet 590 s of idle time sends nothing. The tick 30 s later sees
// 620 and stops the timer, and both the request and the event report the measured 620, not the
// limit of 600.
TEST_F(IdleWatchdog, LoopStopsTheServiceTimerOnceCountedIdleReachesSixHundred)
{
    const auto token = sign_in();
    const std::string sid = record_running_timer("ws_acme", clock.now() - 3600s);
    pretend_tracking();
    harness->idle_time->set_seconds(590);

    coaching::idle_watchdog::WatchdogLoop loop(clock,
        [io = coaching::idle_watchdog::io_for(app)](bool& flag) { coaching::idle_watchdog::run_tick(io, flag); });
    runtime::StopSender stop;
    std::thread thread([&] { loop.run(stop.signal()); });

    // The loop waits on the manual clock between ticks, so the test lets it get there before
    // moving the time; the first tick is then over and can be judged.
    ASSERT_TRUE(clock_waiters(1));
    EXPECT_EQ(loop.ticks(), 1u);
    EXPECT_EQ(count(STOP_PATH), 0u) << "590 s idle is not enough";
    ASSERT_TRUE(active());

    harness->idle_time->set_seconds(620);
    clock.advance(30s);
    auto stops = service->wait_for_requests(STOP_PATH, 1, 10s);
    ASSERT_TRUE(stops && stops->size() == 1u);
    EXPECT_EQ((*stops)[0]["body"], (json { { "idleSeconds", 620 }, { "reason", "idle" } }));
    EXPECT_EQ((*stops)[0]["status"], 200);

    // Wait for the tick to finish before looking at what it did.
    for (int i = 0; i < 5000 && loop.ticks() < 2; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(clock_waiters(1));
    // The stop and the join come before the checks, so that no tick can change the state while it
    // is being read.
    stop.request_stop();
    thread.join();

    EXPECT_FALSE(active());
    EXPECT_TRUE(tracking_signal.stop_requested());
    EXPECT_TRUE(uploading_signal.stop_requested());
    EXPECT_FALSE(tracker->running.read().value());
    EXPECT_EQ(events("hourloom:auto-stopped"),
        (std::vector<json> { json { { "idleSeconds", 620 }, { "reason", "idle" }, { "sessionId", sid } } }));
    auto current = service->request("GET", "/api/workspaces/ws_acme/time/timer/current", std::nullopt, token);
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->json().value()["data"].is_null());

    // The report of the same stop that the web interface hears afterwards finishes nothing more.
    auto heard = harness->invoke("idle_stop_heard", json { { "sessionId", sid } });
    // The answer is true although the session is already over, because the report names the
    // session that was just stopped.
    ASSERT_TRUE(heard) << heard.error();
    EXPECT_EQ(*heard, true);
    EXPECT_EQ(events("hourloom:auto-stopped").size(), 1u);
}

// The time away counts on from the stop: 700 s idle at that moment plus 30 s on the clock gives
// 730. The 4 s of idle time since the user's return are not taken off.
TEST_F(IdleWatchdog, GreetingAfterTheIdleStopWhenTheUserIsBack)
{
    sign_in();
    const std::string sid = record_running_timer("ws_acme", clock.now() - 3600s);
    harness->idle_time->set_seconds(700);
    // The user is away from the app.
    harness->fake->deliver_window_event("main", host::WindowEventKind::Blurred);
    tick();
    ASSERT_FALSE(active());
    EXPECT_TRUE(harness->fake->window_state("main")->attention_requested) << "the stop asks for attention";

    clock.advance(30s);
    harness->idle_time->set_seconds(4);
    look_flag = true; // the next tick without a session does not look elsewhere
    tick();
    EXPECT_EQ(events("hourloom:back-from-idle"),
        (std::vector<json> { json { { "awaySeconds", 730 }, { "sessionId", sid }, { "workspaceId", "ws_acme" } } }));
    auto main = harness->fake->window_state("main");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->focused);
    EXPECT_FALSE(main->attention_requested) << "focus answers the request";
    auto peek = harness->invoke("peek_window_behind");
    // The greeting has just raised the window, so the peek is turned down with "raised". A blur 3
    // s later clears raised_at.
    EXPECT_EQ(peek, std::unexpected(std::string("raised")));
    clock.advance(3s);
    ASSERT_TRUE(harness->invoke("window_blurred"));
    EXPECT_FALSE(coach->raised_at.read().value());
}

// A stop that the service does not confirm must leave the local session, or the app would forget a
// timer that may still be running there.
TEST_F(IdleWatchdog, UnconfirmedStopKeepsTheSessionAndTheReportIsRefused)
{
    sign_in();
    const std::string sid = record_running_timer("ws_acme", clock.now() - 3600s);
    tallomer::testing::ScriptedAnswer answer;
    answer.method = "POST";
    answer.path = STOP_PATH;
    answer.status = 500;
    answer.body = json { { "error", "down" } };
    ASSERT_TRUE(service->script(answer));
    harness->idle_time->set_seconds(900);
    tick();
    EXPECT_EQ(count(STOP_PATH), 1u);
    ASSERT_TRUE(active());
    EXPECT_TRUE(coach->idle_stop.read().value().is_none());
    EXPECT_TRUE(events("hourloom:auto-stopped").empty());
    EXPECT_EQ(harness->invoke("idle_stop_heard", json { { "sessionId", sid } }), host::Json(false));

    // The next tick tries again while the user stays idle.
    clock.advance(30s);
    tick();
    // The scripted 500 served the first request alone; this second stop gets the service's normal
    // answer and ends the session.
    EXPECT_EQ(count(STOP_PATH), 2u);
    EXPECT_FALSE(active());
}

// Zero idle time rules out the idle stop, so the end can only come from what the service says
// about the timer. The clock stands still during the tick, which is why endedAt can be compared
// exactly.
TEST_F(IdleWatchdog, TimerStoppedElsewhereEndsLocalTrackingWithReasonRemote)
{
    sign_in();
    const auto started_at = clock.now() - 60s;
    const std::string sid = record_running_timer("ws_acme", started_at);
    pretend_tracking();
    ASSERT_TRUE(service->stop_timer_elsewhere("ws_acme"));
    harness->idle_time->set_seconds(0);
    tick();
    EXPECT_FALSE(active());
    EXPECT_TRUE(tracking_signal.stop_requested());
    EXPECT_TRUE(uploading_signal.stop_requested());
    // The page credits the run up to when the stop was seen, however late it hears of it.
    EXPECT_EQ(events("hourloom:auto-stopped"),
        (std::vector<json> { json { { "endedAt", runtime::to_rfc3339(clock.now()) }, { "reason", "remote" },
            { "sessionId", sid }, { "startedAt", runtime::to_rfc3339(started_at) } } }));
    EXPECT_EQ(count(STOP_PATH), 0u) << "nothing to stop on the service";
}

// The nudge setting is switched on without a sign-in to see whether it causes traffic. Four ticks
// cover 120 s of clock time, the number of requests stays the same, and the setting is off by the
// end.
TEST_F(IdleWatchdog, SignedOutTicksSendNothing)
{
    coaching::coach::set_nudge_enabled(*coach, true);
    harness->idle_time->set_seconds(0);
    const auto before = service->requests();
    for (int i = 0; i < 4; ++i) {
        tick();
        clock.advance(30s);
    }
    const auto after = service->requests();
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->size(), before->size());
    EXPECT_FALSE(coaching::coach::nudge_enabled(*coach));
}

}
