/*
 * Decides which addresses the host may reach or open: the content policy for pages, and the URLs
 * handed to the browser. Both loosen only in a development build whose site origin is loopback.
 */
#include "host/settings.h"

#include <cctype>

namespace host {

bool is_loopback_http(std::string_view origin)
{
    for (std::string_view prefix : { "http://127.0.0.1", "http://localhost", "http://[::1]" }) {
        if (origin.starts_with(prefix)) {
            auto rest = origin.substr(prefix.size());
            if (rest.empty() || rest.front() == ':' || rest.front() == '/')
                return true;
        }
    }
    return false;
}

std::string origin_of(std::string_view url)
{
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos)
        return std::string(url);
    auto path = url.find_first_of("/?#", scheme_end + 3);
    return std::string(url.substr(0, path));
}

std::string served_policy(const Settings& settings)
{
    std::string policy = settings.security.release_policy;
    if (settings.build.dev_build && is_loopback_http(settings.build.site_origin)) {
        // connect-src is the last directive: the live socket of the local fake service.
        policy += " " + origin_of(settings.build.ws_base);
    }
    return policy;
}

bool shell_may_open(const Settings& settings, std::string_view url)
{
    auto valid_after = [](std::string_view rest) {
        if (rest.size() < 2)
            return false;
        char c = rest.front();
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    if (url.starts_with("https://"))
        return valid_after(url.substr(8));
    const auto& origin = settings.build.site_origin;
    if (settings.build.dev_build && is_loopback_http(origin)) {
        // The equality test comes first, so the index is always inside `url`.
        if (url == origin || (url.starts_with(origin) && (url[origin.size()] == '/' || url[origin.size()] == '?')))
            return true;
    }
    return false;
}

}
