// The nudge popup on a desktop without a compositor (Xvfb, openbox): it cannot
// be transparent there, so its window is cut to the card it draws, for
// drawing and for the pointer. GTK runs once per process, so the popup lives
// in a child run of this same test program.

#include "app_process.h"
#include "coaching/nudge_popup.h"
#include "gtk_child_app.h"
#include "host/gtk/window_shape.h"
#include "page_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

using namespace std::chrono_literals;
using tallomer::testing::eventually;

namespace {

constexpr const char* CHILD_ENV = "TALLOMER_NUDGE_SHAPE_CHILD";

bool inside(const cairo_region_t* region, int x, int y)
{
    return cairo_region_contains_point(region, x, y);
}

TEST(RoundedRegion, IsTheInsetRectangleWithItsCornersRounded)
{
    const host::RoundedInset card { 12, 16 };
    cairo_region_t* region = host::gtk::rounded_region(340, 116, card);
    cairo_rectangle_int_t extents;
    cairo_region_get_extents(region, &extents);
    EXPECT_EQ(extents.x, 12);
    EXPECT_EQ(extents.y, 12);
    EXPECT_EQ(extents.width, 316);
    EXPECT_EQ(extents.height, 92);
    struct Point {
        int x, y;
        bool in;
    };
    const Point points[] {
        { 170, 58, true }, // the middle
        { 0, 0, false }, // the window's corner, outside the card
        { 12, 12, false }, // the card's own corner, cut round
        { 327, 103, false }, // and the opposite one
        { 28, 12, true }, // the top edge where the arc has ended
        { 12, 58, true }, // the left edge halfway down
        { 20, 20, true }, // on the arc's inner side
        { 11, 58, false }, // the margin
    };
    for (const auto& p : points)
        EXPECT_EQ(inside(region, p.x, p.y), p.in) << p.x << "," << p.y;
    cairo_region_destroy(region);
}

// The X window id of the top-level window with `title` and this size.
std::optional<Window> x_window(const std::string& title, int width, int height)
{
    const std::string tree = tallomer::testing::run_command("xwininfo -root -tree 2>/dev/null");
    const std::regex line("(0x[0-9a-f]+) \"" + title + "\": \\([^)]*\\) +" + std::to_string(width) + "x"
        + std::to_string(height) + "\\+");
    std::smatch match;
    if (std::regex_search(tree, match, line))
        return static_cast<Window>(std::stoul(match[1].str(), nullptr, 16));
    return std::nullopt;
}

// The window's shape of `kind` as the X server holds it.
std::vector<XRectangle> shape_of(Display* display, Window window, int kind)
{
    int count = 0;
    int ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(display, window, kind, &count, &ordering);
    std::vector<XRectangle> out(rectangles, rectangles + (rectangles ? count : 0));
    if (rectangles)
        XFree(rectangles);
    return out;
}

bool covers(const std::vector<XRectangle>& shape, int x, int y)
{
    for (const auto& r : shape)
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
            return true;
    return false;
}

TEST(NudgeShapeChild, PopupIsCutToItsCardWithoutACompositor)
{
    if (!std::getenv(CHILD_ENV))
        GTEST_SKIP() << "runs as the child of NudgeShapeE2E";
    using namespace coaching::nudge_popup;
    tallomer::testing::GtkChildApp child;
    ASSERT_TRUE(child.main_window(30s));
    show(child.app);
    ASSERT_TRUE(eventually([] { return NUDGES.read()->phase == NudgePhase::Shown; }, 45s))
        << "the nudge page never reported ready; "
        << tallomer::testing::page_state(*child.backend, label_for(NUDGES.read()->generation)) << "; "
        << tallomer::testing::page_state(*child.backend, "main");
    const std::string label = label_for(NUDGES.read()->generation);

    std::optional<Window> popup;
    ASSERT_TRUE(eventually([&] { return (popup = x_window("Tallomer", int(WIDTH), int(HEIGHT))).has_value(); }, 10s));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::vector<XRectangle> bounding;
    std::vector<XRectangle> input;
    EXPECT_TRUE(eventually(
        [&] {
            bounding = shape_of(display, *popup, ShapeBounding);
            input = shape_of(display, *popup, ShapeInput);
            return bounding.size() > 1 && input.size() > 1;
        },
        10s))
        << "the popup is a plain rectangle";
    const int right = int(WIDTH) - 1;
    const int bottom = int(HEIGHT) - 1;
    for (const auto* shape : { &bounding, &input }) {
        EXPECT_TRUE(covers(*shape, int(WIDTH) / 2, int(HEIGHT) / 2));
        EXPECT_FALSE(covers(*shape, 0, 0));
        EXPECT_FALSE(covers(*shape, right, bottom));
        EXPECT_FALSE(covers(*shape, int(CARD.inset), int(CARD.inset))) << "the card's corner is round";
    }
    XCloseDisplay(display);
    std::filesystem::create_directories(std::filesystem::path(TALLOMER_ARTIFACTS) / "e2e");
    (void)tallomer::testing::screenshot(
        std::filesystem::path(TALLOMER_ARTIFACTS) / "e2e" / "nudge-without-compositor.png");

    child.clock.advance(LIFETIME);
    EXPECT_TRUE(eventually([&] { return child.app->window(label) == nullptr; }, 10s));
}

TEST(NudgeShapeE2E, PopupIsCutToItsCardWithoutACompositor)
{
    if (std::getenv(CHILD_ENV))
        GTEST_SKIP();
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    tallomer::testing::TempDir home("tallomer-nudge-shape-");
    const auto log = home.path() / "child.txt";
    tallomer::testing::AppProcess child(
        "/proc/self/exe", { { CHILD_ENV, "1" }, { "GTEST_FILTER", "NudgeShapeChild.*" }, { "GTEST_BRIEF", "0" } }, log);
    const auto status = child.wait(120s);
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(status) << "the child did not finish\n" << output;
    EXPECT_EQ(*status, 0) << output;
}

}
