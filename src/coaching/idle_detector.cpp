/*
 * Converts the platform's idle milliseconds to whole seconds, handing a missing source or failed
 * query back as error text; the app overload only supplies the platform.
 */
#include "coaching/idle_detector.h"

#include "platform/platform.h"

namespace coaching::idle_detector {

std::expected<std::uint64_t, std::string> idle_seconds(platform::Platform& platform)
{
    if (!platform.idle_time)
        return std::unexpected(std::string("idle time unavailable: no idle-time source"));
    auto millis = platform.idle_time->idle_milliseconds();
    if (!millis)
        return std::unexpected("idle time unavailable: " + millis.error());
    // Integer division: 1999 ms gives 1.
    return *millis / 1000;
}

std::expected<std::uint64_t, std::string> idle_seconds(const host::AppHandle& app)
{
    return idle_seconds(app->platform());
}

}
