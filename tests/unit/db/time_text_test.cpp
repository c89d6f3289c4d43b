#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace std::chrono;

// 2025-01-02T03:04:05Z
const runtime::WallTime BASE { seconds { 1'735'787'045 } };

struct Case {
    nanoseconds offset;
    const char* text;
};

TEST(TimeText, WritesUtcWithTheShortestExactMilliMicroOrNanoFraction)
{
    const Case cases[] = {
        { 0ns, "2025-01-02T03:04:05+00:00" },
        { 500ms, "2025-01-02T03:04:05.500+00:00" },
        { 123ms, "2025-01-02T03:04:05.123+00:00" },
        { 1ms, "2025-01-02T03:04:05.001+00:00" },
        { 1500us, "2025-01-02T03:04:05.001500+00:00" },
        { 123456us, "2025-01-02T03:04:05.123456+00:00" },
        { 100ns, "2025-01-02T03:04:05.000000100+00:00" },
        { 1ns, "2025-01-02T03:04:05.000000001+00:00" },
        { 999'999'999ns, "2025-01-02T03:04:05.999999999+00:00" },
        { 55s, "2025-01-02T03:05:00+00:00" },
        { -1ms, "2025-01-02T03:04:04.999+00:00" },
    };
    for (const auto& c : cases) {
        const auto at = BASE + duration_cast<runtime::WallTime::duration>(c.offset);
        EXPECT_EQ(runtime::to_rfc3339(at), c.text) << "offset " << c.offset.count() << "ns";
    }
}

TEST(TimeText, BeforeTheEpochBorrowsFromTheSecond)
{
    EXPECT_EQ(runtime::to_rfc3339(runtime::WallTime {}), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(runtime::to_rfc3339(runtime::WallTime { -250ms }), "1969-12-31T23:59:59.750+00:00");
}

// The store orders rows by comparing these texts, so text order must be time
// order even when neighbouring instants carry fractions of different lengths.
TEST(TimeText, TextOrderIsTimeOrderAcrossFractionLengths)
{
    const nanoseconds offsets[] = { 0ns, 1ns, 100ns, 1us, 1001ns, 1ms, 1'000'001ns, 10ms, 100ms, 100'000'001ns, 500ms,
        500'001us, 999'999'999ns, 1s, 1'000'000'001ns, 2s };
    std::vector<std::string> texts;
    for (const auto offset : offsets)
        texts.push_back(runtime::to_rfc3339(BASE + duration_cast<runtime::WallTime::duration>(offset)));
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
    EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end()) << "two instants share a text";
}

}
