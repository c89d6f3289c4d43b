#include "sync/api_request.h"

#include "auth/account.h"
#include "net/url.h"
#include "platform/platform.h"
#include "runtime/text.h"

#include <algorithm>
#include <cctype>

namespace activity_sync {

namespace {

// Decodes the code point at `i` of well-formed UTF-8 and moves `i` past it.
char32_t next_code_point(std::string_view s, std::size_t& i)
{
    const auto cp = runtime::text::decode(s, i);
    i += cp.length;
    return cp.value;
}

// Control characters (C0, DEL, C1) and Unicode white space.
bool control_or_space(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || runtime::text::is_white_space(cp);
}

bool contains_ignoring_case(std::string_view text, std::string_view needle)
{
    auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
        [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
    return it != text.end();
}

bool token_char(unsigned char c)
{
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}

std::unique_ptr<net::HttpClient> client()
{
    net::ClientOptions options;
    options.timeout = CLIENT_TIMEOUT;
    // The release feed may sit behind a redirect (its files are signed). Only a
    // plain GET follows one: the client never follows for a request that
    // carries a credential or a body.
    options.max_redirects = 5;
    auto built = net::CurlClient::create(options);
    if (built)
        return std::move(*built);
    return std::move(*net::CurlClient::create(net::ClientOptions {}));
}

bool api_path_allowed(std::string_view path)
{
    if (path.empty() || path.front() != '/' || path.starts_with("//"))
        return false;
    if (path.find("://") != std::string_view::npos || path.find('\\') != std::string_view::npos
        || path.find("..") != std::string_view::npos)
        return false;
    if (!runtime::text::is_valid_utf8(path))
        return false;
    for (std::size_t i = 0; i < path.size();) {
        if (control_or_space(next_code_point(path, i)))
            return false;
    }
    // Encoded forms that a server may decode into a dot segment or a backslash
    // separator. An encoded "/" stays: it is how an identifier holding "/"
    // travels as one segment, and without dots it cannot climb.
    auto before_query = path.substr(0, path.find('?'));
    for (std::string_view encoded : { "%2e", "%5c" }) {
        if (contains_ignoring_case(before_query, encoded))
            return false;
    }
    return true;
}

std::optional<std::string> http_method(std::string_view method)
{
    // Full Unicode upper-casing can only turn a handful of non-ASCII letters into
    // ASCII (dotless i, long s and the Latin ligatures); every other non-ASCII
    // character stays non-ASCII and so is no token character either way.
    if (!runtime::text::is_valid_utf8(method))
        return std::nullopt;
    std::string upper;
    for (std::size_t i = 0; i < method.size();) {
        const auto c = static_cast<unsigned char>(method[i]);
        if (c < 0x80) {
            upper += static_cast<char>(std::toupper(c));
            ++i;
            continue;
        }
        switch (next_code_point(method, i)) {
        case 0x0131:
            upper += "I";
            break;
        case 0x017F:
            upper += "S";
            break;
        case 0xFB00:
            upper += "FF";
            break;
        case 0xFB01:
            upper += "FI";
            break;
        case 0xFB02:
            upper += "FL";
            break;
        case 0xFB03:
            upper += "FFI";
            break;
        case 0xFB04:
            upper += "FFL";
            break;
        case 0xFB05:
        case 0xFB06:
            upper += "ST";
            break;
        default:
            return std::nullopt;
        }
    }
    if (upper.empty() || !std::all_of(upper.begin(), upper.end(), [](unsigned char c) { return token_char(c); }))
        return std::nullopt;
    return upper;
}

std::expected<nlohmann::json, std::string> api_request(platform::Keychain& keychain, net::HttpClient& http,
    const std::string& api_base, std::string_view method, std::string_view path,
    const std::optional<nlohmann::json>& body)
{
    if (!api_path_allowed(path))
        return std::unexpected(NOT_AN_API_PATH);
    auto verb = http_method(method);
    if (!verb)
        return std::unexpected(UNKNOWN_METHOD);

    const std::string url = api_base + std::string(path);
    if (!net::parse_url(url))
        return std::unexpected(UNREACHABLE);
    if (!net::lies_under(api_base, url))
        return std::unexpected(NOT_AN_API_PATH);

    net::Request request;
    request.method = *verb;
    request.url = url;
    request.headers.push_back({ "Accept", "application/json" });
    if (auto stored = auth::token(keychain))
        request.headers.push_back({ "Authorization", "Bearer " + *stored, true });
    if (body && !body->is_null()) {
        request.headers.push_back({ "Content-Type", "application/json" });
        request.body = body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    auto reply = http.send(request);
    if (!reply)
        return std::unexpected(UNREACHABLE);
    nlohmann::json answer;
    answer["status"] = reply->status;
    answer["body"] = reply->body_error ? std::string() : runtime::text::utf8_lossy(reply->body);
    return answer;
}

host::Reply api_request(const host::AppHandle& app, const std::string& method, const std::string& path,
    const std::optional<host::Json>& body)
{
    auto keychain = app->platform().keychain;
    if (!keychain)
        return std::unexpected("no keychain is available");
    auto http = auth::client();
    return api_request(*keychain, *http, app->settings().build.api_base, method, path, body);
}

}
