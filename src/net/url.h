#pragma once
// Building service addresses safely.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

// Percent-encodes `text` so that it stays exactly one path segment: everything
// but letters, digits and "-._~" is encoded, and a segment that would read as
// "." or ".." has its dots encoded too.
std::string encode_path_segment(std::string_view text);

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space
// becomes "+", every other byte is percent-encoded; pairs joined with "&".
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

// The parts of an absolute http(s) address that decide where a request goes.
struct UrlParts {
    std::string scheme; // lower case
    std::string host; // lower case
    std::string port; // explicit or the scheme's default
    std::string path; // as parsed, dot segments resolved
    bool has_credentials { false };
};

std::expected<UrlParts, std::string> parse_url(const std::string& url);

// True when `url` goes to the same scheme, host and port as `base` and its
// path lies strictly below the base's path (base "/api": "/api/..." only).
bool lies_under(const std::string& base, const std::string& url);

}
