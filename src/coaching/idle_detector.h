#pragma once
// How long the user has not touched keyboard or pointer, in whole seconds, for
// the idle watchdog. Blocking but short: one query to the display server.

#include "host/app.h"

#include <cstdint>
#include <expected>
#include <string>

namespace platform {
struct Platform;
}

namespace coaching::idle_detector {

// Whole seconds since the last user input (the fraction dropped), or why the
// time cannot be told ("idle time unavailable: ...").
std::expected<std::uint64_t, std::string> idle_seconds(platform::Platform& platform);
std::expected<std::uint64_t, std::string> idle_seconds(const host::AppHandle& app);

}
