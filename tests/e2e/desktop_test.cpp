// The real binary under a window manager (openbox, no compositor), driven by
// keys from the display as a user presses them: the application menu's
// "About" entry, the release-history window's icon, and "Hide" on a desktop
// without a tray host.

#include "app_process.h"
#include "fake_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Last: it brings in Xlib, whose macros (None, Bool) clash with GoogleTest's names.
#include "x_client.h"

using namespace std::chrono_literals;
using tallomer::testing::AppProcess;
using tallomer::testing::FakeService;
using tallomer::testing::TempDir;

namespace {

// The test's own X client: finds the app's windows and types on the keyboard.
class Screen : public tallomer::testing::XClient {
public:
    // The managed windows, bottom to top.
    std::vector<Window> clients() { return window_list("_NET_CLIENT_LIST"); }

    std::string title(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display(), window, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type,
                &format, &count, &after, &data)
                == Success
            && data) {
            text.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return text;
    }

    // The managed window with `title`, waited for up to `within`.
    std::optional<Window> wait_for(const std::string& wanted, std::chrono::milliseconds within)
    {
        const auto deadline = std::chrono::steady_clock::now() + within;
        do {
            for (Window window : clients())
                if (title(window) == wanted)
                    return window;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    // The icon images the window carries, each its width, height and pixels.
    std::vector<unsigned long> icon(Window window) { return cardinals(window, "_NET_WM_ICON", XA_CARDINAL); }

    // ICCCM state: 1 normal, 3 iconic; 0 when the window has none (withdrawn).
    long wm_state(Window window)
    {
        const auto state = cardinals(window, "WM_STATE", atom("WM_STATE"));
        return state.empty() ? 0 : static_cast<long>(state.front());
    }

    template<typename Pred> bool until(Pred pred, std::chrono::milliseconds within)
    {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // Asks the window manager to activate `window` and waits until it is the active one.
    bool activate(Window window)
    {
        request_activation(window);
        return until(
            [&] {
                Window focus = 0;
                int revert = 0;
                XGetInputFocus(display(), &focus, &revert);
                return listed("_NET_ACTIVE_WINDOW", window) && focus != None;
            },
            10s);
    }

    // Presses and releases `key` with the modifier keys held.
    void press(KeySym key, const std::vector<KeySym>& modifiers = {})
    {
        for (KeySym modifier : modifiers)
            XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), modifier), True, CurrentTime);
        XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), key), True, CurrentTime);
        XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), key), False, CurrentTime);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
            XTestFakeKeyEvent(display(), XKeysymToKeycode(display(), *it), False, CurrentTime);
        XSync(display(), False);
    }
};

std::filesystem::path artifact(const std::string& name)
{
    return std::filesystem::path(TALLOMER_ARTIFACTS) / "e2e" / name;
}

class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(screen.ok());
        if (!screen.managed())
            GTEST_SKIP() << "needs a window manager";
        auto started = FakeService::start();
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        std::ofstream(home.path() / "probe.js") << "";
        app = std::make_unique<AppProcess>(
            TALLOMER_BINARY, tallomer::testing::app_environment(*fake, home.path()), home.path() / "stderr.txt");
        const auto found = screen.wait_for("Tallomer", 60s);
        ASSERT_TRUE(found) << "the main window never appeared\n" << log();
        main = *found;
        ASSERT_TRUE(screen.activate(main)) << "the main window never took the focus";
    }

    void TearDown() override
    {
        if (app && app->running()) {
            app->signal(SIGTERM);
            EXPECT_TRUE(app->wait(30s)) << log();
        }
    }

    std::string log()
    {
        std::ifstream in(home.path() / "stderr.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Opens the application menu with F10 and chooses its entry `index` (0: the first).
    void choose_app_menu_entry(int index)
    {
        screen.press(XK_F10);
        for (int i = 0; i <= index; ++i)
            screen.press(XK_Down);
        screen.press(XK_Return);
    }

    Screen screen;
    TempDir home { "tallomer-desktop-e2e-" };
    std::unique_ptr<FakeService> fake;
    std::unique_ptr<AppProcess> app;
    Window main { 0 };
};

TEST_F(Desktop, AboutInTheApplicationMenuShowsTheAboutDialogWithTheAppsIcon)
{
    choose_app_menu_entry(0);
    const auto about = screen.wait_for("About Tallomer", 20s);
    (void)tallomer::testing::screenshot(artifact("about-dialog.png"));
    ASSERT_TRUE(about) << "no about dialog\n" << log();
    const auto app_icon = screen.icon(main);
    ASSERT_FALSE(app_icon.empty());
    EXPECT_TRUE(screen.until([&] { return screen.icon(*about) == app_icon; }, 10s))
        << "the about dialog does not carry the app's icon";

    // Chosen again while it is open: still one dialog.
    ASSERT_TRUE(screen.activate(main));
    choose_app_menu_entry(0);
    ASSERT_TRUE(screen.activate(*about));
    int dialogs = 0;
    for (Window window : screen.clients())
        dialogs += screen.title(window) == "About Tallomer";
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(app->running());
}

TEST_F(Desktop, ReleaseHistoryWindowCarriesTheAppsIcon)
{
    const auto app_icon = screen.icon(main);
    ASSERT_FALSE(app_icon.empty());
    choose_app_menu_entry(1);
    const auto history = screen.wait_for("Tallomer \u2014 Update Logs", 30s);
    ASSERT_TRUE(history) << "the release-history window never appeared\n" << log();
    EXPECT_TRUE(screen.until([&] { return screen.icon(*history) == app_icon; }, 10s))
        << "the release-history window shows another icon than the app's";
    (void)tallomer::testing::screenshot(artifact("release-history-icon.png"));
}

TEST_F(Desktop, HideWithoutATrayHostMinimisesTheWindowAndKeepsItInTheWindowList)
{
    ASSERT_EQ(screen.wm_state(main), NormalState);
    screen.press(XK_h, { XK_Control_L });
    EXPECT_TRUE(screen.until([&] { return screen.wm_state(main) != NormalState; }, 20s)) << log();
    EXPECT_EQ(screen.wm_state(main), IconicState) << "hidden away with no tray to bring it back from";
    const auto clients = screen.clients();
    EXPECT_NE(std::find(clients.begin(), clients.end(), main), clients.end()) << "gone from the window list";

    // The window list brings it back.
    ASSERT_TRUE(screen.activate(main));
    EXPECT_TRUE(screen.until([&] { return screen.wm_state(main) == NormalState; }, 20s));
}

}
