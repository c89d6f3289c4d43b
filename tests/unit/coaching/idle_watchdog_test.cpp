// The idle watchdog's decisions from tables, its ticks against fakes of every
// reach outside (no threads), and its loop on a manual clock.

#include "coaching/coach.h"
#include "coaching/idle_watchdog.h"

#include <gtest/gtest.h>

#include <thread>

using host::Json;
using namespace coaching;
using namespace timer;
using namespace coaching::idle_watchdog;
using namespace std::chrono_literals;
using running::HeldCheck;
using running::Running;

namespace {

// Checks the idle watchdog in three layers: its pure decisions, whole ticks, and the loop that
// times them. The tick fixture connects WatchdogIo to fakes that log each call in order and answer
// from members a test can change, while the session and coach state are the real types. A tick
// with a session checks that it is still held and then looks at idle time; a tick without one
// looks for a running timer and consults the coach. The loop test runs on its own thread and moves
// a manual clock.
const runtime::WallTime T0 { std::chrono::seconds { 1'765'000'000 } };
// The same instant as T0, in the plain seconds that Coach and Away store.
const UnixSeconds U0 = 1'765'000'000;

// The count is the smaller of the idle time and the tracked time, in whole seconds and not below
// zero. Idle 1200 s with tracking begun 300 s ago counts 300, and a start 5 s in the future counts
// 0.
TEST(WatchdogDecisions, CountedIdleNeverReachesBeforeTracking)
{
    struct Case {
        const char* name;
        runtime::WallTime since;
        std::uint64_t idle;
        std::uint64_t counted;
    };
    const std::vector<Case> cases {
        { "recorded 300 s ago after 20 min idle", T0 - 300s, 1200, 300 },
        { "idle shorter than tracking", T0 - 3600s, 599, 599 },
        { "exactly 600", T0 - 600s, 600, 600 },
        { "fraction dropped", T0 - 600500ms, 10000, 600 },
        { "tracking in the future", T0 + 5s, 1000, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(counted_idle(c.since, T0, c.idle), c.counted) << c.name;
}

// Without an identifier there is nothing to compare, so any successful reply confirms, even one
// that ended nothing. With one, the reply has to name that same session.
TEST(WatchdogDecisions, WhatConfirmsAStop)
{
    using Reply = std::expected<EndedSession, std::string>;
    struct Case {
        const char* name;
        std::optional<std::string> sid;
        Reply reply;
        bool confirmed;
    };
    const std::vector<Case> cases {
        { "failed", "s1", std::unexpected("x"), false },
        { "failed, no sid", std::nullopt, std::unexpected("x"), false },
        { "no sid, ended one", std::nullopt, EndedSession { "s9" }, true },
        { "no sid, none running", std::nullopt, EndedSession {}, true },
        { "none running", "s1", EndedSession {}, false },
        { "ended this one", "s1", EndedSession { "s1" }, true },
        { "ended another", "s1", EndedSession { "s2" }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(confirms(c.sid, c.reply), c.confirmed) << c.name;
}

// The next tick is 30 s after the later of the due time and the actual time. Due at 0 but run at
// 45 gives 75, not 30 and 60; run a second early, at 29 for 30, it still gives 60.
TEST(WatchdogDecisions, LateTicksMoveTheRhythmWithoutABurst)
{
    const runtime::Instant due {};
    EXPECT_EQ(next_due(due, due), due + 30s);
    EXPECT_EQ(next_due(due, due + 45s), due + 75s);
    EXPECT_EQ(next_due(due + 30s, due + 29s), due + 60s);
}

// Comparing the dumped text also fixes the key order, the explicit null for a missing identifier
// and the +00:00 offset.
TEST(WatchdogDecisions, Payloads)
{
    EXPECT_EQ(auto_stopped_idle_payload({ "ws", "s1", 612 }).dump(),
        R"({"idleSeconds":612,"reason":"idle","sessionId":"s1"})");
    EXPECT_EQ(auto_stopped_idle_payload({ "ws", std::nullopt, 600 }).dump(),
        R"({"idleSeconds":600,"reason":"idle","sessionId":null})");
    const runtime::WallTime nine { std::chrono::sys_days { std::chrono::year { 2025 } / 3 / 7 } + 9h };
    EXPECT_EQ(auto_stopped_remote_payload("s1", nine, nine + 95s).dump(),
        R"({"reason":"remote","sessionId":"s1","startedAt":"2025-03-07T09:00:00+00:00","endedAt":"2025-03-07T09:01:35+00:00"})");
    EXPECT_EQ(back_from_idle_payload({ "ws", "s1", 900 }).dump(),
        R"({"awaySeconds":900,"sessionId":"s1","workspaceId":"ws"})");
}

// A running timer as a lookup would return it; its started_at is the same instant as T0.
Running timer(std::string id)
{
    Running r;
    r.id = std::move(id);
    r.workspace_id = "ws_acme";
    r.project_code = "WEB";
    r.task_code = "WEB-14";
    r.started_at = "2025-12-06T05:46:40Z";
    return r;
}

// Fakes of everything a tick reaches, recording what it did.
class WatchdogTick : public testing::Test {
protected:
    // The fakes read the fixture's members when they are called, so a test can change an answer
    // between two ticks without wiring anything again.
    void SetUp() override
    {
        io.clock = &clock;
        io.sessions = &sessions;
        io.coach = &coach;
        io.idle_seconds = [this]() -> std::expected<std::uint64_t, std::string> {
            // An empty optional stands for a failed probe, which differs from an idle time of 0.
            if (!idle)
                return std::unexpected("no display");
            return *idle;
        };
        io.token = [this] { return token; };
        io.find_running = [this] {
            did.push_back("find");
            return found;
        };
        // On success the new session is recorded before returning, so the tick and the ones after
        // it see a session. On refusal the recorded state stays as it was.
        io.adopt = [this](const Running& r, const std::optional<std::string>& previous) {
            did.push_back("adopt " + r.id + " prev " + previous.value_or("-"));
            if (adopt_ok)
                **sessions.active.lock() = ActiveSession { r.workspace_id, r.id, T0, clock.now() };
            return adopt_ok;
        };
        io.check_held = [this](const std::string& ws, const std::string& sid) {
            did.push_back("held " + ws + " " + sid);
            return held;
        };
        // Removes the session only if its identifier matches, and two missing identifiers count as
        // equal. With no session recorded the answer is when_none, so the caller decides whether
        // "already gone" counts as success.
        io.forget_if = [this](const std::optional<std::string>& sid, bool when_none) {
            did.push_back(std::string("forget ") + sid.value_or("-") + (when_none ? " when_none" : ""));
            auto active = sessions.active.lock();
            if (**active) {
                if ((**active)->session_id != sid)
                    return false;
                **active = std::nullopt;
                return true;
            }
            return when_none;
        };
        io.stop_timer = [this](const std::string& ws, std::uint64_t idle_secs) {
            did.push_back("stop " + ws + " " + std::to_string(idle_secs));
            // Runs while the tick is still waiting for the stop's reply, so a test can play a
            // report from the web interface or a new timer started by the user at that moment.
            if (during_stop)
                during_stop();
            return stop_reply;
        };
        io.timer_running_anywhere = [this] {
            did.push_back("anywhere");
            return running_anywhere;
        };
        io.show_nudge = [this] { did.push_back("show nudge"); };
        io.close_nudge = [this] { did.push_back("close nudge"); };
        io.raise_main = [this] { did.push_back("raise main"); };
        io.request_attention = [this] { did.push_back("attention main"); };
        io.notify = [this](const std::string& body) { did.push_back("notify " + body); };
        // Events are kept apart from the call log, so the expected call lists do not mention them.
        io.emit = [this](std::string_view event, const Json& payload) {
            emitted.push_back({ std::string(event), payload });
        };
    }

    // Puts a session straight into the shared state, replacing any that is there, without going
    // through adopt.
    void record(std::optional<std::string> sid, runtime::WallTime tracking_since)
    {
        **sessions.active.lock() = ActiveSession { "ws_acme", std::move(sid), tracking_since, tracking_since };
    }

    void tick() { run_tick(io, flag); }

    runtime::ManualClock clock { T0 };
    SessionState sessions;
    CoachState coach;
    WatchdogIo io;
    // Handed to run_tick by reference and changed there: false lets the next tick without a
    // session do a lookup, true makes it skip one.
    bool flag { false };

    std::optional<std::uint64_t> idle { 0 };
    TokenKind token { TokenKind::Token };
    // By default the lookup succeeds and finds no timer, which is not the same as a failed lookup.
    running::Lookup found { std::optional<Running> {} };
    bool adopt_ok { true };
    HeldCheck held { HeldCheck::Kind::Held, std::nullopt };
    // Confirms a stop of "s1"; tests that need an unconfirmed stop replace it.
    std::expected<EndedSession, std::string> stop_reply { EndedSession { "s1" } };
    std::function<void()> during_stop;
    bool running_anywhere { false };

    std::vector<std::string> did;
    std::vector<std::pair<std::string, Json>> emitted;
};

// The threshold applies to counted seconds. Idle 5000 with an hour tracked is stopped with 3600,
// and that number reaches the stop call, the payload and the stored away alike. The last case also
// starts with the Heard state left by the one before, which must not block a new stop.
TEST_F(WatchdogTick, IdleStopAtSixHundredCountedSeconds)
{
    struct Case {
        std::uint64_t idle;
        std::uint64_t counted; // 0: no stop
    };
    // Tracking began an hour ago, so the count stops there.
    for (const auto& c : std::vector<Case> { { 599, 0 }, { 600, 600 }, { 5000, 3600 } }) {
        did.clear();
        emitted.clear();
        record("s1", T0 - 3600s);
        idle = c.idle;
        tick();
        if (c.counted == 0) {
            // At 599 s the held check still runs, but nothing is stopped.
            EXPECT_EQ(did, (std::vector<std::string> { "held ws_acme s1" })) << c.idle;
            continue;
        }
        // The order matters: the session is forgotten before the user is told, because a failed
        // forget means the stop no longer concerns the current session.
        EXPECT_EQ(did,
            (std::vector<std::string> { "held ws_acme s1", "stop ws_acme " + std::to_string(c.counted),
                "forget s1 when_none", std::string("notify ") + AUTO_STOPPED_TEXT, "attention main" }))
            << c.idle;
        ASSERT_EQ(emitted.size(), 1u);
        EXPECT_EQ(emitted[0].first, "hourloom:auto-stopped");
        EXPECT_EQ(emitted[0].second, auto_stopped_idle_payload({ "ws_acme", "s1", c.counted }));
        EXPECT_FALSE(sessions.active.read().value());
        EXPECT_EQ(coach.idle_stop.read().value(),
            (IdleStopState { IdleStopState::Heard { { "ws_acme", "s1", c.counted } } }));
        // The away begins when the counted idle began, U0 - 600 in the second case, and not at the
        // stop; the later greeting measures from there.
        EXPECT_EQ(
            coach.coach.read().value().away, (Away { "ws_acme", "s1", U0 - static_cast<UnixSeconds>(c.counted), U0 }));
    }
}

// The user was idle for 1200 s, but only 300 s of that were tracked. Once the clock moves on by
// 300 s the tracked part reaches 600 and the stop goes out.
TEST_F(WatchdogTick, IdleBeforeTrackingNeverCounts)
{
    record("s1", T0 - 300s);
    idle = 1200;
    tick();
    EXPECT_EQ(did, (std::vector<std::string> { "held ws_acme s1" }));
    clock.advance(300s);
    did.clear();
    tick();
    EXPECT_EQ(did[1], "stop ws_acme 600");
}

TEST_F(WatchdogTick, UnconfirmedStopKeepsTheSessionAndDropsThePending)
{
    record("s1", T0 - 3600s);
    idle = 700;
    // A reply that ended nothing does not confirm a stop of "s1".
    stop_reply = EndedSession {};
    tick();
    EXPECT_TRUE(sessions.active.read().value());
    EXPECT_TRUE(coach.idle_stop.read().value().is_none());
    EXPECT_TRUE(emitted.empty());
    // A report after that is not this stop: the web interface ends the session itself.
    EXPECT_FALSE(idle_stop_heard(io, "s1"));
}

// The held check needs an identifier to ask about, so it is left out. The empty reply still
// confirms the stop, but no away is stored and the user gets no greeting on return.
TEST_F(WatchdogTick, SessionWithoutIdentifierSkipsTheHeldCheckAndLeavesNoGreeting)
{
    record(std::nullopt, T0 - 3600s);
    idle = 650;
    stop_reply = EndedSession {};
    tick();
    EXPECT_EQ(did,
        (std::vector<std::string> {
            "stop ws_acme 650", "forget - when_none", std::string("notify ") + AUTO_STOPPED_TEXT, "attention main" }));
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_TRUE(emitted[0].second["sessionId"].is_null());
    EXPECT_FALSE(coach.coach.read().value().away);
}

TEST_F(WatchdogTick, ReportBeforeTheReplyFinishesOnceOnly)
{
    record("s1", T0 - 3600s);
    idle = 640;
    bool first_report = false;
    // The report arrives inside the stop call and finishes the stop there. When the confirming
    // reply follows, the state is already Heard and nothing is repeated.
    during_stop = [&] { first_report = idle_stop_heard(io, "s1"); };
    tick();
    EXPECT_TRUE(first_report);
    EXPECT_EQ(std::count(did.begin(), did.end(), std::string("notify ") + AUTO_STOPPED_TEXT), 1);
    EXPECT_EQ(emitted.size(), 1u);
    // A second report answers true and does nothing more.
    EXPECT_TRUE(idle_stop_heard(io, "s1"));
    EXPECT_EQ(emitted.size(), 1u);
    // Only the identifier of the stop that was heard is recognised; another session's report is
    // left to its sender.
    EXPECT_FALSE(idle_stop_heard(io, "s2"));
}

TEST_F(WatchdogTick, UserStartedAnotherTimerDuringTheStop)
{
    record("s1", T0 - 3600s);
    idle = 640;
    // The reply still confirms "s1", but forget_if finds "s2" recorded and refuses. Without that
    // comparison the new timer would be dropped and announced as stopped.
    during_stop = [&] { record("s2", clock.now()); };
    tick();
    EXPECT_EQ(sessions.active.read().value()->session_id, "s2");
    EXPECT_TRUE(coach.idle_stop.read().value().is_none());
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(std::count(did.begin(), did.end(), std::string("notify ") + AUTO_STOPPED_TEXT), 0);
}

TEST_F(WatchdogTick, HeldCheckOutcomes)
{
    record("s1", T0 - 3600s);
    idle = 10;
    // The held check found another timer in place of "s1"; adopt receives the old identifier as
    // the previous one.
    held = { HeldCheck::Kind::Replaced, timer("s2") };
    tick();
    EXPECT_EQ(did, (std::vector<std::string> { "held ws_acme s1", "adopt s2 prev s1" }));

    did.clear();
    // The takeover above left "s2" recorded, so the session is put back before the next case.
    record("s1", T0 - 3600s);
    idle = 5000;
    tick();
    EXPECT_EQ(did.size(), 2u) << "no idle check on a tick that took a timer over";

    did.clear();
    record("s1", T0 - 3600s);
    held = { HeldCheck::Kind::NowhereRunning, std::nullopt };
    tick();
    // The forget goes out without when_none, so a session that is already gone would give false
    // here, unlike after an idle stop.
    EXPECT_EQ(did, (std::vector<std::string> { "held ws_acme s1", "forget s1" }));
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].second, auto_stopped_remote_payload("s1", T0 - 3600s, T0));
    EXPECT_FALSE(sessions.active.read().value());

    did.clear();
    record("s1", T0 - 3600s);
    held = { HeldCheck::Kind::NoAnswer, std::nullopt };
    idle = 700;
    tick();
    EXPECT_EQ(did[1], "stop ws_acme 700") << "no answer keeps the session and runs the idle check";
}

TEST_F(WatchdogTick, ASessionEndedElsewhereIsAnnouncedWithItsRunUpToWhenThatWasSeen)
{
    // A page that hears the stop late credits this run, not the run up to when it heard.
    record("s1", T0 - 90s);
    held = { HeldCheck::Kind::NowhereRunning, std::nullopt };
    tick();
    ASSERT_EQ(emitted.size(), 1u);
    const auto& payload = emitted[0].second;
    EXPECT_EQ(payload.value("reason", ""), "remote");
    EXPECT_EQ(payload.value("sessionId", ""), "s1");
    // The run starts where tracking began, 90 s before the tick, and ends at the tick's own time.
    EXPECT_EQ(payload.value("startedAt", ""), runtime::to_rfc3339(T0 - 90s)) << payload.dump();
    EXPECT_EQ(payload.value("endedAt", ""), runtime::to_rfc3339(T0)) << payload.dump();
}

TEST_F(WatchdogTick, TickWithSessionResetsTheCoach)
{
    **coach.coach.lock() = Coach { U0 - 100, U0 - 50, Away { "ws", "s0", U0 - 900, U0 - 60 } };
    record("s1", T0);
    tick();
    EXPECT_EQ(coach.coach.read().value(), (Coach { std::nullopt, U0 - 50, std::nullopt }));
}

TEST_F(WatchdogTick, LookupRunsEveryOtherTickWithoutASession)
{
    // A refused takeover leaves no session, which keeps the lookups going. Of the four ticks the
    // first and third look, and the second and fourth skip.
    adopt_ok = false;
    found = std::optional<Running> { timer("s9") };
    for (int i = 0; i < 4; ++i)
        tick();
    EXPECT_EQ(std::count(did.begin(), did.end(), "find"), 2);
    EXPECT_EQ(did[0], "find");
    EXPECT_EQ(did[1], "adopt s9 prev -");

    did.clear();
    adopt_ok = true;
    // A separate flag that starts at false makes this tick do a lookup whatever the earlier ticks
    // left behind.
    bool fresh = false;
    run_tick(io, fresh);
    EXPECT_EQ(did, (std::vector<std::string> { "find", "adopt s9 prev -" })) << "a takeover ends the tick";
    EXPECT_TRUE(sessions.active.read().value());
}

// With idle 0 and a stop only 60 s old, the stored away would produce a greeting if the sign-out
// did not clear the coach first.
TEST_F(WatchdogTick, SignedOutCoachIsResetEveryTick)
{
    token = TokenKind::NoToken;
    coach::set_nudge_enabled(coach, true);
    **coach.coach.lock() = Coach { std::nullopt, std::nullopt, Away { "ws", "s0", U0 - 900, U0 - 60 } };
    flag = true; // no lookup this tick
    tick();
    EXPECT_EQ(did, (std::vector<std::string> { "close nudge" }));
    EXPECT_FALSE(coach::nudge_enabled(coach));
    EXPECT_TRUE(emitted.empty()) << "the greeting was dropped with the sign-out";
}

// A keychain error is not a sign-out, so the switch stays on and no window is closed. The eleven
// ticks cover 300 s of activity, which leads to a nudge in the next test, where the token can be
// read.
TEST_F(WatchdogTick, FailedKeychainReadSignsNothingOutButAllowsNoNudge)
{
    token = TokenKind::Failed;
    coach::set_nudge_enabled(coach, true);
    for (int i = 0; i <= 10; ++i) {
        tick();
        clock.advance(30s);
    }
    EXPECT_TRUE(coach::nudge_enabled(coach));
    EXPECT_EQ(std::count(did.begin(), did.end(), "close nudge"), 0);
    EXPECT_EQ(std::count(did.begin(), did.end(), "show nudge"), 0);
}

TEST_F(WatchdogTick, NudgeAfterFiveActiveMinutesOnlyWhenNoTimerRunsAnywhere)
{
    coach::set_nudge_enabled(coach, true);
    idle = 5;
    // Ticks fall at 0, 30 and so on up to 300 s, so the last of the eleven is the first on which
    // the stretch is long enough.
    for (int i = 0; i <= 10; ++i) {
        tick();
        clock.advance(30s);
    }
    EXPECT_EQ(std::count(did.begin(), did.end(), "show nudge"), 1);
    EXPECT_EQ(did.back(), "show nudge");

    // Another hour of activity, but a timer runs elsewhere: skipped, and the next is an hour away.
    did.clear();
    running_anywhere = true;
    // These ticks run from 330 s to 3900 s. The last nudge was at 300, so the hour is up exactly
    // on the final tick, and that is the only one that asks whether a timer runs anywhere.
    for (int i = 0; i < 120; ++i) {
        tick();
        clock.advance(30s);
    }
    EXPECT_EQ(std::count(did.begin(), did.end(), "anywhere"), 1);
    EXPECT_EQ(std::count(did.begin(), did.end(), "show nudge"), 0);
}

// The nudge switch is left off, which shows that a greeting does not depend on it.
TEST_F(WatchdogTick, GreetingRaisesAndTellsTheWebInterface)
{
    **coach.coach.lock() = Coach { std::nullopt, std::nullopt, Away { "ws_acme", "s1", U0 - 900, U0 - 300 } };
    idle = 120;
    // The first tick skips the lookup and the second performs it, which is why "find" appears
    // once, ahead of the raise.
    flag = true;
    tick();
    EXPECT_TRUE(emitted.empty()) << "still away";
    idle = 3;
    tick();
    EXPECT_EQ(did, (std::vector<std::string> { "find", "raise main" }));
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].first, "hourloom:back-from-idle");
    // The away time runs from idle_since, U0 - 900, and not from the stop at U0 - 300.
    EXPECT_EQ(emitted[0].second, back_from_idle_payload({ "ws_acme", "s1", 900 }));
    EXPECT_TRUE(coach::raised(coach, clock));
}

// An unknown idle time is not taken as activity, so no stretch begins, nor as idleness, so no stop
// is sent. The held check does not need it and still runs.
TEST_F(WatchdogTick, FailedIdleProbeSkipsTheCoachAndTheStop)
{
    idle.reset();
    coach::set_nudge_enabled(coach, true);
    tick();
    EXPECT_FALSE(coach.coach.read().value().no_timer_since);
    record("s1", T0 - 3600s);
    did.clear();
    tick();
    EXPECT_EQ(did, (std::vector<std::string> { "held ws_acme s1" }));
}

TEST_F(WatchdogTick, PoisonedSessionLockSkipsTheTick)
{
    try {
        // The exception leaves the scope while the lock is held, which poisons it for later users.
        auto lock = sessions.active.lock();
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    tick();
    EXPECT_TRUE(did.empty());
    // No session is recorded and none is asked about, yet the answer is false because the state
    // cannot be read.
    EXPECT_FALSE(still_current(sessions, std::nullopt));
}

TEST(WatchdogLoopTest, TicksAtOnceThenEveryThirtySecondsAndLateTicksMoveTheRhythm)
{
    runtime::ManualClock clock;
    std::mutex mutex;
    std::vector<runtime::Instant> at;
    std::vector<bool> flags;
    bool slow_next = false;
    WatchdogLoop loop(clock, [&](bool& flag) {
        std::lock_guard lock(mutex);
        at.push_back(clock.monotonic());
        flags.push_back(flag);
        // Flipping the flag shows in the record below that the loop passes the same variable each
        // time; a fresh one would give false throughout.
        flag = !flag;
        if (slow_next) {
            slow_next = false;
            clock.advance(45s); // the tick's work ran past the next due time
        }
    });
    const auto start = clock.monotonic();
    runtime::StopSender stop;
    std::thread thread([&] { loop.run(stop.signal()); });

    // Waits (briefly, in real time) for the loop to have ticked `n` times and gone back to its wait.
    auto settled_at = [&](std::uint64_t n) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (loop.ticks() < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        clock.wait_for_waiters(1);
        return loop.ticks();
    };

    EXPECT_EQ(settled_at(1), 1u);
    clock.advance(29s); // short of the deadline: the loop is not woken
    EXPECT_EQ(clock.waiters(), 1u);
    EXPECT_EQ(loop.ticks(), 1u);
    {
        std::lock_guard lock(mutex);
        // Set under the mutex because the loop's thread reads it inside the tick.
        slow_next = true;
    }
    clock.advance(1s); // tick 2 at 30 s, which lasts 45 s
    // Tick 2 starts at 30 s and ends at 75 s, past the 60 s mark, so tick 3 follows without the
    // test moving the clock again.
    EXPECT_EQ(settled_at(3), 3u) << "the late tick fired at once";
    clock.advance(29s);
    EXPECT_EQ(clock.waiters(), 1u) << "no burst of missed ticks";
    EXPECT_EQ(loop.ticks(), 3u) << "no burst of missed ticks";
    // Reaches 105 s, which is 30 s after the late tick ran and not the 90 s of the old rhythm.
    clock.advance(1s);
    EXPECT_EQ(settled_at(4), 4u);

    stop.request_stop();
    // The clock stands still from here on, so the join returns only because the stop request
    // itself wakes the waiting loop.
    thread.join();
    std::lock_guard lock(mutex);
    EXPECT_EQ(at, (std::vector<runtime::Instant> { start, start + 30s, start + 75s, start + 105s }));
    EXPECT_EQ(flags, (std::vector<bool> { false, true, false, true })) << "the flag lives across ticks";
}

}
