// The tray menu on the real GTK backend with the embedded web interface,
// signed out: its "Start timer" entry, chosen as a panel chooses it, brings
// the hidden window back on the sign-in screen. GTK runs once per process, so
// the app lives in a child run of this same test program.

#include "app_process.h"
#include "gtk_child_app.h"
#include "host/gtk/gtk_tray.h"
#include "tray/tray.h"

#include <gtest/gtest.h>
#include <libayatana-appindicator/app-indicator.h>

#include <fstream>

using namespace std::chrono_literals;
using tallomer::testing::eventually;

namespace {

constexpr const char* CHILD_ENV = "TALLOMER_TRAY_MENU_CHILD";

// Activates the tray menu's entry labelled `text` on the UI thread; false when there is none.
bool choose_tray_entry(const host::AppHandle& app, const std::string& text)
{
    auto* tray = dynamic_cast<host::gtk::GtkTray*>(app->tray(tray::TRAY_ID).get());
    if (!tray)
        return false;
    std::promise<bool> chosen;
    app->post([&] {
        bool found = false;
        GList* items = gtk_container_get_children(GTK_CONTAINER(app_indicator_get_menu(tray->indicator())));
        for (GList* it = items; it && !found; it = it->next) {
            if (!GTK_IS_MENU_ITEM(it->data))
                continue;
            const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(it->data));
            if (label && text == label) {
                gtk_menu_item_activate(GTK_MENU_ITEM(it->data));
                found = true;
            }
        }
        g_list_free(items);
        chosen.set_value(found);
    });
    return chosen.get_future().get();
}

TEST(TrayMenuChild, StartTimerWhileSignedOutShowsTheWindow)
{
    if (!std::getenv(CHILD_ENV))
        GTEST_SKIP() << "runs as the child of TrayMenuE2E";
    tallomer::testing::GtkChildApp child([](const host::AppHandle& app) -> host::Status {
        if (!tray::attach_tray(app))
            return std::unexpected(std::string("no tray"));
        return {};
    });
    ASSERT_TRUE(child.main_window(30s));
    auto main = child.app->window("main");
    // The page has come up on its sign-in screen.
    ASSERT_TRUE(eventually(
        [&] {
            auto shown = child.backend->evaluate("main", "return !!document.querySelector('input[type=email]');");
            return shown.wait_for(10s) == std::future_status::ready && shown.get().value_or("") == "true";
        },
        60s));
    ASSERT_TRUE(main->is_visible().value_or(false));
    ASSERT_TRUE(main->hide());
    ASSERT_TRUE(eventually([&] { return !main->is_visible().value_or(true); }, 10s));

    ASSERT_TRUE(choose_tray_entry(child.app, "Start timer"));
    EXPECT_TRUE(eventually([&] { return main->is_visible().value_or(false); }, 10s))
        << "nothing can start without the window, yet it stayed hidden";
    std::filesystem::create_directories(std::filesystem::path(TALLOMER_ARTIFACTS) / "e2e");
    (void)tallomer::testing::screenshot(
        std::filesystem::path(TALLOMER_ARTIFACTS) / "e2e" / "tray-start-timer-signed-out.png");
}

TEST(TrayMenuE2E, StartTimerWhileSignedOutShowsTheWindow)
{
    if (std::getenv(CHILD_ENV))
        GTEST_SKIP();
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    tallomer::testing::TempDir home("tallomer-tray-menu-");
    const auto log = home.path() / "child.txt";
    tallomer::testing::AppProcess child(
        "/proc/self/exe", { { CHILD_ENV, "1" }, { "GTEST_FILTER", "TrayMenuChild.*" }, { "GTEST_BRIEF", "0" } }, log);
    const auto status = child.wait(120s);
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(status) << "the child did not finish\n" << output;
    EXPECT_EQ(*status, 0) << output;
}

}
