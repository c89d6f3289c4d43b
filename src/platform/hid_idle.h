#pragma once
// The HID idle time as the macOS registry listing prints it, for an idle-time
// facility that reads it there.

#include <cstdint>
#include <string_view>

namespace platform {

// The HID idle time of an "ioreg -c IOHIDSystem -d 4" listing in whole seconds:
// the first line holding "HIDIdleTime" whose text between its first and second
// "=" is a plain unsigned count of nanoseconds; 0 when no line gives one.
std::uint64_t parse_hid_idle_seconds(std::string_view ioreg_output);

}
