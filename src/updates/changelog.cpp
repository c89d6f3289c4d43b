#include "updates/changelog.h"

#include "host/app.h"
#include "net/status.h"
#include "runtime/text.h"
#include "sync/api_request.h"

namespace updates {

host::WindowConfig changelog_window()
{
    host::WindowConfig config;
    config.label = CHANGELOG_LABEL;
    config.url = "index.html";
    config.init_script = "window.__HOURLOOMS_VIEW__='changelog';";
    config.title = "Tallomer \u2014 Update Logs";
    config.width = 520;
    config.height = 640;
    config.min_width = 420;
    config.min_height = 480;
    return config;
}

host::Status open_changelog(const host::AppHandle& app)
{
    if (auto open = app->window(CHANGELOG_LABEL)) {
        (void)open->show();
        (void)open->set_focus();
        return {};
    }
    auto created = app->create_window(changelog_window());
    if (!created)
        return std::unexpected(created.error());
    return {};
}

host::Result<std::string> fetch_changelog(net::HttpClient& http, const std::string& releases_base)
{
    net::Request request;
    request.method = "GET";
    request.url = releases_base + "/changelog.json";
    request.headers.push_back(net::Header { "cache-control", "no-cache" });
    auto reply = http.send(request);
    if (!reply)
        return std::unexpected(reply.error());
    if (reply->status < 200 || reply->status > 299)
        return std::unexpected("Changelog fetch failed with status " + net::status_text(reply->status));
    if (reply->body_error)
        return std::unexpected(*reply->body_error);
    // The page gets a JSON string, which must be UTF-8 whatever the feed sent.
    return runtime::text::utf8_lossy(reply->body);
}

host::Result<std::string> fetch_changelog(const host::AppHandle& app)
{
    auto http = activity_sync::client();
    return fetch_changelog(*http, app->settings().build.releases_base);
}

}
