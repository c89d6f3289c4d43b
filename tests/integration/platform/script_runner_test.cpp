// The scripting host on Linux: the real child-process runner with a stand-in
// for the host program, and the runner the program ships, which has none.

#include "platform/linux/child_process.h"
#include "platform/linux/scripts.h"
#include "tracking/browser_tracker.h"
#include "tracking/permissions.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::ProgramRun;
using platform::linux_desktop::OsascriptRunner;
namespace bt = tracking::browser_tracker;

namespace {

// Runs small shell scripts in place of the scripting host and checks how the runner and its
// callers read their exit status, output and time limit. The fixture keeps the scripts in a
// temporary directory named after the process id and removes it after each test. A test writes a
// program, hands its path to a runner, then looks at the raw run or at what the browser tracker
// makes of it. The last test uses a runner built without a path, where starting fails and the
// callers must fall back to their empty answers.
class StandIn : public testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("tallomer-scripts-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A host program that runs `body` as a shell script; "$2" is the script it was given.
    std::string program(const std::string& name, const std::string& body)
    {
        const auto path = dir / name;
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement. Linux refuses to execute a file that is still open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    std::filesystem::path dir;
};

TEST_F(StandIn, TheScriptIsOneArgumentNeverAShellLine)
{
    OsascriptRunner runner(program("echo-script", "printf '%s|%s' \"$1\" \"$2\""));
    // Holds a command substitution, a semicolon, backticks and a pipe. Had a shell parsed it, the
    // file "pwned" would exist and the echoed text would differ.
    const std::string script = "tell application \"X\" $(touch " + (dir / "pwned").string() + "); `id` | cat";
    const auto run = runner.run_script(script, 2s);
    ASSERT_EQ(run.end, ProgramRun::End::Exited);
    EXPECT_EQ(run.wait_status, 0);
    EXPECT_EQ(run.output, "-e|" + script);
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST_F(StandIn, TabReadsAndProbesGoThroughTheHostProgram)
{
    OsascriptRunner tab(program("tab", "echo ' https://a.test/p ||| A page '"));
    EXPECT_EQ(bt::run_osascript(tab, "s", 2s), (bt::BrowserTab { "https://a.test/p", "A page" }));

    // The output alone would parse as a tab; the exit status of 1 is what makes the read yield
    // nothing.
    OsascriptRunner failing(program("failing", "echo 'https://a.test/|||A'; exit 1"));
    EXPECT_EQ(bt::run_osascript(failing, "s", 2s), std::nullopt);

    OsascriptRunner denied(program("denied", "echo 'ERR -1743'; exit 1"));
    EXPECT_EQ(bt::probe(denied, "Arc", 2s), bt::AccessStatus::Denied);
}

TEST_F(StandIn, AHostPastItsLimitIsKilledAndReaped)
{
    const auto pid_file = dir / "pid";
    // The exec keeps the shell's pid for the sleep, so the recorded pid is that of the process
    // still running at the limit. The tab line is printed first to show that output from a
    // timed-out run is not used.
    OsascriptRunner slow(
        program("slow", "echo $$ > " + pid_file.string() + "; echo 'https://a.test/|||A'; exec sleep 30"));
    const auto run = slow.run_script("s", 300ms);
    EXPECT_EQ(run.end, ProgramRun::End::TimedOut);
    EXPECT_EQ(bt::run_osascript(slow, "s", 300ms), std::nullopt);
    EXPECT_EQ(bt::probe(slow, "Arc", 300ms), bt::AccessStatus::Unanswered);

    // Each of the three runs overwrites the file, so this is the pid of the last one, started by
    // the probe.
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    ASSERT_GT(pid, 0);
    errno = 0;
    // Signal 0 only tests whether the process exists. An unreaped zombie still counts as existing,
    // so ESRCH needs both the kill and the wait.
    EXPECT_EQ(::kill(pid, 0), -1) << "the child is gone, not left as a zombie";
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(StandIn, OutputLargerThanThePipeIsDrainedWhileWaiting)
{
    // 1 MiB: a runner that only read after the exit would leave the child blocked until the limit.
    OsascriptRunner chatty(program("chatty", "head -c 1048576 /dev/zero | tr '\\0' x"));
    const auto run = chatty.run_script("s", 20s);
    ASSERT_EQ(run.end, ProgramRun::End::Exited);
    ASSERT_TRUE(run.output.has_value());
    EXPECT_EQ(run.output->size(), 1048576u);
}

TEST_F(StandIn, WithoutALimitItWaitsForTheEnd)
{
    const auto run
        = platform::linux_desktop::run_program({ program("later", "sleep 0.2; echo done; exit 3") }, std::nullopt);
    ASSERT_EQ(run.end, ProgramRun::End::Exited);
    // wait_status is the raw status from the wait call, not the exit code: on Linux an exit with 3
    // is stored as 768, and the macro gets the 3 back.
    EXPECT_TRUE(WIFEXITED(run.wait_status));
    EXPECT_EQ(WEXITSTATUS(run.wait_status), 3);
    EXPECT_EQ(run.output, "done\n");
}

TEST(ShippedRunner, AnswersAsAMissingHostWould)
{
    OsascriptRunner runner;
    EXPECT_EQ(runner.run_script("tell application \"Finder\" to count windows", std::nullopt).end,
        ProgramRun::End::NotStarted);
    EXPECT_EQ(bt::run_osascript(runner, *bt::browser_script("Google Chrome"), 1500ms), std::nullopt);
    EXPECT_EQ(bt::probe(runner, "Arc", 2s), bt::AccessStatus::Unanswered);
    EXPECT_FALSE(tracking::permissions::macos::automation_granted(runner));
    EXPECT_TRUE(tracking::permissions::running_apps(runner).empty());

    // A path that cannot be executed and an empty argument list give the same result, so callers
    // have one case to handle for a host that did not start.
    EXPECT_EQ(platform::linux_desktop::run_program({ "/nonexistent/osascript", "-e", "x" }, 1s).end,
        ProgramRun::End::NotStarted);
    EXPECT_EQ(platform::linux_desktop::run_program({}, 1s).end, ProgramRun::End::NotStarted);
}

}
