#pragma once
// What the app's page shows, as the page itself reports it: the screen (the
// sign-in form, the signed-in screen at rest, a running timer), the clock
// design that is live, whether the page has the focus and whether it is
// visible. A figure counts only for a state the page has said it is in.

#include "fake_service.h"

#include <chrono>
#include <optional>
#include <string>

namespace tallomer::bench {

struct Screen {
    std::string name; // "sign-in", "idle", "tracking" or "unknown"
    std::string face; // the live clock design's id; empty without one
    bool focused { false };
    bool visible { false };
};

// The state a figure is for.
struct Expected {
    std::string screen;
    std::optional<std::string> face;
    bool focused { true };
    bool visible { true };
};

// Added to the app's page script: reports the screen once it shows `expected`'s
// screen (and clock design) after the load, or what it shows after 40 s, and
// again on each change of focus or visibility (events only, so it adds nothing
// to a measured window).
std::string screen_probe(const Expected& expected);

// "sign-in, Digital live, focused, visible".
std::string describe(const Screen& screen);

// The page's latest report, or none yet.
std::optional<Screen> latest_screen(const tallomer::testing::FakeService& fake);

// Waits up to `timeout` for the page to report `expected`. Empty when it did;
// else why not, with what the page showed last.
std::string wait_for_screen(
    const tallomer::testing::FakeService& fake, const Expected& expected, std::chrono::seconds timeout);

}
