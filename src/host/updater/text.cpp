/*
 * Cuts and trims text without copying: the views returned point into the caller's buffer, which
 * must outlive them.
 */
#include "host/updater/text.h"

namespace host::updater::detail {

std::vector<std::string_view> split(std::string_view text, char at)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto end = text.find(at);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return parts;
        // Skips the separator too; "a," at ',' thus yields "a" and an empty part.
        text.remove_prefix(end + 1);
    }
}

std::string_view trim(std::string_view s)
{
    constexpr std::string_view space = " \t\r\n";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

}
