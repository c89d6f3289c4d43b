#pragma once
// The release history: a second window "changelog" that shows the same web
// application in its release-history view, and the release notes it asks for,
// fetched from the release feed and handed over unparsed.

#include "host/app.h"
#include "net/http_client.h"

#include <string>

namespace updates {

inline constexpr const char* CHANGELOG_LABEL = "changelog";

// The window's settings: view script, title, 520×640, at least 420×480.
host::WindowConfig changelog_window();

// Shows and focuses the open window, or opens one. Fails with the framework's
// text when the window cannot be built.
host::Status open_changelog(const host::AppHandle& app);

// GET "{releases_base}/changelog.json" without credentials, "cache-control:
// no-cache"; the body as text, JSON or not. Fails with the client's text, or
// "Changelog fetch failed with status 404 Not Found" and the like.
host::Result<std::string> fetch_changelog(net::HttpClient& http, const std::string& releases_base);
// The same with a fresh plain client and the app's release-feed base.
host::Result<std::string> fetch_changelog(const host::AppHandle& app);

}
