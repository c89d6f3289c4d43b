// The app's windows on the real GTK backend share one web process: a second
// window (a nudge popup) adds no WebKit web process of its own. GTK runs once
// per process, so the windows live in a child run of this same test program,
// which reports through its exit status.

#include "app_process.h"
#include "gtk_child_app.h"
#include "session/nudge_popup.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <unistd.h>

using namespace std::chrono_literals;
using tallomer::testing::eventually;

namespace {

constexpr const char* CHILD_ENV = "TALLOMER_WEB_PROCESS_E2E_CHILD";

// WebKit web processes started by this process.
int web_processes()
{
    int count = 0;
    DIR* dir = opendir("/proc");
    if (!dir)
        return -1;
    while (dirent* entry = readdir(dir)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        const auto open = text.find('(');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string comm = text.substr(open + 1, close - open - 1);
        int ppid = 0;
        char state = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid()
            && comm.starts_with("WebKitWebProces"))
            ++count;
    }
    closedir(dir);
    return count;
}

TEST(WebProcessChild, SecondWindowsShareTheMainWindowsWebProcess)
{
    if (!std::getenv(CHILD_ENV))
        GTEST_SKIP() << "runs as the child of WebProcessE2E";
    using namespace session::nudge_popup;

    tallomer::testing::GtkChildApp child;
    auto& app = child.app;
    ASSERT_TRUE(child.main_window(30s));
    ASSERT_TRUE(eventually([] { return web_processes() == 1; }, 30s)) << web_processes();

    // The nudge page reports ready once it has loaded: by then its process would be there.
    show(app);
    EXPECT_TRUE(eventually([] { return NUDGES.read()->phase == NudgePhase::Shown; }, 45s))
        << "the nudge page never reported ready";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(web_processes(), 1) << "one web process for the main window and the nudge";

    const std::string label = label_for(NUDGES.read()->generation);
    // Its life ends 60 s after the build; its timers end with it.
    child.clock.advance(LIFETIME);
    EXPECT_TRUE(eventually([&] { return app->window(label) == nullptr; }, 10s));
    EXPECT_TRUE(eventually([] { return timers_alive() == 0; }, 10s));
}

TEST(WebProcessE2E, SecondWindowsShareTheMainWindowsWebProcess)
{
    if (std::getenv(CHILD_ENV))
        GTEST_SKIP();
    tallomer::testing::TempDir home("tallomer-web-process-e2e-");
    const auto log = home.path() / "child.txt";
    tallomer::testing::AppProcess child(
        "/proc/self/exe", { { CHILD_ENV, "1" }, { "GTEST_FILTER", "WebProcessChild.*" }, { "GTEST_BRIEF", "0" } }, log);
    const auto status = child.wait(120s);
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(status) << "the child did not finish\n" << output;
    EXPECT_EQ(*status, 0) << output;
}

}
