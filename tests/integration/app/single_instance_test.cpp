// The data folder's lock and raise socket on a real file system, with real
// sockets: one holder at a time, and only "raise" reaches the running copy.

#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace si = app::single_instance;

namespace {

// Exercises the lock and the raise socket on a folder of the test's own, using further lock
// attempts, a forked process and raw socket messages as the other party. The fixture can act as
// the running copy through hold_and_listen, which takes the lock before it starts the listener.
// Raises come in through a callback that counts under a mutex and signals a condition variable, so
// tests wait for a count instead of sleeping. TearDown stops the listener before the lock and
// folder go.
class SingleInstance : public testing::Test {
protected:
    void SetUp() override
    {
        // Short: the test's own socket address holds the whole path.
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        // The test name is hashed down to at most five digits (0 to 99999), since the long names
        // used here would not fit a socket address.
        root = fs::temp_directory_path()
            / ("tallomer-instance-" + std::to_string(::getpid()) + "-"
                + std::to_string(std::hash<std::string> {}(name) % 100000));
        fs::remove_all(root);
        data = root / "com.wrenfold.tallomer";
    }
    void TearDown() override
    {
        raise_listener.reset();
        folder_lock.reset();
        fs::remove_all(root);
    }

    // Counts the raises the listener passes on.
    std::function<void()> counter()
    {
        return [this] {
            std::lock_guard lock(mutex);
            ++raises;
            changed.notify_all();
        };
    }
    bool wait_raises(int n)
    {
        // Waits for at least n, so a raise that came before the call counts too. Gives up after
        // five seconds and returns false.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return raises >= n; });
    }
    int raise_count()
    {
        std::lock_guard lock(mutex);
        return raises;
    }

    // Holds the folder and listens on it, as the running copy does.
    void hold_and_listen()
    {
        // Two levels of result: the outer one fails on an error, the inner one is empty when
        // somebody else holds the folder.
        auto acquired = si::DataDirLock::try_acquire(data);
        ASSERT_TRUE(acquired) << acquired.error();
        ASSERT_TRUE(acquired->has_value());
        folder_lock = std::move(*acquired);
        auto started = si::RaiseListener::start(data, counter());
        ASSERT_TRUE(started) << started.error();
        raise_listener = std::move(*started);
    }

    // Sends `message` over the socket the way any local program could.
    bool send_raw(const std::string& message)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = (data / si::CHANNEL_DIR / si::SOCKET_FILE).string();
        // snprintf cuts a path that is too long and still ends it with a zero, so an overlong path
        // shows up as a failed connect.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        // MSG_NOSIGNAL turns a peer that has already closed into an error return. Without it,
        // SIGPIPE would end the whole test program.
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size());
        ::close(fd);
        return ok;
    }

    fs::path root, data;
    std::mutex mutex;
    std::condition_variable changed;
    int raises { 0 };
    std::optional<si::DataDirLock> folder_lock;
    std::unique_ptr<si::RaiseListener> raise_listener;
};

TEST_F(SingleInstance, TheFirstHolderCreatesTheFolderAndAnotherHolderIsRefusedUntilItLetsGo)
{
    auto first = si::DataDirLock::try_acquire(data);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->has_value());
    EXPECT_TRUE(fs::is_directory(data));

    // The lock excludes a second holder even within one process, and being refused is an empty
    // value, not an error.
    auto second = si::DataDirLock::try_acquire(data);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(second->has_value()) << "a second holder of the same folder";

    // Resets the lock inside the result, which releases the folder while the result itself lives
    // on.
    first->reset();
    auto third = si::DataDirLock::try_acquire(data);
    ASSERT_TRUE(third) << third.error();
    EXPECT_TRUE(third->has_value());
}

TEST_F(SingleInstance, AnotherProcessIsRefusedWhileTheLockIsHeldAndGetsItWhenTheHolderEnds)
{
    auto held = si::DataDirLock::try_acquire(data);
    ASSERT_TRUE(held && held->has_value());

    // 0: refused, 1: acquired, 2: error.
    const auto probe = [this] {
        // The child reports through its exit code and leaves with _exit, so it runs neither the
        // test framework's exit handlers nor the parent's buffered output a second time.
        const pid_t child = ::fork();
        if (child == 0) {
            auto tried = si::DataDirLock::try_acquire(data);
            ::_exit(!tried ? 2 : tried->has_value() ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that was killed by a signal gives -1, which matches none of the expected codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(probe(), 0);
    // The parent lets go before the second fork, so that child neither meets the lock nor inherits
    // it.
    held->reset();
    EXPECT_EQ(probe(), 1);
}

TEST_F(SingleInstance, FoldersOtherThanTheDataFolderDoNotShareTheLock)
{
    auto one = si::DataDirLock::try_acquire(data);
    auto other = si::DataDirLock::try_acquire(root / "elsewhere");
    ASSERT_TRUE(one && other);
    EXPECT_TRUE(one->has_value());
    EXPECT_TRUE(other->has_value());
}

TEST_F(SingleInstance, AFolderThatCannotBeMadeIsAnErrorNotAnotherCopy)
{
    fs::create_directories(root);
    // A plain file stands where a parent directory is needed, so the folder cannot be created. The
    // outer result must fail; an empty inner value would wrongly tell the caller that another copy
    // is running.
    std::ofstream(root / "a-file") << "x";
    auto tried = si::DataDirLock::try_acquire(root / "a-file" / "com.wrenfold.tallomer");
    EXPECT_FALSE(tried);
}

TEST_F(SingleInstance, ASecondLaunchRaisesTheRunningCopy)
{
    // An assertion that fails inside the helper returns only from the helper. This wrapper ends
    // the test as well, so it does not go on without a listener.
    ASSERT_NO_FATAL_FAILURE(hold_and_listen());

    auto asked = si::ask_running_copy_to_raise(data);
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_TRUE(wait_raises(1));
    ASSERT_TRUE(si::ask_running_copy_to_raise(data));
    EXPECT_TRUE(wait_raises(2));
}

TEST_F(SingleInstance, TheSocketIsPrivateToTheUser)
{
    ASSERT_NO_FATAL_FAILURE(hold_and_listen());

    struct stat dir { };
    struct stat socket { };
    // lstat looks at the entry itself, so a link in its place would fail the type checks below
    // instead of being followed.
    ASSERT_EQ(::lstat((data / si::CHANNEL_DIR).c_str(), &dir), 0);
    ASSERT_EQ(::lstat((data / si::CHANNEL_DIR / si::SOCKET_FILE).c_str(), &socket), 0);
    EXPECT_TRUE(S_ISDIR(dir.st_mode));
    // Only the permission bits are compared: 0700 lets the owner alone enter the folder, and 0600
    // lets the owner alone use the socket.
    EXPECT_EQ(dir.st_mode & 0777, 0700u);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 0777, 0600u);
}

TEST_F(SingleInstance, AnExistingChannelFolderOpenToOthersIsMadePrivate)
{
    fs::create_directories(data / si::CHANNEL_DIR);
    ::chmod((data / si::CHANNEL_DIR).c_str(), 0777);
    // The folder was opened to everyone with chmod, which unlike mkdir is not narrowed by the
    // umask. Starting the listener must tighten it.
    ASSERT_NO_FATAL_FAILURE(hold_and_listen());
    struct stat dir { };
    ASSERT_EQ(::lstat((data / si::CHANNEL_DIR).c_str(), &dir), 0);
    EXPECT_EQ(dir.st_mode & 0777, 0700u);
}

TEST_F(SingleInstance, AChannelFolderThatIsALinkIsRefused)
{
    fs::create_directories(data);
    fs::create_directories(root / "someone-elses");
    // The link leads to a real directory, so a check that followed links would accept it.
    fs::create_directory_symlink(root / "someone-elses", data / si::CHANNEL_DIR);
    auto refused = si::RaiseListener::start(data, counter());
    EXPECT_FALSE(refused);
}

TEST_F(SingleInstance, OnlyTheRaiseMessageIsAccepted)
{
    ASSERT_NO_FATAL_FAILURE(hold_and_listen());

    // Near misses on each side: empty, one letter short, a trailing newline, one letter too many,
    // another word, other case, a leading space. An empty message still counts as sent, because
    // send returns 0 for its 0 bytes.
    for (const std::string message : { "", "rais", "raise\n", "raisee", "quit", "RAISE", " raise" })
        EXPECT_TRUE(send_raw(message)) << message;
    // The listener stops reading early; whether the whole send got through does not matter.
    (void)send_raw(std::string(1 << 16, 'r'));
    // Delivered in order on one thread: the raise that follows is the first counted.
    ASSERT_TRUE(send_raw("raise"));
    // Had one of the earlier messages been accepted, it would have been counted before this raise,
    // and the exact count below would be above 1.
    ASSERT_TRUE(wait_raises(1));
    EXPECT_EQ(raise_count(), 1);
}

TEST_F(SingleInstance, ASocketLeftByAnEndedRunIsReplaced)
{
    auto held = si::DataDirLock::try_acquire(data);
    ASSERT_TRUE(held && held->has_value());
    {
        // This listener ends with the block, so the start further down meets a folder that has
        // been used before.
        auto earlier = si::RaiseListener::start(data, [] {});
        ASSERT_TRUE(earlier);
    }
    // A run that ended without its clean-up leaves the file behind.
    fs::create_directories(data / si::CHANNEL_DIR);
    // Puts an ordinary file at the socket's path. Binding fails on a name that exists, so the
    // listener has to clear it away first.
    std::ofstream(data / si::CHANNEL_DIR / si::SOCKET_FILE) << "";
    auto replaced = si::RaiseListener::start(data, counter());
    ASSERT_TRUE(replaced) << replaced.error();
    ASSERT_TRUE(si::ask_running_copy_to_raise(data));
    EXPECT_TRUE(wait_raises(1));
}

TEST_F(SingleInstance, NobodyListeningIsAnErrorForTheSecondLaunch)
{
    // The folder exists but holds no socket, so the failure comes from the missing listener and
    // not from a missing folder.
    fs::create_directories(data);
    EXPECT_FALSE(si::ask_running_copy_to_raise(data));
}

}
