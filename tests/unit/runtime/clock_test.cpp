#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono;

TEST(ManualClock, WaitEndsAtTheDeadlineAndNotBefore)
{
    runtime::ManualClock clock;
    runtime::StopSender stop;
    std::atomic<bool> done { false };
    bool woken = true;
    std::thread waiter([&] {
        woken = clock.wait_for(30s, stop.signal());
        done = true;
    });
    clock.wait_for_waiters(1);
    clock.advance(29'999ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    waiter.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(woken);
}

TEST(ManualClock, StopEndsTheWaitEarly)
{
    runtime::ManualClock clock;
    auto stop = std::make_unique<runtime::StopSender>();
    auto signal = stop->signal();
    bool woken = false;
    std::thread waiter([&] { woken = clock.wait_for(600s, signal); });
    clock.wait_for_waiters(1);
    stop.reset(); // dropping the sender stops the receivers
    waiter.join();
    EXPECT_TRUE(woken);
    EXPECT_TRUE(signal.stop_requested());
}

TEST(Notify, APermitIsKeptForTheNextWait)
{
    runtime::ManualClock clock;
    runtime::Notify wake;
    wake.notify();
    EXPECT_TRUE(clock.wait_for(5s, wake));
    EXPECT_TRUE(wake.consume());
    EXPECT_FALSE(wake.consume());
}

TEST(LocalDate, FollowsTheOffset)
{
    // 2026-12-15T23:30:00Z
    runtime::ManualClock clock(runtime::WallTime { sys_days { 2026y / 12 / 15 } + 23h + 30min }, 0s);
    EXPECT_EQ(clock.local_date(), "2026-12-15");
    clock.set_local_offset(1h);
    EXPECT_EQ(clock.local_date(), "2026-12-16");
    clock.set_local_offset(-10h);
    EXPECT_EQ(clock.local_date(), "2026-12-15");
}

}
