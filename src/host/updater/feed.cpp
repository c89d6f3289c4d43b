// The release feed: fetching it and reading the offered release.

#include "host/updater/updater.h"

#include "net/status.h"

namespace host::updater {

namespace {

// A missing key, a null and a value of another type all come back as nullopt, so "notes": null
// reads just like no notes at all.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

}

Result<std::optional<Release>> read_feed(std::string_view text, const Version& current, std::string_view platform)
{
    // The false argument turns parse exceptions off; broken text gives a discarded value instead,
    // which the next test catches.
    const auto feed = nlohmann::json::parse(text, nullptr, false);
    if (feed.is_discarded() || !feed.is_object())
        return std::unexpected("the release feed is not a JSON object");
    const auto version_text = optional_text(feed, "version");
    if (!version_text)
        return std::unexpected("the release feed names no version");
    const auto version = parse_version(*version_text);
    if (!version)
        return std::unexpected("the release feed's version \"" + *version_text + "\" is not a semantic version");
    // An equal or older version is a success without a release. This precedes the platform lookup,
    // so a feed offering 1.2.0 to a running 1.2.0 need not list this platform.
    if (compare(*version, current) <= 0)
        return std::optional<Release> {};

    const auto platforms = feed.find("platforms");
    if (platforms == feed.end() || !platforms->is_object() || !platforms->contains(platform))
        return std::unexpected("the release feed has no download for " + std::string(platform));
    // operator[] on a const object requires the key to exist, which the contains() test above has
    // established.
    const auto& entry = (*platforms)[std::string(platform)];
    const auto url = entry.is_object() ? optional_text(entry, "url") : std::nullopt;
    const auto signature = entry.is_object() ? optional_text(entry, "signature") : std::nullopt;
    if (!url || !signature)
        return std::unexpected("the release feed's " + std::string(platform) + " entry lacks its url or signature");
    return Release { *version_text, optional_text(feed, "notes"), optional_text(feed, "pub_date"), *url, *signature };
}

Result<std::optional<Release>> Updater::check_endpoint(const std::string& endpoint, const Version& current)
{
    if (!may_fetch(endpoint))
        return std::unexpected("the release feed " + endpoint + " is not an https address");
    auto http = client(m_options.feed_timeout);
    if (!http)
        return std::unexpected(http.error());
    auto reply = (*http)->send(net::Request { "GET", endpoint, { { "cache-control", "no-cache" } }, std::nullopt });
    if (!reply)
        return std::unexpected(reply.error());
    // 204 means no update. It must be handled before the 2xx test, which it would pass, leaving
    // read_feed() to report its empty body as bad JSON.
    if (reply->status == 204)
        return std::optional<Release> {};
    if (reply->status < 200 || reply->status > 299)
        return std::unexpected("the release feed answered " + net::status_text(reply->status));
    // A reply can have a good status and still a failed body, so this is checked before the body
    // is parsed.
    if (reply->body_error)
        return std::unexpected(*reply->body_error);
    return read_feed(reply->body, current, m_options.platform);
}

}
