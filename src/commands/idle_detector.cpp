#include "commands/idle_detector.h"

#include "runtime/parse.h"

#include "platform/platform.h"
#include "runtime/text.h"

#include <limits>

namespace commands::idle_detector {

namespace {

constexpr std::uint64_t NANOS_PER_SECOND = 1'000'000'000;

}

std::expected<std::uint64_t, std::string> idle_seconds(platform::Platform& platform)
{
    if (!platform.idle_time)
        return std::unexpected(std::string("idle time unavailable: no idle-time source"));
    auto millis = platform.idle_time->idle_milliseconds();
    if (!millis)
        return std::unexpected("idle time unavailable: " + millis.error());
    return *millis / 1000;
}

std::expected<std::uint64_t, std::string> idle_seconds(const host::AppHandle& app)
{
    return idle_seconds(app->platform());
}

std::uint64_t parse_hid_idle_seconds(std::string_view output)
{
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view {} : output.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.find("HIDIdleTime") == std::string_view::npos)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view field = line.substr(equals + 1);
        field = field.substr(0, field.find('='));
        if (const auto nanos = runtime::parse_unsigned(runtime::text::trim(field)))
            return *nanos / NANOS_PER_SECOND;
    }
    return 0;
}

}
