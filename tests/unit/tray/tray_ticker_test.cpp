// The host's own tray-title ticker, used while the page is hidden.

#include "app/dispatcher.h"
#include "app_harness.h"
#include "eventually.h"
#include "tray/tray.h"
#include "tray/tray_ticker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;
using tallomer::testing::eventually;

namespace {

// A negative count shows as zero. Hours appear from 3600 seconds on and are not padded: 36005 is
// 10 hours and 5 seconds, "10:00:05".
TEST(FormatTrayTitle, MinutesAndSecondsThenHours)
{
    const std::vector<std::pair<std::int64_t, std::string>> cases {
        { 0, "00:00" },
        { -5, "00:00" },
        { 59, "00:59" },
        { 3599, "59:59" },
        { 3600, "1:00:00" },
        { 36005, "10:00:05" },
    };
    for (const auto& [seconds, title] : cases)
        EXPECT_EQ(tray::format_tray_title(seconds), title) << seconds;
}

// Part seconds are dropped: 61,500 ms after a hand-over at 12 gives 12 + 61 = 73. A negative time
// counts as none, so the result does not fall below the handed value.
TEST(SecondsAfter, CountsWholeSecondsSinceTheHandOver)
{
    EXPECT_EQ(tray::seconds_after(12, 0ms), 12);
    EXPECT_EQ(tray::seconds_after(12, 999ms), 12);
    EXPECT_EQ(tray::seconds_after(12, 1000ms), 13);
    EXPECT_EQ(tray::seconds_after(12, 61'500ms), 73);
    EXPECT_EQ(tray::seconds_after(12, -5ms), 12);
}

class TrayTickerTest : public testing::Test {
protected:
    // The ticker is declared last on purpose: its callback uses the members above it, so they must
    // be built before it and destroyed after it.
    runtime::ManualClock clock;
    std::mutex mutex;
    std::condition_variable changed;
    // Titles in the order shown, each with the number of the hand-over it belongs to. The callback
    // fills it under the mutex.
    std::vector<std::pair<std::string, std::uint64_t>> shown;
    tray::TrayTicker ticker { clock, [this](const std::string& title, std::uint64_t handover) {
                                 std::lock_guard lock(mutex);
                                 shown.emplace_back(title, handover);
                                 changed.notify_all();
                             } };

    // Waits up to five real seconds for count titles, then returns all there are, so one title too
    // many fails a comparison just as a missing one does. A count of zero returns at once.
    std::vector<std::string> titles_after(std::size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 5s, [&] { return shown.size() >= count; });
        std::vector<std::string> out;
        for (const auto& [title, _] : shown)
            out.push_back(title);
        return out;
    }
    // Lets the ticking thread reach its wait, then moves the clock.
    void advance(runtime::Millis d)
    {
        // Moving the clock before the thread waits could let it work out its next wake-up from the
        // later time, and the expected title would not come.
        clock.wait_for_waiters(1);
        clock.advance(d);
    }
};

TEST_F(TrayTickerTest, ShowsTheHandedSecondAtOnceThenOneTitlePerSecond)
{
    ticker.hand_over(70);
    EXPECT_EQ(titles_after(1), std::vector<std::string>({ "01:10" }));
    // At 999 ms no title is due; the next millisecond completes the second. The list must then
    // hold two titles, so an early or repeated one would show.
    advance(999ms);
    advance(1ms);
    EXPECT_EQ(titles_after(2), std::vector<std::string>({ "01:10", "01:11" }));
    advance(1000ms);
    EXPECT_EQ(titles_after(3), std::vector<std::string>({ "01:10", "01:11", "01:12" }));
}

TEST_F(TrayTickerTest, ALateWakeShowsTheSecondItWokeInOnce)
{
    ticker.hand_over(0);
    titles_after(1);
    // A wake at 10.5 s shows 00:10 and skips the nine titles between. The next is due at 11 s, so
    // another 500 ms is enough.
    advance(10'500ms);
    EXPECT_EQ(titles_after(2), std::vector<std::string>({ "00:00", "00:10" }));
    advance(500ms);
    EXPECT_EQ(titles_after(3), std::vector<std::string>({ "00:00", "00:10", "00:11" }));
}

TEST_F(TrayTickerTest, TakingItBackStopsTheTicksAndRetiresTheHandOver)
{
    ticker.hand_over(5);
    titles_after(1);
    const auto handover = shown.front().second;
    EXPECT_TRUE(ticker.current(handover));
    // An empty value takes the title back. The old number is no longer current, so a title still
    // on its way can be recognised as out of date.
    ticker.hand_over(std::nullopt);
    EXPECT_FALSE(ticker.current(handover));
    // Moves the clock directly: advance() would first wait for a waiting thread, and there should
    // be none.
    clock.advance(5000ms);
    EXPECT_EQ(clock.waiters(), 0u);
    EXPECT_EQ(titles_after(1).size(), 1u);
}

TEST_F(TrayTickerTest, ASecondHandOverReplacesTheFirst)
{
    ticker.hand_over(5);
    titles_after(1);
    const auto first = shown.front().second;
    // A new hand-over needs no taking back in between. It shows its own second at once, 100 s as
    // 01:40, and makes the first number stale.
    ticker.hand_over(100);
    EXPECT_EQ(titles_after(2), std::vector<std::string>({ "00:05", "01:40" }));
    EXPECT_FALSE(ticker.current(first));
    EXPECT_TRUE(ticker.current(shown.back().second));
}

TEST_F(TrayTickerTest, RestsWithoutATrayHostAndShowsTheRunningSecondAtOnceWhenOneTakesTheIcon)
{
    ticker.set_hosted(false);
    ticker.hand_over(70);
    // Time still counts while unhosted: 70 s plus 2.5 s gives 72 whole seconds, shown as 01:12
    // when the host appears.
    clock.advance(2500ms);
    EXPECT_EQ(clock.waiters(), 0u) << "no wake-ups while no host shows the title";
    EXPECT_TRUE(titles_after(0).empty());

    ticker.set_hosted(true);
    EXPECT_EQ(titles_after(1), std::vector<std::string>({ "01:12" }));
    // On the hand-over's grid: the next second falls 500 ms on.
    advance(500ms);
    EXPECT_EQ(titles_after(2), std::vector<std::string>({ "01:12", "01:13" }));
    // Gaining a host does not begin a new hand-over, so the number stays current.
    EXPECT_TRUE(ticker.current(shown.back().second));

    ticker.set_hosted(false);
    clock.advance(5000ms);
    EXPECT_EQ(clock.waiters(), 0u);
    EXPECT_EQ(titles_after(2).size(), 2u);
}

TEST(TickTrayTitleCommand, TicksOnTheAppsClockAndRefusesANonNumber)
{
    runtime::ManualClock clock;
    tallomer::testing::HarnessOptions options;
    // The app gets a pointer to the clock, which is declared before the harness and so outlives
    // it.
    options.clock = &clock;
    tallomer::testing::AppHarness harness(options);
    harness.app->set_command_handler(app::dispatch);
    harness.app->set_setup([](const host::AppHandle& app) -> host::Status {
        tray::attach_tray(app);
        return {};
    });
    harness.start();
    const auto title = [&] { return harness.fake->tray_state("main").value().title; };
    // Polls, because a title has to pass from the ticker's thread to the app's loop; one
    // wait_idle() could come before it is posted.
    const auto shows = [&](const std::string& expected) {
        return eventually([&] {
            harness.fake->wait_idle();
            return title() == std::optional<std::string>(expected);
        });
    };

    ASSERT_EQ(harness.invoke("tick_tray_title", host::Json { { "elapsed", 75 } }), host::Reply(host::Json(nullptr)));
    EXPECT_TRUE(shows("01:15")) << title().value_or("no title");
    // The next second comes from the app's clock, not the machine's.
    ASSERT_TRUE(eventually([&] { return clock.waiters() == 1; })) << "the ticker waits on the app's clock";
    // Moved once the ticker is waiting, so this second is the one it wakes for: 75 becomes 76,
    // "01:16".
    clock.advance(1000ms);
    EXPECT_TRUE(shows("01:16")) << title().value_or("no title");

    // Taken back: the page's own title stands.
    ASSERT_TRUE(harness.invoke("tick_tray_title", host::Json { { "elapsed", nullptr } }));
    ASSERT_TRUE(harness.invoke("update_tray_title", host::Json { { "title", "01:17" } }));
    harness.fake->wait_idle();
    EXPECT_EQ(title(), std::optional<std::string>("01:17"));

    // A number written as a string is refused, not converted.
    EXPECT_FALSE(harness.invoke("tick_tray_title", host::Json { { "elapsed", "75" } }).has_value());
}

}
