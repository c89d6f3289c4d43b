// The idle-time probe: whole seconds from the platform's idle time.

#include "coaching/idle_detector.h"

#include "platform/fake/idle_time.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {

using coaching::idle_detector::idle_seconds;

// Checks that the idle probe cuts the platform's milliseconds down to whole seconds and turns its
// failures into error texts. A shared fake is placed in a Platform, and its value is changed
// between calls.
TEST(IdleSeconds, DropsTheFractionOfThePlatformsMilliseconds)
{
    auto idle = std::make_shared<platform::fake::FakeIdleTime>();
    platform::Platform platform;
    platform.idle_time = idle;

    idle->set_milliseconds(2999);
    // Cut, not rounded: 2999 ms gives 2, and 999 ms below gives 0.
    EXPECT_EQ(idle_seconds(platform), 2u);
    idle->set_seconds(600);
    EXPECT_EQ(idle_seconds(platform), 600u);
    idle->set_milliseconds(999);
    EXPECT_EQ(idle_seconds(platform), 0u);
}

TEST(IdleSeconds, FailuresAreErrorTexts)
{
    auto idle = std::make_shared<platform::fake::FakeIdleTime>();
    platform::Platform platform;
    platform.idle_time = idle;
    idle->fail_with("cannot open X display \":9\"");
    EXPECT_EQ(
        idle_seconds(platform), std::unexpected(std::string("idle time unavailable: cannot open X display \":9\"")));

    // No idle_time is set here, and the probe must still answer with an error value; only the
    // prefix of its text is fixed.
    platform::Platform without;
    auto none = idle_seconds(without);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().starts_with("idle time unavailable: "));
}

}
