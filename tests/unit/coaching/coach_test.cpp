// The coach's decisions and the small CoachState operations, from tables.

#include "coaching/coach.h"

#include <gtest/gtest.h>

using namespace coaching;
using namespace timer;
using namespace std::chrono_literals;

namespace {

// Pins down when the coach greets a returning user, when it nudges one who works without a timer,
// and how the raise mark and the idle-stop handshake change state. The tick tests pass the time,
// idle seconds, a session flag and a permission flag by hand, and the Coach value carries the
// result from one tick to the next. The later tests work on CoachState and IdleStopState, where a
// stop goes from pending to heard or back to none.
const UnixSeconds T = 1'765'000'000;

// Takes the stop time first, although Away stores idle_since before stopped_at; both are plain
// UnixSeconds, so swapped arguments would still compile.
Away away_at(UnixSeconds stopped_at, UnixSeconds idle_since)
{
    return Away { "ws_acme", "ses_1", idle_since, stopped_at };
}

TEST(CoachTick, ResetDropsAwayAndStretchButKeepsLastNudge)
{
    Coach coach { T - 100, T - 50, away_at(T - 10, T - 700) };
    // The session flag wins over a stored away that is only 10 s old: no greeting comes out, and
    // both the away and the stretch are cleared.
    EXPECT_FALSE(coach::tick(coach, T, 5, true, true));
    EXPECT_EQ(coach, (Coach { std::nullopt, T - 50, std::nullopt }));
    // With the greeting gone, a later tick without a session cannot greet.
    EXPECT_FALSE(coach::tick(coach, T + 30, 5, false, false));
}

// The age limit runs from stopped_at, while the reported seconds run from idle_since. A stop 43200
// s ago still greets and reports 43800 s away; one second older and the away is dropped without an
// event.
TEST(CoachTick, BackFromIdleWindow)
{
    struct Case {
        const char* name;
        UnixSeconds stopped_at;
        UnixSeconds idle_since;
        std::uint64_t idle;
        bool allowed;
        std::optional<CoachEvent> event;
        // An away survives a tick only while the user is still idle; a greeting and an expiry both
        // use it up.
        bool away_kept;
    };
    const std::vector<Case> cases {
        { "just inside twelve hours", T - 43200, T - 43800, 5, false, BackFromIdle { "ws_acme", "ses_1", 43800 },
            false },
        { "idle 59 greets even when not allowed", T - 100, T - 700, 59, false, BackFromIdle { "ws_acme", "ses_1", 700 },
            false },
        { "idle exactly 60 waits", T - 100, T - 700, 60, true, std::nullopt, true },
        { "clock moved back: away never negative", T - 100, T + 500, 5, false, BackFromIdle { "ws_acme", "ses_1", 0 },
            false },
        { "older than twelve hours is dropped", T - 43201, T - 43801, 5, false, std::nullopt, false },
    };
    for (const auto& c : cases) {
        Coach coach { std::nullopt, std::nullopt, away_at(c.stopped_at, c.idle_since) };
        EXPECT_EQ(coach::tick(coach, T, c.idle, false, c.allowed), c.event) << c.name;
        EXPECT_EQ(coach.away.has_value(), c.away_kept) << c.name;
        // A greeting stamps last_nudge_at, which holds back the next nudge.
        if (c.event)
            EXPECT_EQ(coach.last_nudge_at, T) << c.name;
    }
}

// Expiry does not end the tick: the stretch began exactly 300 s ago and no nudge came before, so
// the same call goes on to nudge.
TEST(CoachTick, DroppedAwayGoesOnWithTheNudgeRule)
{
    Coach coach { T - 300, std::nullopt, away_at(T - 43201, T - 43801) };
    EXPECT_EQ(coach::tick(coach, T, 5, false, true), std::optional<CoachEvent>(NudgeToStart {}));
    EXPECT_FALSE(coach.away);
}

TEST(CoachTick, FirstNudgeAfterThreeHundredSecondsOfActivity)
{
    Coach coach;
    EXPECT_FALSE(coach::tick(coach, T, 10, false, true));
    // The first active tick only starts the stretch, so the 300 s count from T and not from some
    // earlier activity.
    EXPECT_EQ(coach.no_timer_since, T);
    for (UnixSeconds t = T + 30; t < T + 300; t += 30)
        EXPECT_FALSE(coach::tick(coach, t, 10, false, true)) << t - T;
    EXPECT_FALSE(coach::tick(coach, T + 299, 10, false, true));
    EXPECT_EQ(coach::tick(coach, T + 300, 10, false, true), std::optional<CoachEvent>(NudgeToStart {}));
    // The nudge clears the stretch as well as recording its time, so a new stretch has to build up
    // afterwards.
    EXPECT_EQ(coach, (Coach { std::nullopt, T + 300, std::nullopt }));
}

TEST(CoachTick, NextNudgeNeedsAnHourSinceTheLast)
{
    Coach coach { T + 10, T, std::nullopt };
    EXPECT_FALSE(coach::tick(coach, T + 3599, 5, false, true));
    // Being refused for the hour does not restart the stretch. It still begins at T + 10, so at T
    // + 3600 it is 3590 s long and only the hour had been missing.
    EXPECT_EQ(coach.no_timer_since, T + 10);
    EXPECT_EQ(coach::tick(coach, T + 3600, 5, false, true), std::optional<CoachEvent>(NudgeToStart {}));
}

TEST(CoachTick, IdleOrDisallowedTickRestartsTheStretch)
{
    struct Case {
        const char* name;
        std::uint64_t idle;
        bool allowed;
    };
    for (const auto& c : std::vector<Case> { { "idle 60", 60, true }, { "not allowed", 5, false } }) {
        Coach coach;
        EXPECT_FALSE(coach::tick(coach, T, 5, false, true));
        // This tick clears the stretch begun at T. The next one starts afresh at T + 300, so T +
        // 599 is 299 s in and T + 600 is the first that nudges.
        EXPECT_FALSE(coach::tick(coach, T + 200, c.idle, false, c.allowed)) << c.name;
        EXPECT_FALSE(coach.no_timer_since) << c.name;
        EXPECT_FALSE(coach::tick(coach, T + 300, 5, false, true)) << c.name;
        EXPECT_FALSE(coach::tick(coach, T + 599, 5, false, true)) << c.name;
        EXPECT_TRUE(coach::tick(coach, T + 600, 5, false, true)) << c.name;
    }
}

TEST(CoachTick, GreetingCountsAsANudge)
{
    Coach coach { std::nullopt, std::nullopt, away_at(T - 10, T - 610) };
    ASSERT_TRUE(coach::tick(coach, T, 0, false, true));
    EXPECT_FALSE(coach::tick(coach, T + 30, 0, false, true));
    // Activity has gone on far longer than 300 s by now, but only 3599 s have passed since the
    // greeting.
    EXPECT_FALSE(coach::tick(coach, T + 3599, 0, false, true));
    EXPECT_EQ(coach::tick(coach, T + 3600, 0, false, true), std::optional<CoachEvent>(NudgeToStart {}));
}

TEST(CoachRaise, RaisedForUnder120SecondsAndBlurredClearsOnlyAfterTwo)
{
    runtime::ManualClock clock;
    CoachState state;
    EXPECT_FALSE(coach::raised(state, clock));
    coach::raise(state, clock);
    clock.advance(1500ms);
    coach::blurred(state, clock);
    EXPECT_TRUE(coach::raised(state, clock)) << "a blur caused by the raise itself keeps the mark";
    clock.advance(117500ms); // 119 s after the raise
    EXPECT_TRUE(coach::raised(state, clock));
    // This makes exactly 120 s since the raise, and the limit itself no longer counts as raised.
    clock.advance(1s);
    EXPECT_FALSE(coach::raised(state, clock));

    coach::raise(state, clock);
    clock.advance(2s);
    coach::blurred(state, clock);
    // Reads the field itself, since raised() would also answer false for a mark that had merely
    // expired. A blur exactly 2 s after the raise already clears it.
    EXPECT_FALSE(state.raised_at.read().value().has_value());
}

// Sign-out has to clear the nudge switch, the coach, the pending stop and the raise mark together;
// anything left behind would carry over to the next sign-in.
TEST(CoachSwitch, SetNudgeEnabledAndSignedOutResetsEverything)
{
    runtime::ManualClock clock;
    CoachState state;
    coach::set_nudge_enabled(state, true);
    EXPECT_TRUE(coach::nudge_enabled(state));
    **state.coach.lock() = Coach { T, T, away_at(T, T) };
    **state.idle_stop.lock() = IdleStopState { IdleStopState::Pending { { "ws", "s1", 600 } } };
    coach::raise(state, clock);
    state.signed_out();
    EXPECT_FALSE(coach::nudge_enabled(state));
    EXPECT_EQ(state.coach.read().value(), Coach {});
    EXPECT_TRUE(state.idle_stop.read().value().is_none());
    EXPECT_FALSE(coach::raised(state, clock));
    // The watchdog's late confirmation finishes nothing.
    EXPECT_FALSE(coach::answered(**state.idle_stop.lock(), true));
}

TEST(IdleStopHandshake, HeardAndAnswered)
{
    const IdleStop with_id { "ws", "s1", 640 };
    const IdleStop without_id { "ws", std::nullopt, 640 };
    using K = coach::Heard::Kind;

    IdleStopState none;
    EXPECT_EQ(coach::heard(none, "s1").kind, K::NotThisStop);

    IdleStopState anonymous { IdleStopState::Pending { without_id } };
    // A stop without an identifier matches no report, not even one with empty text, so an absent
    // id is not treated as "".
    EXPECT_EQ(coach::heard(anonymous, "").kind, K::NotThisStop);
    EXPECT_EQ(coach::heard(anonymous, "s1").kind, K::NotThisStop);

    IdleStopState other { IdleStopState::Pending { with_id } };
    EXPECT_EQ(coach::heard(other, "s2").kind, K::NotThisStop);
    // A report about another session must leave the pending stop in place for its own report or
    // reply.
    EXPECT_TRUE(std::holds_alternative<IdleStopState::Pending>(other.value));

    IdleStopState state { IdleStopState::Pending { with_id } };
    // Whichever comes first, the report or the confirmed reply, receives the stop to finish and
    // moves the state to Heard. The later one gets AlreadyHeard or an empty answer, so the work is
    // done once.
    EXPECT_EQ(coach::heard(state, "s1"), (coach::Heard { K::FinishNow, with_id }));
    EXPECT_EQ(state, (IdleStopState { IdleStopState::Heard { with_id } }));
    EXPECT_EQ(coach::heard(state, "s1").kind, K::AlreadyHeard);
    EXPECT_FALSE(coach::answered(state, true));
    // A refusal that arrives after the report does not undo it; the state stays Heard.
    EXPECT_FALSE(coach::answered(state, false));
    EXPECT_EQ(state, (IdleStopState { IdleStopState::Heard { with_id } }));

    IdleStopState confirmed { IdleStopState::Pending { with_id } };
    EXPECT_EQ(coach::answered(confirmed, true), with_id);
    EXPECT_EQ(confirmed, (IdleStopState { IdleStopState::Heard { with_id } }));
    EXPECT_EQ(coach::heard(confirmed, "s1").kind, K::AlreadyHeard);

    IdleStopState refused { IdleStopState::Pending { with_id } };
    EXPECT_FALSE(coach::answered(refused, false));
    // A refused stop goes back to none, so a later report of "s1" is treated as an ordinary stop.
    EXPECT_TRUE(refused.is_none());
    EXPECT_EQ(coach::heard(refused, "s1").kind, K::NotThisStop);
}

}
