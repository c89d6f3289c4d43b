// A launch while the running copy is quitting: the running copy answers that
// it is quitting instead of raising a window it is about to close, and the
// launch waits (bounded) for the folder and then holds it itself.

#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace si = app::single_instance;

namespace {

// Plays the running copy inside the test process: it holds the folder's lock and listens on its
// socket, and the atomic quitting flag decides how it answers. A launch is then played by asking
// it to raise, or by waiting for the lock. The callbacks touch only atomics, since the listener
// may call them from another thread.
class QuittingCopy : public testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("tallomer-quitting-" + std::to_string(::getpid()));
        fs::remove_all(root);
        data = root / "com.wrenfold.tallomer";
        auto acquired = si::DataDirLock::try_acquire(data);
        ASSERT_TRUE(acquired && *acquired);
        running_lock = std::move(*acquired);
        auto started = si::RaiseListener::start(
            data, [this] { raises.fetch_add(1); }, [this] { return quitting.load(); });
        ASSERT_TRUE(started) << started.error();
        listener = std::move(*started);
    }
    void TearDown() override
    {
        // The listener goes first, because its callbacks use this fixture and its socket lies in
        // the folder that the lock guards.
        listener.reset();
        running_lock.reset();
        fs::remove_all(root);
    }

    fs::path root, data;
    std::atomic<bool> quitting { false };
    std::atomic<int> raises { 0 };
    std::optional<si::DataDirLock> running_lock;
    std::unique_ptr<si::RaiseListener> listener;
};

TEST_F(QuittingCopy, ARunningCopyRaisesAndSaysSo)
{
    auto asked = si::ask_running_copy_to_raise(data);
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_EQ(*asked, si::RaiseAnswer::Raised);
    // Read without waiting, so the raise has to be counted by the time the answer arrives.
    EXPECT_EQ(raises.load(), 1);
}

TEST_F(QuittingCopy, AQuittingCopySaysSoAndTheLaunchTakesTheFolderOnceItLetsGo)
{
    quitting = true;
    auto asked = si::ask_running_copy_to_raise(data);
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_EQ(*asked, si::RaiseAnswer::Quitting);
    EXPECT_EQ(raises.load(), 0) << "no window is raised that is about to close";

    // The wait runs on its own thread because this one must let go of the lock. The 60 seconds are
    // only an upper limit.
    auto launch = std::async(std::launch::async, [this] { return si::DataDirLock::acquire_within(data, 60s); });
    // The quitting copy finishes.
    listener.reset();
    running_lock.reset();
    auto taken = launch.get();
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_TRUE(taken->has_value()) << "the launch holds the folder now";
}

TEST_F(QuittingCopy, TheWaitForACopyThatNeverFinishesQuittingEnds)
{
    // The fixture keeps the lock throughout, so the time runs out. That is a successful call with
    // an empty result, not an error.
    auto taken = si::DataDirLock::acquire_within(data, 200ms);
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_FALSE(taken->has_value());
}

}
