#include "runtime/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

using namespace std::chrono_literals;

namespace {

TEST(TaskPool, TasksRunSideBySide)
{
    runtime::TaskPool pool(2);
    std::promise<void> first_started, second_done;
    std::promise<void> release;
    auto released = release.get_future().share();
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

}
