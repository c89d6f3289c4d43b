/*
 * Scans the listing line by line without copying it and returns the first idle time that parses,
 * cut down to whole seconds.
 */
#include "platform/hid_idle.h"

#include "runtime/parse.h"
#include "runtime/text.h"

namespace platform {

namespace {

constexpr std::uint64_t NANOS_PER_SECOND = 1'000'000'000;

}

std::uint64_t parse_hid_idle_seconds(std::string_view output)
{
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        // The last line may lack a newline; emptying the view then ends the loop.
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
        // "2500000000" gives 2. Text that does not parse lets the search go on to later lines.
        if (const auto nanos = runtime::parse_unsigned(runtime::text::trim(field)))
            return *nanos / NANOS_PER_SECOND;
    }
    return 0;
}

}
