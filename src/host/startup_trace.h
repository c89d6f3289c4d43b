#pragma once
// Steps of the start-up in the debug log ("startup" target), each with the wall
// time in ms since the epoch, so that they line up with a page's own timeline
// and with the time the process was started.

#include <string_view>

namespace host {

void startup_mark(std::string_view step);

}
