// The session-side state objects: the poisoning lock and the coach's sign-out reset.

#include "coaching/state.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

template<typename T> void fail_while_holding(runtime::Guarded<T>& guarded)
{
    try {
        auto locked = guarded.lock();
        ASSERT_TRUE(locked.has_value());
        throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
}

TEST(Guarded, AHolderThatFailsPoisonsTheLock)
{
    runtime::Guarded<int> value { 1 };
    {
        auto locked = value.lock();
        ASSERT_TRUE(locked.has_value());
        **locked = 2;
    }
    EXPECT_EQ(value.read(), std::optional<int>(2));
    EXPECT_FALSE(value.poisoned());

    fail_while_holding(value);
    EXPECT_TRUE(value.poisoned());
    auto again = value.lock();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(value.read(), std::nullopt);
}

TEST(Guarded, AnExceptionCaughtInsideTheScopeDoesNotPoison)
{
    runtime::Guarded<int> value { 1 };
    {
        auto locked = value.lock();
        try {
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_FALSE(value.poisoned());
}

void make_busy(coaching::CoachState& c)
{
    **c.nudge_enabled.lock() = true;
    **c.coach.lock() = coaching::Coach { 100, 200, coaching::Away { "W", "S", 10, 20 } };
    **c.idle_stop.lock() = coaching::IdleStopState { coaching::IdleStopState::Pending { { "W", "S", 600 } } };
    **c.raised_at.lock() = runtime::Instant {} + std::chrono::seconds(5);
}

TEST(CoachState, StartsEmpty)
{
    coaching::CoachState c;
    EXPECT_EQ(c.nudge_enabled.read(), std::optional<bool>(false));
    EXPECT_EQ(c.coach.read(), std::optional<coaching::Coach>(coaching::Coach {}));
    EXPECT_TRUE(c.idle_stop.read()->is_none());
    EXPECT_EQ(c.raised_at.read(), std::make_optional(std::optional<runtime::Instant> {}));
}

TEST(CoachState, SignedOutResetsEveryField)
{
    coaching::CoachState c;
    make_busy(c);
    c.signed_out();
    EXPECT_EQ(c.nudge_enabled.read(), std::optional<bool>(false));
    EXPECT_EQ(c.coach.read(), std::optional<coaching::Coach>(coaching::Coach {}));
    EXPECT_TRUE(c.idle_stop.read()->is_none());
    EXPECT_EQ(c.raised_at.read(), std::make_optional(std::optional<runtime::Instant> {}));
}

TEST(CoachState, SignedOutSkipsOnlyAPoisonedField)
{
    coaching::CoachState c;
    make_busy(c);
    fail_while_holding(c.coach);
    c.signed_out();
    EXPECT_EQ(c.nudge_enabled.read(), std::optional<bool>(false));
    EXPECT_TRUE(c.coach.poisoned());
    EXPECT_TRUE(c.idle_stop.read()->is_none());
    EXPECT_EQ(c.raised_at.read(), std::make_optional(std::optional<runtime::Instant> {}));
}

TEST(SessionIdentifiers, EqualityIgnoresWorkspaces)
{
    using timer::same_session;
    EXPECT_TRUE(same_session(std::nullopt, std::nullopt));
    EXPECT_TRUE(same_session(std::string("S1"), std::string("S1")));
    EXPECT_FALSE(same_session(std::string("S1"), std::nullopt));
    EXPECT_FALSE(same_session(std::string("S1"), std::string("s1")));
    EXPECT_FALSE(same_session(std::string(""), std::nullopt));
}

}
