#include "runtime/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(TaskPool, TasksRunSideBySide)
{
    std::promise<void> first_started, second_done;
    std::promise<void> release;
    auto released = release.get_future().share();
    // Declared last, so the tasks are done before what they use goes away.
    runtime::TaskPool pool(2);
    pool.spawn([&] {
        first_started.set_value();
        released.wait();
    });
    pool.spawn([&] { second_done.set_value(); });
    ASSERT_EQ(second_done.get_future().wait_for(5s), std::future_status::ready)
        << "the second task waited for the first";
    release.set_value();
}

TEST(TaskPool, QueuedTasksFinishBeforeThePoolIsGone)
{
    std::atomic<int> ran { 0 };
    {
        runtime::TaskPool pool(1);
        for (int i = 0; i < 20; ++i)
            pool.spawn([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 20);
}

TEST(TaskPool, LastOwnerDroppedInsideOneOfItsTasks)
{
    // An app handle held only by a task: when the task lets go, the pool is
    // destroyed on its own worker, which must not try to wait for itself.
    auto pool = std::make_shared<runtime::TaskPool>(2);
    std::promise<void> done;
    auto* raw = pool.get();
    raw->spawn([owner = std::move(pool), &done]() mutable {
        owner.reset();
        done.set_value();
    });
    EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
}

// A gate that tasks block on until the test opens it, counting who got there.
class Gate {
public:
    void pass()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
        --m_waiting;
        ++m_passed;
        m_changed.notify_all();
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Waits (briefly, in real time) until `n` tasks are held at the gate.
    bool holding(int n)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_waiting == n; });
    }
    int waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    int passed()
    {
        std::lock_guard lock(m_mutex);
        return m_passed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open { false };
    int m_waiting { 0 };
    int m_passed { 0 };
};

TEST(TaskPool, AQuickTaskIsNotHeldBehindBlockedOnes)
{
    constexpr int blocked = 40;
    Gate gate;
    std::promise<void> quick_done;
    {
        runtime::TaskPool pool(4);
        for (int i = 0; i < blocked; ++i)
            pool.spawn([&] { gate.pass(); });
        pool.spawn([&] { quick_done.set_value(); });
        const bool answered = quick_done.get_future().wait_for(10s) == std::future_status::ready;
        // Looked at before the gate opens: the quick task overtook every blocked one.
        const int passed = gate.passed();
        gate.open();
        ASSERT_TRUE(answered) << "the quick task waited behind blocked ones";
        EXPECT_EQ(passed, 0);
    }
    EXPECT_EQ(gate.passed(), blocked);
}

TEST(TaskPool, NeverMoreThreadsThanItsBound)
{
    runtime::ManualClock clock;
    Gate gate;
    std::atomic<bool> third_ran { false };
    {
        runtime::TaskPool pool({ .core = 1, .most = 2, .idle_limit = 60s }, clock);
        pool.spawn([&] { gate.pass(); });
        pool.spawn([&] { gate.pass(); });
        ASSERT_TRUE(gate.holding(2));
        pool.spawn([&] { third_ran = true; });
        EXPECT_EQ(pool.threads(), 2u);
        EXPECT_FALSE(third_ran) << "both threads are held, yet a third task ran";
        gate.open();
    }
    EXPECT_TRUE(third_ran) << "the waiting task ran once a thread came free";
}

TEST(TaskPool, ThreadsBeyondTheCoreRetireAfterTheIdleLimit)
{
    runtime::ManualClock clock;
    Gate gate;
    std::promise<void> done;
    runtime::TaskPool pool({ .core = 1, .most = 8, .idle_limit = 60s }, clock);
    clock.wait_for_waiters(1);
    for (int i = 0; i < 3; ++i)
        pool.spawn([&] { gate.pass(); });
    ASSERT_TRUE(gate.holding(3));
    EXPECT_EQ(pool.threads(), 3u);
    gate.open();
    ASSERT_TRUE(gate.holding(0));
    clock.wait_for_waiters(3);

    clock.advance(59'999ms);
    EXPECT_EQ(clock.waiters(), 3u) << "retired before the idle limit";
    EXPECT_EQ(pool.threads(), 3u) << "retired before the idle limit";

    clock.advance(1ms);
    for (int i = 0; i < 10'000 && pool.threads() > 1; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(pool.threads(), 1u) << "the core thread stays, the others retire";

    // The pool grows again when work comes.
    pool.spawn([&] { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
}

}
