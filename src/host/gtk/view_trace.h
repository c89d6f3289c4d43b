#pragma once
// A line per web-view event on standard error when TALLOMER_VIEW_TRACE is set,
// with the ms since the process began and the app's web processes of that
// moment: the record to read when a window's page never came.

#include <string_view>

namespace host::gtk {

bool view_trace_on();
void view_trace(std::string_view label, std::string_view event);

}
