#include "commands/idle_detector.h"

#include "platform/platform.h"
#include "session/app_classifier.h"

#include <limits>

namespace commands::idle_detector {

namespace {

constexpr std::uint64_t NANOS_PER_SECOND = 1'000'000'000;

// Digits with an optional leading "+", at least one digit, within 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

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
        if (const auto nanos = parse_unsigned(::session::app_classifier::trim(field)))
            return *nanos / NANOS_PER_SECOND;
    }
    return 0;
}

}
