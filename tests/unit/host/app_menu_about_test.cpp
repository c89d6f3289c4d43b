// The application menu's "about" entry and the app's icon on its other windows.

#include "app_harness.h"
#include "config/config.h"
#include "updates/changelog.h"

#include <gtest/gtest.h>

#include <mutex>

using tallomer::testing::AppHarness;
using tallomer::testing::HarnessOptions;

namespace {

// Two by two pixels at four bytes each make the 16 bytes. The round brackets matter: they ask for
// 16 copies of one value, where braces would make a list of two.
const host::Image ICON { 2, 2, std::vector<std::uint8_t>(16, 0x5a) };

HarnessOptions with_icon()
{
    HarnessOptions options;
    options.site_origin = "http://127.0.0.1:4555";
    options.window_icon = ICON;
    return options;
}

TEST(AppMenuAbout, AboutShowsTheProductsNameVersionAddressAndIconWithoutReachingTheListeners)
{
    AppHarness harness(with_icon());
    std::mutex mutex;
    std::vector<std::string> heard;
    // The listener runs on the app's thread, so the list it fills is guarded by the mutex here and
    // at the final comparison.
    harness.app->add_menu_listener([&](const host::AppHandle&, const std::string& id) {
        std::lock_guard lock(mutex);
        heard.push_back(id);
    });
    harness.start();
    const auto menu = harness.app->default_app_menu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->front().children.front().id, "about");

    harness.fake->click_app_menu("about");
    // The second click shows that the listener works at all; without it, an empty list would prove
    // nothing about "about".
    harness.fake->click_app_menu("update-logs");
    harness.fake->wait_idle();

    const auto shown = harness.fake->abouts_shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].name, "Tallomer");
    EXPECT_EQ(shown[0].version, config::build().identity.version);
    // Needed beside the comparison above, which would also hold if both versions were empty.
    EXPECT_FALSE(shown[0].version.empty());
    // The address comes from the site origin set in with_icon(), not from a fixed text.
    EXPECT_EQ(shown[0].website, "http://127.0.0.1:4555");
    EXPECT_EQ(shown[0].icon, ICON);
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, std::vector<std::string> { "update-logs" });
}

TEST(AppMenuAbout, WindowsTheAppOpensCarryItsIcon)
{
    AppHarness harness(with_icon());
    harness.start();
    ASSERT_TRUE(updates::open_changelog(harness.app));
    const auto changelog = harness.fake->window_state("changelog");
    ASSERT_TRUE(changelog);
    // The window's icon is optional, so comparing it with a filled optional also fails when the
    // window has none.
    EXPECT_EQ(changelog->icon, std::optional<host::Image>(ICON));
    EXPECT_EQ(harness.fake->window_state("main")->icon, std::optional<host::Image>(ICON));
}

}
