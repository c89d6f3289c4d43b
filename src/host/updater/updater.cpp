// The updater service: checks for a release, installs it, and answers the framework commands.

#include "host/updater/updater.h"

#include "host/app.h"
#include "net/status.h"

namespace host::updater {

namespace {

// An absent text becomes an explicit null, so the keys of the reply are the same for every
// release.
Json nullable(const std::optional<std::string>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

Result<std::uint32_t> read_rid(const Json& args)
{
    auto it = args.find("rid");
    // The unsigned test refuses -1, 1.5 and "1". The range test comes before the narrowing below,
    // where 4294967296 would otherwise turn into id 0.
    if (it == args.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX)
        return std::unexpected("invalid args `rid`: expected a resource id");
    return it->get<std::uint32_t>();
}

}

Options options_from(const host::Settings& settings)
{
    Options options;
    options.current_version = settings.identity.version;
    // A missing updater section is no error here: the key and endpoints stay empty, and check()
    // reports that when it is called.
    if (settings.plugins.is_object() && settings.plugins.contains("updater")) {
        const auto& updater = settings.plugins["updater"];
        if (updater.is_object()) {
            options.pubkey_base64 = updater.value("pubkey", "");
            if (auto endpoints = updater.find("endpoints"); endpoints != updater.end() && endpoints->is_array()) {
                for (const auto& endpoint : *endpoints) {
                    if (endpoint.is_string())
                        options.endpoints.push_back(endpoint.get<std::string>());
                }
            }
        }
    }
    // Plain http needs both a development build and a loopback address. Otherwise loopback_origin
    // stays unset and may_fetch() accepts https only.
    const auto releases_origin = host::origin_of(settings.build.releases_base);
    if (settings.build.dev_build && host::is_loopback_http(releases_origin))
        options.loopback_origin = releases_origin;
    return options;
}

Updater::Updater(Options options)
    : m_options(std::move(options))
{
}

bool Updater::serves(std::string_view name)
{
    // The whole updater prefix is claimed, so an unknown command under it still reaches call() and
    // gets the error at its end. A new command outside the prefix must be added here as well as in
    // call().
    return name.starts_with("plugin:updater|") || name == "plugin:resources|close";
}

std::shared_ptr<Updater> Updater::of(App& app)
{
    if (auto existing = app.try_state<Updater>())
        return existing;
    app.manage(std::make_shared<Updater>(options_from(app.settings())));
    // The instance is read back from the app, so that callers share the one it manages.
    return app.try_state<Updater>();
}

Reply Updater::call(std::string_view name, const Json& args)
{
    if (name == "plugin:updater|check")
        return check();
    if (name == "plugin:updater|download_and_install") {
        auto rid = read_rid(args);
        if (!rid)
            return std::unexpected(rid.error());
        if (auto done = download_and_install(*rid); !done)
            return std::unexpected(done.error());
        return Json(nullptr);
    }
    if (name == "plugin:resources|close") {
        auto rid = read_rid(args);
        if (!rid)
            return std::unexpected(rid.error());
        if (auto done = close(*rid); !done)
            return std::unexpected(done.error());
        return Json(nullptr);
    }
    return std::unexpected("Command " + std::string(name) + " is not supported by this host");
}

bool Updater::may_fetch(std::string_view url) const
{
    if (url.starts_with("https://"))
        return url.size() > 8;
    return m_options.loopback_origin && host::origin_of(url) == *m_options.loopback_origin;
}

Result<std::unique_ptr<net::HttpClient>> Updater::client(std::chrono::milliseconds timeout) const
{
    // A factory in the options takes the place of the Curl client entirely, and receives the same
    // timeout.
    if (m_options.make_client)
        return m_options.make_client(timeout);
    auto client = net::CurlClient::create(net::ClientOptions { timeout, std::nullopt, 0 });
    if (!client)
        return std::unexpected(client.error());
    return std::unique_ptr<net::HttpClient>(std::move(*client));
}

Result<Json> Updater::check()
{
    // The version, key and endpoint list are checked before any request goes out, so a bad
    // configuration is reported without network traffic.
    const auto current = parse_version(m_options.current_version);
    if (!current)
        return std::unexpected("the running version \"" + m_options.current_version + "\" is not a semantic version");
    // An offer that could never be installed is no offer.
    if (auto key = decode_configured_key(m_options.pubkey_base64); !key)
        return std::unexpected(key.error());
    if (m_options.endpoints.empty())
        return std::unexpected("no release feed is configured");

    std::string last_error;
    // Endpoints are tried in order, and only an error moves on to the next. The first usable
    // answer decides, even when it is "no update": if the first feed times out and the second
    // answers 204, the result is null and a third is not asked.
    for (const auto& endpoint : m_options.endpoints) {
        auto found = check_endpoint(endpoint, *current);
        if (!found) {
            last_error = found.error();
            continue;
        }
        if (!*found)
            return Json(nullptr);
        Release release = std::move(**found);
        std::uint32_t rid = 0;
        {
            // The lock covers just the id and the table; the feed requests above run without it.
            std::lock_guard lock(m_mutex);
            rid = m_next_rid++;
            // The table gets a copy because release is still read for the reply below. Each
            // successful check adds a new id, even for the same version, and the entry stays until
            // close().
            m_offers.emplace(rid, release);
        }
        return Json {
            { "rid", rid },
            { "currentVersion", m_options.current_version },
            { "version", release.version },
            { "date", nullable(release.pub_date) },
            { "body", nullable(release.notes) },
        };
    }
    // The list was not empty, so the loop ran and this is the error of the last endpoint tried.
    return std::unexpected(last_error);
}

Status Updater::download_and_install(std::uint32_t rid)
{
    // The offer is copied out under the lock. A long download then blocks neither check() nor
    // close(), and closing the offer meanwhile cannot pull the data away.
    std::optional<Release> release;
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_offers.find(rid); it != m_offers.end())
            release = it->second;
    }
    if (!release)
        return std::unexpected("unknown resource id " + std::to_string(rid));
    auto key = decode_configured_key(m_options.pubkey_base64);
    if (!key)
        return std::unexpected(key.error());
    // This address comes from the feed's contents, so it is checked on its own; the feed's having
    // passed says nothing about it.
    if (!may_fetch(release->url))
        return std::unexpected("the update download " + release->url + " is not an https address");

    auto http = client(m_options.download_timeout);
    if (!http)
        return std::unexpected(http.error());
    auto reply = (*http)->send(net::Request { "GET", release->url, {}, std::nullopt });
    if (!reply)
        return std::unexpected(reply.error());
    if (reply->status < 200 || reply->status > 299)
        return std::unexpected("the update download answered " + net::status_text(reply->status));
    if (reply->body_error)
        return std::unexpected(*reply->body_error);

    // This is a view of the reply's body and not a copy, so reply must stay alive and unchanged
    // until the file has been written.
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(reply->body.data()), reply->body.size());
    // Nothing is written before this succeeds, and the bytes verified are the very ones handed to
    // replace_file_atomically().
    if (auto verified = verify(*key, release->signature, bytes); !verified)
        return verified;

    auto target = m_options.install_target ? m_options.install_target() : current_binary();
    if (!target)
        return std::unexpected(target.error());
    // Only the replacement is serialised. Two installs may download at the same time and then
    // write one after the other, the later one winning. The offer stays in the table afterwards,
    // so the caller still has to close it.
    std::lock_guard install(m_install_mutex);
    return replace_file_atomically(*target, bytes);
}

Status Updater::close(std::uint32_t rid)
{
    std::lock_guard lock(m_mutex);
    // erase() returns the number of entries removed, so closing the same id twice is an error the
    // second time.
    if (m_offers.erase(rid) == 0)
        return std::unexpected("unknown resource id " + std::to_string(rid));
    return {};
}

}
