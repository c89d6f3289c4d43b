// The desktop's opener as the shell-open service uses it: a stand-in xdg-open
// that succeeds, fails, or keeps running with the browser in its foreground.

#include "app_process.h"
#include "platform/linux/desktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

}
