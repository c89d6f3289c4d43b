// The desktop's opener as the shell-open service uses it: a stand-in xdg-open
// that succeeds, fails, keeps running with the browser in its foreground, or
// leaves a browser running behind it.

#include "app_process.h"
#include "platform/linux/desktop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class Opener : public ::testing::Test {
protected:
    std::string stub(const std::string& name, const std::string& body)
    {
        const auto file = dir.path() / name;
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file.string();
    }

    tallomer::testing::TempDir dir { "tallomer-opener-" };
};

TEST_F(Opener, ExitStatusDecidesWhetherTheAddressWasOpened)
{
    const auto seen = dir.path() / "seen";
    platform::linux_desktop::XdgDesktop working(stub("works", "echo \"$1\" > '" + seen.string() + "'"));
    EXPECT_TRUE(working.open_url("https://example.test/sign-in?x=1&y=2"));
    std::ifstream in(seen);
    std::string address;
    std::getline(in, address);
    EXPECT_EQ(address, "https://example.test/sign-in?x=1&y=2");

    platform::linux_desktop::XdgDesktop failing(stub("fails", "exit 3"));
    const auto failed = failing.open_url("https://example.test/");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("exit status 3"), std::string::npos) << failed.error();

    platform::linux_desktop::XdgDesktop missing((dir.path() / "no-such-opener").string());
    EXPECT_FALSE(missing.open_url("https://example.test/"));
}

TEST_F(Opener, OpenerStillRunningAtTheLimitHasOpenedIt)
{
    platform::linux_desktop::XdgDesktop foreground(stub("foreground", "sleep 2"), 200ms);
    EXPECT_TRUE(foreground.open_url("https://example.test/"));
}

TEST_F(Opener, TheBrowserItLeavesBehindIsOutOfTheAppsProcessGroupAndSession)
{
    // As xdg-open does: the browser goes on in the background and the opener returns.
    const auto browser_pid = dir.path() / "browser.pid";
    const auto opener = stub("leaves-a-browser",
        "sleep 600 </dev/null >/dev/null 2>&1 &\necho $! > '" + browser_pid.string() + ".part' && mv '"
            + browser_pid.string() + ".part' '" + browser_pid.string() + "'");

    // The app as a terminal runs it: a foreground job, a process group of its own.
    const pid_t app = ::fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
        (void)::setpgid(0, 0);
        platform::linux_desktop::XdgDesktop desktop(opener);
        ::_exit(desktop.open_url("https://example.test/sign-in") ? 0 : 1);
    }
    (void)::setpgid(app, app);
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (::waitpid(app, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    pid_t browser = 0;
    std::ifstream(browser_pid) >> browser;
    ASSERT_GT(browser, 0) << "the opener left no browser";
    EXPECT_EQ(::kill(browser, 0), 0) << "the browser is not running";
    // Nothing of the app's group is left for a Ctrl+C or a closing terminal to reach,
    // and the browser has no part in the session the app ran in.
    errno = 0;
    EXPECT_EQ(::kill(-app, 0), -1) << "a process is still in the app's group";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_NE(::getpgid(browser), app);
    EXPECT_NE(::getsid(browser), ::getsid(0));
    (void)::kill(browser, SIGKILL);
}

}
