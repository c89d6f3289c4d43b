/*
 * Writes a named start-up step with its wall-clock time to the debug log, and returns before
 * reading the clock when debug logging is off.
 */
#include "host/startup_trace.h"

#include "runtime/log.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace host {

void startup_mark(std::string_view step)
{
    if (!runtime::log::enabled(runtime::log::Level::Debug))
        return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const double ms = std::chrono::duration_cast<std::chrono::microseconds>(now).count() / 1000.0;
    char at[32];
    std::snprintf(at, sizeof at, " at %.1f", ms);
    runtime::log::debug("startup", std::string(step) + at);
}

}
