// The session record as the web interface and the shell change it.

#include "runtime/clock.h"
#include "timer/session_record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using timer::ActiveSession;
using timer::SessionState;

namespace {

std::optional<std::string> none = std::nullopt;

class SessionRecord : public testing::Test {
protected:
    std::optional<ActiveSession> record() { return state.active.read().value(); }
    void start(const std::string& workspace, const std::optional<std::string>& session)
    {
        ASSERT_TRUE(timer::start_session_tracking(state, clock, workspace, session));
    }
    void poison()
    {
        try {
            auto locked = state.active.lock();
            throw std::runtime_error("failed inside");
        } catch (const std::runtime_error&) {
        }
        ASSERT_TRUE(state.active.poisoned());
    }

    SessionState state;
    runtime::ManualClock clock;
    int stops { 0 };
    std::function<void()> stop_local_tracking = [this] { ++stops; };
};

TEST_F(SessionRecord, StartRecordsReplacesOnlyForAnotherSession)
{
    const auto t0 = clock.now();
    start("W1", "S1");
    EXPECT_EQ(record(), (ActiveSession { "W1", "S1", t0, t0 }));

    clock.advance(5s);
    start("W2", "S1");
    EXPECT_EQ(record(), (ActiveSession { "W1", "S1", t0, t0 })) << "same session: workspace and times stay";

    clock.advance(5s);
    const auto t2 = clock.now();
    start("W1", "S2");
    EXPECT_EQ(record(), (ActiveSession { "W1", "S2", t2, t2 }));
}

TEST_F(SessionRecord, NoSessionIdentifierIsASessionOfItsOwn)
{
    const auto t0 = clock.now();
    start("W0", none);
    clock.advance(1s);
    start("W1", none);
    EXPECT_EQ(record(), (ActiveSession { "W0", none, t0, t0 }));

    start("W1", "S1");
    clock.advance(1s);
    const auto t2 = clock.now();
    start("W1", none);
    EXPECT_EQ(record(), (ActiveSession { "W1", none, t2, t2 }));
}

TEST_F(SessionRecord, ForgetEmptiesTheRecordAndIsHarmlessWhenEmpty)
{
    timer::forget_active_session(state);
    EXPECT_EQ(record(), std::nullopt);
    start("W", "S1");
    timer::forget_active_session(state);
    EXPECT_EQ(record(), std::nullopt);
}

TEST_F(SessionRecord, ForgetIfTable)
{
    struct Case {
        const char* name;
        std::optional<std::optional<std::string>> recorded; // outer none: nothing recorded
        std::optional<std::string> given;
        bool when_none;
        bool answer;
        bool emptied;
        int stops;
    };
    const std::vector<Case> cases {
        { "same id, when_none false", std::optional<std::string>("S1"), "S1", false, true, true, 1 },
        { "same id, when_none true", std::optional<std::string>("S1"), "S1", true, true, true, 1 },
        { "other id", std::optional<std::string>("S1"), "S2", true, false, false, 0 },
        { "no id given", std::optional<std::string>("S1"), none, true, false, false, 0 },
        { "both without id", std::optional<std::string>(), none, false, true, true, 1 },
        { "recorded without id, id given", std::optional<std::string>(), "S1", true, false, false, 0 },
        { "nothing recorded, when_none true", std::nullopt, "S1", true, true, true, 1 },
        { "nothing recorded, when_none false", std::nullopt, "S1", false, false, true, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionState s;
        if (c.recorded)
            **s.active.lock() = ActiveSession { "W", *c.recorded, clock.now(), clock.now() };
        int stopped = 0;
        bool answer = timer::forget_if(s, c.given, c.when_none, [&] { ++stopped; });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(stopped, c.stops);
        EXPECT_EQ(!s.active.read().value().has_value(), c.emptied);
    }
}

TEST_F(SessionRecord, ForgetIfStopsTrackingWhileHoldingTheSessionLock)
{
    start("W", "S1");
    std::atomic<bool> reader_got_in { false };
    std::optional<ActiveSession> reader_saw { ActiveSession {} };
    std::jthread reader;
    ASSERT_TRUE(timer::forget_if(state, std::optional<std::string>("S1"), false, [&] {
        // A reader must not get in between the record going and tracking ending.
        reader = std::jthread([&] {
            auto locked = state.active.lock();
            reader_saw = **locked;
            reader_got_in = true;
        });
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(reader_got_in.load());
    }));
    reader.join();
    EXPECT_TRUE(reader_got_in.load());
    EXPECT_EQ(reader_saw, std::nullopt);
}

TEST_F(SessionRecord, PoisonedLockFailsStartAndChangesNothing)
{
    start("W", "S1");
    poison();
    auto started = timer::start_session_tracking(state, clock, "W2", std::optional<std::string>("S2"));
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), "poisoned lock: another task failed inside");

    timer::forget_active_session(state);
    EXPECT_FALSE(timer::forget_if(state, std::optional<std::string>("S1"), true, stop_local_tracking));
    EXPECT_EQ(stops, 0);
}

}
