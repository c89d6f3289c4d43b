#pragma once
// The account side of service access: the token read of the account commands,
// the account HTTP client, the session check, token revocation and deletion.
// The browser sign-in builds on client() and revoke().

#include "net/http_client.h"
#include "platform/keychain.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace auth {

inline constexpr std::chrono::seconds CLIENT_TIMEOUT { 20 };
inline constexpr const char* USER_AGENT = "Tallomer-Desktop/0.9.7";

// A fresh client for account and proxied requests: 20 s for the whole
// request, the desktop user agent, no redirects (the token stays with the service).
std::unique_ptr<net::HttpClient> client();

// The stored bearer token; none when there is none, it is empty, or the
// keychain cannot be read (not reported: the caller acts as signed out).
std::optional<std::string> token(platform::Keychain& keychain);

// What a successful session check says.
struct SessionAnswer {
    enum class Kind { User, SignedOut, Unexpected };
    Kind kind { Kind::Unexpected };
    nlohmann::json user; // the user object, for Kind::User
};
SessionAnswer session_answer(const nlohmann::json& reply);

// What the rest of the app forgets when the signed-in user changes or leaves
// (the coach's bookkeeping); wired where the commands are.
using SignedOut = std::function<void()>;

// Deletes the stored token and, when that worked (or there was none), calls
// `signed_out`. Fails with "Keychain delete failed: {}" and calls nothing.
std::expected<void, std::string> drop_token(platform::Keychain& keychain, const SignedOut& signed_out);

// Asks the service to end the token's session and waits for the answer; the
// outcome is not looked at.
void revoke(net::HttpClient& http, const std::string& api_base, const std::string& token);

// Who is signed in: the user object, or null when signed out (a 401 or a
// signed-out answer also deletes the stored token).
std::expected<nlohmann::json, std::string> auth_session(
    platform::Keychain& keychain, net::HttpClient& http, const std::string& api_base, const SignedOut& signed_out);

// Calls `signed_out`, closes the nudge popups, revokes the token on the service
// if there is one, and deletes it locally; the deletion's outcome is the result.
std::expected<void, std::string> auth_sign_out(platform::Keychain& keychain, net::HttpClient& http,
    const std::string& api_base, const SignedOut& signed_out, const std::function<void()>& close_nudges);

// Deletes the stored token only.
std::expected<void, std::string> forget_session(platform::Keychain& keychain, const SignedOut& signed_out);

}
