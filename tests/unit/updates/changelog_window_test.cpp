// The release-history window: one at a time, with its view script and size.

#include "app/dispatcher.h"
#include "app_harness.h"
#include "updates/changelog.h"

#include <gtest/gtest.h>

#include <algorithm>

using host::Json;
using tallomer::testing::AppHarness;

namespace {

// Counts duplicates too, which is what tells a reused window from a second one.
long count_of(const std::vector<std::string>& labels, const std::string& label)
{
    return std::count(labels.begin(), labels.end(), label);
}

// Calls the command twice and checks that the second call shows and focuses the existing window.
TEST(ChangelogWindow, OpenedTwiceShowsOneWindowWithTheReleaseHistoryView)
{
    AppHarness harness;
    harness.app->set_command_handler(app::dispatch);
    harness.start();

    EXPECT_EQ(harness.invoke("open_changelog"), host::Reply(Json(nullptr)));
    auto state = harness.fake->window_state("changelog");
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->config.url, "index.html");
    // The page is the plain index.html, so this global is what marks the view to show.
    EXPECT_EQ(state->config.init_script, std::optional<std::string>("window.__HOURLOOMS_VIEW__='changelog';"));
    EXPECT_EQ(state->config.title, "Tallomer \u2014 Update Logs");
    EXPECT_EQ(state->config.width, 520);
    EXPECT_EQ(state->config.height, 640);
    EXPECT_EQ(state->config.min_width, std::optional<double>(420));
    EXPECT_EQ(state->config.min_height, std::optional<double>(480));

    // Hidden by the user's window manager; the second call brings it back.
    ASSERT_TRUE(harness.app->window("changelog")->hide());
    EXPECT_EQ(harness.invoke("open_changelog"), host::Reply(Json(nullptr)));
    EXPECT_EQ(count_of(harness.fake->window_labels(), "changelog"), 1);
    // Read again, as the earlier state is a copy from before the window was hidden.
    state = harness.fake->window_state("changelog");
    EXPECT_TRUE(state->visible);
    EXPECT_TRUE(state->focused);
}

// Calls open_changelog directly, so no command handler is set.
TEST(ChangelogWindow, ClosedWindowIsMadeAgain)
{
    AppHarness harness;
    harness.start();
    ASSERT_TRUE(updates::open_changelog(harness.app));
    harness.fake->deliver_window_event("changelog", host::WindowEventKind::CloseRequested);
    // Lets the close request run to its end; the lookup after it must give null before the window
    // is opened again.
    harness.fake->wait_idle();
    ASSERT_EQ(harness.app->window("changelog"), nullptr);

    ASSERT_TRUE(updates::open_changelog(harness.app));
    // The fake's list still has the closed window's label, so two means one closed and one open.
    EXPECT_EQ(count_of(harness.fake->window_labels(), "changelog"), 2);
    EXPECT_NE(harness.app->window("changelog"), nullptr);
}

}
