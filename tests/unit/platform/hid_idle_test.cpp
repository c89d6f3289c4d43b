// The parser of the HID idle time listing, on fixtures of that listing.

#include "platform/hid_idle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::parse_hid_idle_seconds;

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

}
