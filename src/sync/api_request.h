#pragma once
// The service proxy: every REST call of the web interface goes through
// api_request, which checks the path, puts the REST base in front of it, adds
// the stored bearer token and hands back the status and body unjudged.
// Also the plain HTTP client of the release notes.

#include "host/app.h"
#include "net/http_client.h"
#include "platform/keychain.h"

#include <chrono>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace activity_sync {

inline constexpr std::chrono::seconds CLIENT_TIMEOUT { 30 };
inline constexpr const char* NOT_AN_API_PATH = "Not a Tallomer API path.";
inline constexpr const char* UNKNOWN_METHOD = "Unknown method.";
inline constexpr const char* UNREACHABLE = "Could not reach Tallomer. Check your connection.";

// A fresh plain client: 30 s for the whole request, no user agent.
std::unique_ptr<net::HttpClient> client();

// Whether the web interface may send `path` (with its query string) under the
// REST base: it starts with a single "/", and holds no "://", backslash, "..",
// control character or white space, nor an encoded dot or backslash before its
// query string. An encoded "/" ("%2F") inside a segment is fine.
bool api_path_allowed(std::string_view path);

// The method upper-cased, when it is an HTTP method token; none otherwise.
std::optional<std::string> http_method(std::string_view method);

// Sends the request and answers {"status", "body"}; every status is a success
// here. Fails with NOT_AN_API_PATH, UNKNOWN_METHOD or UNREACHABLE.
std::expected<nlohmann::json, std::string> api_request(platform::Keychain& keychain, net::HttpClient& http,
    const std::string& api_base, std::string_view method, std::string_view path,
    const std::optional<nlohmann::json>& body);

// api_request (task) through the application's keychain and build settings.
host::Reply api_request(const host::AppHandle& app, const std::string& method, const std::string& path,
    const std::optional<host::Json>& body);

}
