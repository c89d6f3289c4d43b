#pragma once
// The desktop as the figures run drives it: client windows found by title,
// minimised, restored and focused through the window manager, and the pointer
// moved as a user's would.

#include <string>

namespace tallomer::bench {

// Iconifies (true) or restores (false) a client window through the window manager.
bool set_minimised(const std::string& title, bool minimised);

// Gives the client window titled `title` the focus through the window manager, as a click on it would.
bool activate(const std::string& title);

// A nudge of the pointer through XTest, which the X server counts as input: a
// user at work, so the idle watchdog leaves the timer running.
void nudge_pointer();

bool window_viewable(const std::string& title);

}
