/*
 * Encodes text for use in addresses and forms, and takes addresses apart with libcurl's URL
 * parser. parse_url returns normalised parts, with lower-case scheme and host and the port filled
 * in, so that lies_under can compare two addresses part by part with plain string equality. The
 * encoders work byte by byte and share percent for what may not stay as it is.
 */
#include "net/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

namespace net {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";

// Writes the high half of the byte first: '/' is 0x2F and becomes "%2F".
void percent(std::string& out, unsigned char c)
{
    out += '%';
    out += HEX[c >> 4];
    out += HEX[c & 0xF];
}

bool unreserved(unsigned char c)
{
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStringDeleter {
    void operator()(char* s) const { curl_free(s); }
};

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}

std::string encode_path_segment(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Dots are unreserved and stay in "a.b", but a segment of ".." becomes "%2E%2E".
    const bool dots_only = text == "." || text == "..";
    for (unsigned char c : text) {
        if (unreserved(c) && !(dots_only && c == '.'))
            out += static_cast<char>(c);
        else
            percent(out, c);
    }
    return out;
}

// The pair "a b" and "c&d" becomes "a+b=c%26d". Order and repeated keys are kept.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    auto encode = [](std::string& out, std::string_view text) {
        for (unsigned char c : text) {
            if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
                out += static_cast<char>(c);
            else if (c == ' ')
                out += '+';
            else
                percent(out, c);
        }
    };
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty())
            out += '&';
        encode(out, key);
        out += '=';
        encode(out, value);
    }
    return out;
}

std::expected<UrlParts, std::string> parse_url(const std::string& url)
{
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle)
        return std::unexpected("out of memory");
    // With no flags set, curl does not guess a missing scheme, so "example/x" is refused as not
    // absolute.
    if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK)
        return std::unexpected(curl_url_strerror(rc));

    // curl allocates each part it returns; the owner frees it once the text has been copied. A
    // part that is absent gives none.
    auto part = [&](CURLUPart which, unsigned flags = 0) -> std::optional<std::string> {
        char* raw = nullptr;
        if (curl_url_get(handle.get(), which, &raw, flags) != CURLUE_OK || !raw)
            return std::nullopt;
        std::unique_ptr<char, CurlStringDeleter> owned(raw);
        return std::string(raw);
    };

    UrlParts parts;
    parts.scheme = lower(part(CURLUPART_SCHEME).value_or(""));
    if (parts.scheme != "http" && parts.scheme != "https")
        return std::unexpected("not an http address");
    parts.host = lower(part(CURLUPART_HOST).value_or(""));
    if (parts.host.empty())
        return std::unexpected("no host");
    // Filling in the default makes an https address without a port equal to one that names 443.
    parts.port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
    parts.path = part(CURLUPART_PATH).value_or("/");
    parts.has_credentials = part(CURLUPART_USER).has_value() || part(CURLUPART_PASSWORD).has_value();
    return parts;
}

bool lies_under(const std::string& base, const std::string& url)
{
    auto b = parse_url(base);
    auto u = parse_url(url);
    if (!b || !u || u->has_credentials)
        return false;
    if (b->scheme != u->scheme || b->host != u->host || b->port != u->port)
        return false;
    // The closing slash stops a match in the middle of a segment: under "/api", "/api/x" passes
    // and "/apix" does not.
    std::string prefix = b->path;
    if (!prefix.ends_with('/'))
        prefix += '/';
    return u->path.starts_with(prefix);
}

}
