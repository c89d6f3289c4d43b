// Semantic versions: reading them and their precedence.

#include "host/updater/text.h"
#include "host/updater/updater.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace host::updater {

using detail::split;

namespace {

// An empty part is no identifier, which is how "1.0.0-a..b" gets refused.
bool is_identifier(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        // The cast is needed because isalnum() is undefined for negative values, which a plain
        // char may hold for non-ASCII bytes.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    });
}

bool is_digits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> number(std::string_view s)
{
    // Semantic versions forbid leading zeros in numeric parts.
    if (!is_digits(s) || (s.size() > 1 && s.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    // A number too large for 64 bits sets ec, so the version is refused and does not wrap.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

}

std::optional<Version> parse_version(std::string_view text)
{
    // Build metadata is cut off first because it may contain a '-'. In "1.2.3+a-b" the dash would
    // otherwise be taken for the start of a pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto part : split(text.substr(plus + 1), '.')) {
            if (!is_identifier(part))
                return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    Version version;
    // Only the first dash separates; later ones belong to the identifiers, so "1.0.0-rc-1" has the
    // single identifier "rc-1".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            // Numeric identifiers may be of any size, but without leading zeros.
            const bool valid = is_identifier(part) && (!is_digits(part) || part.size() == 1 || part.front() != '0');
            if (!valid)
                return std::nullopt;
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    // "1.2" stops here with two parts, while "v1.2.3" has three and fails in number("v1").
    if (core.size() != 3)
        return std::nullopt;
    const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

int compare(const Version& a, const Version& b)
{
    // Comparing avoids subtraction, which would wrap around on these unsigned values.
    auto three_way = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = three_way(a.major, b.major))
        return c;
    if (int c = three_way(a.minor, b.minor))
        return c;
    if (int c = three_way(a.patch, b.patch))
        return c;
    // A pre-release comes before the release it leads up to.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? 1 : -1;
    // Only the identifiers both sides have are compared in turn; the first difference decides.
    const auto n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& x = a.pre_release[i];
        const auto& y = b.pre_release[i];
        // Numeric identifiers stay text because they may exceed 64 bits. "9" against "10" gives
        // lengths 1 and 2, so "9" ranks lower, where a plain text comparison would say the
        // opposite.
        const bool x_num = is_digits(x), y_num = is_digits(y);
        if (x_num && y_num) {
            // Digits only: the longer number is the larger one (no leading zeros).
            if (int c = three_way(x.size(), y.size()))
                return c;
            if (int c = x.compare(y))
                return c < 0 ? -1 : 1;
        } else if (x_num != y_num) {
            return x_num ? -1 : 1; // numeric identifiers rank below alphanumeric ones
        } else if (int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    // With all shared identifiers equal, the longer list ranks higher: "alpha" comes before
    // "alpha.1".
    return three_way(a.pre_release.size(), b.pre_release.size());
}

}
