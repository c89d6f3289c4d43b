#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

// Only AddressSanitizer sees the race; other builds run a few rounds as a plain check.
#ifdef __SANITIZE_ADDRESS__
constexpr int STRESS_ROUNDS = 400;
#else
constexpr int STRESS_ROUNDS = 40;
#endif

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
    EXPECT_EQ(clock.waiters(), 1u) << "the wait looked at the new time and went on";
    EXPECT_FALSE(done);
    clock.advance(1ms);
    EXPECT_EQ(clock.waiters(), 0u) << "the wait had ended when the move returned";
    waiter.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(woken);
}

TEST(ManualClock, AMoveReturnsOnceEveryWaiterHasSeenIt)
{
    runtime::ManualClock clock;
    std::vector<std::jthread> waiters;
    for (const auto d : { 1s, 2s, 3s })
        waiters.emplace_back([&clock, d] { clock.sleep_for(d); });
    clock.wait_for_waiters(3);
    const std::vector<std::pair<milliseconds, std::size_t>> moves { { 999ms, 3 }, { 1ms, 2 }, { 1500ms, 1 },
        { 499ms, 1 }, { 1ms, 0 } };
    for (const auto& [by, left] : moves) {
        clock.advance(by);
        EXPECT_EQ(clock.waiters(), left) << "after " << by.count() << " ms more";
    }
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

// A signal whose wake arrives only when the test says so, the way a fire that
// copied its callbacks just before the waiter timed out delivers it late.
class LateWake final : public runtime::Wakeable {
public:
    bool ready() const override { return false; }
    Subscription subscribe(std::function<void()> wake) const override
    {
        std::lock_guard lock(m_mutex);
        m_wake = std::move(wake);
        return Subscription([] {});
    }
    void deliver() const
    {
        std::function<void()> wake;
        {
            std::lock_guard lock(m_mutex);
            wake = m_wake;
        }
        wake();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::function<void()> m_wake;
};

TEST(ClockWait, AWakeDeliveredAfterTheWaitTimedOutTouchesNothingOfIt)
{
    runtime::ManualClock manual;
    for (runtime::Clock* clock : { &runtime::system_clock(), static_cast<runtime::Clock*>(&manual) }) {
        LateWake late;
        EXPECT_FALSE(clock->wait_for(0ms, late));
        late.deliver();
        // The clock still works for the next waiter.
        runtime::StopSender stop;
        stop.request_stop();
        EXPECT_TRUE(clock->wait_for(1min, stop.signal()));
    }
}

TEST(ClockWait, StopsFiredAsShortWaitsTimeOut)
{
    // The stop lands around the moment the waits give up, so the fire copies
    // callbacks of waits that return before it calls them; under
    // AddressSanitizer a late callback writing into a finished wait is reported.
    constexpr int waiters = 16;
    for (int round = 0; round < STRESS_ROUNDS; ++round) {
        runtime::StopSender stop;
        std::atomic<bool> fired { false };
        std::atomic<int> woken_unfired { 0 };
        std::vector<std::thread> threads;
        for (int i = 0; i < waiters; ++i)
            threads.emplace_back([&, signal = stop.signal()] {
                if (runtime::system_clock().wait_for(1ms, signal) && !fired)
                    ++woken_unfired;
            });
        std::this_thread::sleep_for(microseconds(800 + (round % 8) * 50));
        fired = true;
        stop.request_stop();
        for (auto& thread : threads)
            thread.join();
        ASSERT_EQ(woken_unfired, 0) << "round " << round << ": woken before the stop was sent";
    }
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
