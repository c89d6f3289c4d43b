// Intervals the store does not take are held and saved oldest first once it
// takes writes again; the memory they take is bounded. Driven with a moving
// time and a store that refuses writes for a spell.

#include "tracking/held_entries.h"
#include "tracking/tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace std::chrono_literals;

namespace {

namespace tr = tracking;

const runtime::WallTime T0 { std::chrono::seconds { 1'765'000'000 } };

db::ActivityEntry interval(runtime::WallTime start, runtime::WallTime end, std::string title = "main.rs")
{
    static int ids = 0;
    return tr::build_activity_entry("entry-" + std::to_string(++ids), "sess", "task", "ws", "Code", title,
        "/usr/bin/code", {}, std::nullopt, std::nullopt, start, end);
}

// A store that refuses every write while `full`.
struct Store {
    bool full { false };
    std::vector<db::ActivityEntry> rows;

    tr::SaveEntry save()
    {
        return [this](const db::ActivityEntry& entry) -> std::expected<void, std::string> {
            if (full)
                return std::unexpected("database or disk is full");
            rows.push_back(entry);
            return {};
        };
    }
};

TEST(HeldEntries, ASpellOfRefusedWritesCostsNoIntervalAndTheyArriveOldestFirst)
{
    Store store;
    tr::HeldEntries held;
    auto now = T0;
    // Ten minutes of 20 s intervals; the store is full from minute 2 to 6.
    for (int i = 0; i < 30; ++i) {
        const auto end = now + 20s;
        store.full = end > T0 + 2min && end <= T0 + 6min;
        tr::hold(held, interval(now, end));
        const auto outcome = tr::save_held(held, store.save());
        EXPECT_EQ(outcome.error.has_value(), store.full);
        now = end;
    }
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(held.bytes, 0u);
    ASSERT_EQ(store.rows.size(), 30u);
    EXPECT_TRUE(std::is_sorted(store.rows.begin(), store.rows.end(),
        [](const auto& a, const auto& b) { return a.started_at < b.started_at; }));
    const auto covered = std::accumulate(store.rows.begin(), store.rows.end(), std::int64_t { 0 },
        [](auto sum, const auto& e) { return sum + e.duration; });
    EXPECT_EQ(covered, 600);
}

TEST(HeldEntries, SavingStopsAtTheFirstRefusalAndKeepsItAndEverythingAfter)
{
    tr::HeldEntries held;
    for (int i = 0; i < 3; ++i)
        tr::hold(held, interval(T0 + i * 3s, T0 + (i + 1) * 3s));
    int calls = 0;
    const auto outcome = tr::save_held(held, [&](const db::ActivityEntry&) -> std::expected<void, std::string> {
        if (++calls == 2)
            return std::unexpected("attempt to write a readonly database");
        return {};
    });
    EXPECT_EQ(outcome.saved, 1u);
    EXPECT_EQ(outcome.error, "attempt to write a readonly database");
    ASSERT_EQ(held.entries.size(), 2u);
    EXPECT_EQ(held.entries.front().started_at, runtime::to_rfc3339(T0 + 3s));
}

// A day of intervals at the fastest pace the loop makes them (one per 3 s
// tick) fits; past it the oldest go and are counted.
TEST(HeldEntries, PastADayOfIntervalsTheOldestAreDroppedAndCounted)
{
    tr::HeldEntries held;
    auto now = T0;
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < tr::MAX_HELD_ENTRIES + 5; ++i, now += tr::TICK_PAUSE)
        dropped += tr::hold(held, interval(now, now + tr::TICK_PAUSE));
    EXPECT_EQ(tr::MAX_HELD_ENTRIES * tr::TICK_PAUSE, std::chrono::hours(24));
    EXPECT_EQ(dropped, 5u);
    EXPECT_EQ(held.dropped, 5u);
    ASSERT_EQ(held.entries.size(), tr::MAX_HELD_ENTRIES);
    EXPECT_EQ(held.entries.front().started_at, runtime::to_rfc3339(T0 + 5 * tr::TICK_PAUSE));
}

TEST(HeldEntries, HugeTitlesAreBoundedByBytesToo)
{
    tr::HeldEntries held;
    const std::string title(1 << 20, 't');
    std::size_t dropped = 0;
    for (int i = 0; i < 100; ++i)
        dropped += tr::hold(held, interval(T0 + i * 3s, T0 + (i + 1) * 3s, title));
    EXPECT_LE(held.bytes, tr::MAX_HELD_BYTES);
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(held.entries.size() + dropped, 100u);
    EXPECT_EQ(held.entries.back().started_at, runtime::to_rfc3339(T0 + 99 * 3s)) << "the newest stays";
}

TEST(HeldEntries, TakingOverAnEarlierRunsEntriesKeepsStartOrder)
{
    tr::HeldEntries earlier;
    tr::HeldEntries current;
    tr::hold(earlier, interval(T0, T0 + 3s));
    tr::hold(earlier, interval(T0 + 6s, T0 + 9s));
    tr::hold(current, interval(T0 + 3s, T0 + 6s));
    earlier.dropped = 2;
    const auto bytes = earlier.bytes + current.bytes;

    EXPECT_EQ(tr::take_over(current, std::move(earlier)), 0u);
    EXPECT_TRUE(earlier.empty());
    EXPECT_EQ(current.bytes, bytes);
    EXPECT_EQ(current.dropped, 2u);
    std::vector<std::string> starts;
    for (const auto& entry : current.entries)
        starts.push_back(entry.started_at);
    EXPECT_EQ(starts,
        (std::vector<std::string> {
            runtime::to_rfc3339(T0), runtime::to_rfc3339(T0 + 3s), runtime::to_rfc3339(T0 + 6s) }));
}

}
