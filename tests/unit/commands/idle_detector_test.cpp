// The idle-time probe: whole seconds from the platform's idle time, and the
// parser of the HID idle time listing, on fixtures of that listing.

#include "commands/idle_detector.h"

#include "platform/fake/idle_time.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {

using commands::idle_detector::idle_seconds;
using commands::idle_detector::parse_hid_idle_seconds;

constexpr const char* LISTING_HEAD = "+-o Root  <class IORegistryEntry, id 0x100000100, retain 20>\n"
                                     "  +-o IOHIDSystem  <class IOHIDSystem, id 0x100000abc, registered>\n"
                                     "    | {\n"
                                     "    |   \"HIDParameters\" = {\"HIDClickTime\"=500000000}\n";

struct ListingCase {
    std::string label;
    std::string listing;
    std::uint64_t seconds;
};

class HidIdleListing : public ::testing::TestWithParam<ListingCase> { };

TEST_P(HidIdleListing, GivesWholeSeconds)
{
    EXPECT_EQ(parse_hid_idle_seconds(GetParam().listing), GetParam().seconds) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HidIdleListing,
    ::testing::Values(ListingCase { "one short of three seconds",
                          std::string(LISTING_HEAD)
                              + "    |   \"HIDIdleTime\" = 2999999999\n"
                                "    | }\n",
                          2 },
        ListingCase { "under a second", "    |   \"HIDIdleTime\" = 999999999\n", 0 },
        ListingCase { "leading plus", "    |   \"HIDIdleTime\" = +5000000000\n", 5 },
        ListingCase { "carriage returns", "    |   \"HIDIdleTime\" = 7000000000\r\n", 7 },
        ListingCase { "an unusable first line, a usable second",
            "    |   \"HIDIdleTime\" = \n    |   \"HIDIdleTime\" = soon\n    |   \"HIDIdleTime\" = 61000000000\n", 61 },
        ListingCase { "only the text between the first two equals signs",
            "    |   \"HIDIdleTime\" = 4000000000 = 9000000000\n", 4 },
        ListingCase { "no equals sign is skipped", "HIDIdleTime 8000000000\n\"HIDIdleTime\" = 3000000000", 3 },
        ListingCase { "a sign alone or a minus", "\"HIDIdleTime\" = +\n\"HIDIdleTime\" = -3000000000\n", 0 },
        ListingCase { "overflow", "\"HIDIdleTime\" = 18446744073709551616\n", 0 },
        ListingCase { "largest value", "\"HIDIdleTime\" = 18446744073709551615\n", 18446744073 },
        ListingCase { "no idle line at all", LISTING_HEAD, 0 }, ListingCase { "empty output", "", 0 }),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(IdleSeconds, DropsTheFractionOfThePlatformsMilliseconds)
{
    auto idle = std::make_shared<platform::fake::FakeIdleTime>();
    platform::Platform platform;
    platform.idle_time = idle;

    idle->set_milliseconds(2999);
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

    platform::Platform without;
    auto none = idle_seconds(without);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().starts_with("idle time unavailable: "));
}

}
