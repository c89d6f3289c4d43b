// The e2e tests find the app's windows by title; an unmapped window of the same
// title (the tray icon's, when no tray hosts it) must not hide a shown one,
// wherever the two lie in the stacking order.

#include "app_process.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;

namespace {

TEST(FindWindow, AShownWindowIsFoundBesideAnUnmappedOneOfTheSameTitle)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X display";
    const Window root = DefaultRootWindow(display);
    auto titled = [&](int width, int height) {
        const Window window = XCreateSimpleWindow(display, root, 10, 10, width, height, 0, 0, 0);
        XStoreName(display, window, "Twin title");
        return window;
    };
    // Made first, so it lies below the shown one: a search by name meets it first.
    const Window hidden = titled(16, 16);
    const Window shown = titled(200, 120);
    XMapWindow(display, shown);
    XFlush(display);

    const auto found = tallomer::testing::find_window("Twin title", 10s);
    ASSERT_TRUE(found) << "the shown window was not found";
    EXPECT_EQ(found->id, shown);
    EXPECT_EQ(found->width, 200);
    EXPECT_EQ(found->height, 120);

    XDestroyWindow(display, shown);
    XDestroyWindow(display, hidden);
    XCloseDisplay(display);
}

}
