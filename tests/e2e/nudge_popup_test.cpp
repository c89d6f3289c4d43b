// The nudge popup on the real GTK backend under Xvfb, with the embedded web
// interface: the window appears with its flags and its page reports ready.
// GTK runs once per process, so the popup lives in a child run of this same
// test program, which reports through its exit status and standard error.

#include "app_process.h"
#include "coaching/nudge_popup.h"
#include "eventually.h"
#include "gtk_child_app.h"
#include "notify/native_notify.h"
#include "page_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <limits>
#include <regex>

using namespace std::chrono_literals;
using namespace coaching::nudge_popup;

namespace {

using tallomer::testing::eventually;

constexpr const char* CHILD_ENV = "TALLOMER_NUDGE_E2E_CHILD";

// The X window id of the top-level window with `title` and this size (any height when none).
std::optional<std::string> x_window(const std::string& title, int width, std::optional<int> height)
{
    const std::string tree = tallomer::testing::run_command("xwininfo -root -tree 2>/dev/null");
    const std::regex line("(0x[0-9a-f]+) \"" + title + "\": \\([^)]*\\) +" + std::to_string(width) + "x"
        + (height ? std::to_string(*height) : std::string("[0-9]+")) + "\\+");
    std::smatch match;
    if (std::regex_search(tree, match, line))
        return match[1].str();
    return std::nullopt;
}

// Whether X window `id` is on screen. GTK creates the window before it asks for
// it to be mapped, and a window manager frames and places it before it maps
// it: only a viewable window has the place and the state the user sees.
bool viewable(const std::string& id)
{
    return tallomer::testing::run_command("xwininfo -id " + id + " 2>/dev/null").find("Map State: IsViewable")
        != std::string::npos;
}

TEST(NudgePopupChild, PopupAppearsWithItsFlagsAndItsPageReportsReady)
{
    if (!std::getenv(CHILD_ENV))
        GTEST_SKIP() << "runs as the child of NudgePopupE2E";

    // The ready limit only passes when the test says so, however slow the page is to load.
    tallomer::testing::GtkChildApp child;
    ASSERT_TRUE(child.main_window(30s));
    const auto& app = child.app;

    show(app);
    const std::string label = label_for(NUDGES.read()->generation);
    auto popup = app->window(label);
    ASSERT_TRUE(popup);

    // The embedded nudge view calls nudge_ready once it has loaded.
    EXPECT_TRUE(eventually([] { return NUDGES.read()->phase == NudgePhase::Shown; }, 45s))
        << "the nudge page never reported ready; " << tallomer::testing::page_state(*child.backend, label) << "; "
        << tallomer::testing::page_state(*child.backend, "main");
    EXPECT_TRUE(eventually([&] { return popup->is_visible().value_or(false); }, 10s));
    EXPECT_FALSE(popup->is_focused().value_or(true));

    std::optional<std::string> id;
    EXPECT_TRUE(eventually([&] { return (id = x_window("Tallomer", 340, 116)) && viewable(*id); }, 10s))
        << tallomer::testing::run_command("xwininfo -root -tree 2>/dev/null");
    if (id) {
        const std::string props = tallomer::testing::run_command("xprop -id " + *id + " 2>/dev/null");
        EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
        // On all desktops: the state, or the "all desktops" number a window manager such as openbox sets.
        EXPECT_TRUE(props.find("_NET_WM_STATE_STICKY") != std::string::npos
            || props.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295") != std::string::npos)
            << props;
        // Never takes the keyboard focus.
        EXPECT_NE(props.find("Client accepts input or input focus: False"), std::string::npos) << props;
        // No title bar or frame.
        EXPECT_NE(props.find("_MOTIF_WM_HINTS"), std::string::npos) << props;
        // A passing panel: neither the task list nor the pager shows it.
        EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
        EXPECT_NE(props.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << props;
        // Right and top edges 8 points inside the screen's top-right corner (1280 wide, no panels).
        const std::string geometry = tallomer::testing::run_command("xwininfo -id " + *id + " 2>/dev/null");
        EXPECT_NE(geometry.find("Absolute upper-left X:  932"), std::string::npos) << geometry;
        EXPECT_NE(geometry.find("Absolute upper-left Y:  8"), std::string::npos) << geometry;
    }
    // The main window stays in the task list and the pager.
    const auto main_id = x_window("Tallomer", 420, std::nullopt);
    EXPECT_TRUE(main_id) << tallomer::testing::run_command("xwininfo -root -tree 2>/dev/null");
    if (main_id) {
        const std::string props = tallomer::testing::run_command("xprop -id " + *main_id + " 2>/dev/null");
        EXPECT_NE(props.find("WM_CLASS"), std::string::npos) << props;
        EXPECT_EQ(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
        EXPECT_EQ(props.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << props;
    }
    std::filesystem::create_directories(std::filesystem::path(TALLOMER_ARTIFACTS) / "e2e");
    (void)tallomer::testing::screenshot(std::filesystem::path(TALLOMER_ARTIFACTS) / "e2e" / "nudge-popup.png");

    // Its life ends 60 s after the build.
    child.clock.advance(LIFETIME);
    EXPECT_TRUE(eventually([&] { return app->window(label) == nullptr; }, 10s));
    EXPECT_TRUE(eventually([] { return timers_alive() == 0; }, 10s));
    EXPECT_TRUE(child.notifier->sent().empty());
}

// Keeps the first `held` requests for the popup's page unanswered, as loads
// that stall in the web view; counts every request for it.
std::shared_ptr<std::atomic<int>> stall_popup_page(tallomer::testing::GtkChildApp& child, int held)
{
    auto requests = std::make_shared<std::atomic<int>>(0);
    child.backend->hold_requests([requests, held](const std::string& label, const std::string& path) {
        if (!generation_of(label) || path != "/index.html")
            return false;
        return ++*requests <= held;
    });
    return requests;
}

TEST(NudgePopupChild, APageWhoseLoadStallsIsAskedForAgainAndShows)
{
    if (!std::getenv(CHILD_ENV))
        GTEST_SKIP() << "runs as the child of NudgePopupE2E";
    tallomer::testing::GtkChildApp child;
    ASSERT_TRUE(child.main_window(30s));
    const auto requests = stall_popup_page(child, 1);

    show(child.app);
    const std::string label = label_for(NUDGES.read()->generation);
    auto popup = child.app->window(label);
    ASSERT_TRUE(popup);
    ASSERT_TRUE(eventually([&] { return requests->load() == 1; }, 45s)) << "the page was never asked for";
    EXPECT_FALSE(popup->page_loaded().value_or(true));
    EXPECT_EQ(NUDGES.read()->phase, NudgePhase::Building);

    child.clock.advance(LOAD_LIMIT);
    EXPECT_TRUE(eventually([] { return NUDGES.read()->phase == NudgePhase::Shown; }, 45s))
        << "the page asked for again never reported ready; " << tallomer::testing::page_state(*child.backend, label);
    EXPECT_EQ(requests->load(), 2);
    EXPECT_TRUE(popup->page_loaded().value_or(false));
    EXPECT_TRUE(eventually([&] { return popup->is_visible().value_or(false); }, 10s));

    child.clock.advance(LIFETIME - LOAD_LIMIT);
    EXPECT_TRUE(eventually([&] { return child.app->window(label) == nullptr; }, 10s));
    EXPECT_TRUE(eventually([] { return timers_alive() == 0; }, 10s));
    EXPECT_TRUE(child.notifier->sent().empty());
}

TEST(NudgePopupChild, APageThatNeverLoadsGivesWayToTheNotification)
{
    if (!std::getenv(CHILD_ENV))
        GTEST_SKIP() << "runs as the child of NudgePopupE2E";
    tallomer::testing::GtkChildApp child;
    ASSERT_TRUE(child.main_window(30s));
    // Notifications go to the test's notifier, as in a bundled app.
    std::promise<void> notifying;
    child.app->post([&] {
        notify::native_notify::init(child.app);
        notifying.set_value();
    });
    notifying.get_future().wait();
    const auto requests = stall_popup_page(child, std::numeric_limits<int>::max());

    show(child.app);
    const std::string label = label_for(NUDGES.read()->generation);
    ASSERT_TRUE(eventually([&] { return requests->load() == 1; }, 45s)) << "the page was never asked for";
    child.clock.advance(LOAD_LIMIT);
    ASSERT_TRUE(eventually([&] { return requests->load() == 2; }, 45s)) << "the page was not asked for again";
    EXPECT_TRUE(child.notifier->sent().empty());

    child.clock.advance(READY_LIMIT - LOAD_LIMIT);
    EXPECT_TRUE(eventually([&] { return child.app->window(label) == nullptr; }, 10s));
    ASSERT_TRUE(eventually([&] { return child.notifier->sent().size() == 1; }, 10s));
    EXPECT_EQ(child.notifier->sent().front().body, FALLBACK_TEXT);
    EXPECT_EQ(NUDGES.read()->phase, NudgePhase::None);
    EXPECT_TRUE(eventually([] { return timers_alive() == 0; }, 10s));
}

// The popup tests build their popup once the main window's page has loaded, as
// the app does; a view's first, empty document must not pass for that page.
TEST(NudgePopupChild, TheMainWindowCountsAsLoadedOnlyWithItsPage)
{
    if (!std::getenv(CHILD_ENV))
        GTEST_SKIP() << "runs as the child of NudgePopupE2E";
    auto asked = std::make_shared<std::atomic<bool>>(false);
    tallomer::testing::GtkChildApp child({}, [asked](const std::string& label, const std::string& path) {
        if (label != "main" || path != "/index.html")
            return false;
        *asked = true;
        return true;
    });
    ASSERT_TRUE(eventually([&] { return asked->load(); }, 45s)) << "the main page was never asked for";
    EXPECT_FALSE(child.main_window(10s)) << "the main window counted as loaded while its page was held";
}

// Runs the child tests matching `filter` in a child run of this program; its exit status and output.
void run_child(const std::string& filter)
{
    tallomer::testing::TempDir home("tallomer-nudge-e2e-");
    const auto log = home.path() / "child.txt";
    tallomer::testing::AppProcess child(
        "/proc/self/exe", { { CHILD_ENV, "1" }, { "GTEST_FILTER", filter }, { "GTEST_BRIEF", "0" } }, log);
    const auto status = child.wait(120s);
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(status) << "the child did not finish\n" << output;
    EXPECT_EQ(*status, 0) << output;
}

TEST(NudgePopupE2E, PopupAppearsWithItsFlagsAndItsPageReportsReady)
{
    if (std::getenv(CHILD_ENV))
        GTEST_SKIP();
    run_child("NudgePopupChild.PopupAppearsWithItsFlagsAndItsPageReportsReady");
}

TEST(NudgePopupE2E, TheMainWindowCountsAsLoadedOnlyWithItsPage)
{
    if (std::getenv(CHILD_ENV))
        GTEST_SKIP();
    run_child("NudgePopupChild.TheMainWindowCountsAsLoadedOnlyWithItsPage");
}

TEST(NudgePopupE2E, APageWhoseLoadStallsIsAskedForAgainAndShows)
{
    if (std::getenv(CHILD_ENV))
        GTEST_SKIP();
    run_child("NudgePopupChild.APageWhoseLoadStallsIsAskedForAgainAndShows");
}

TEST(NudgePopupE2E, APageThatNeverLoadsGivesWayToTheNotification)
{
    if (std::getenv(CHILD_ENV))
        GTEST_SKIP();
    run_child("NudgePopupChild.APageThatNeverLoadsGivesWayToTheNotification");
}

}
