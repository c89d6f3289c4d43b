/*
 * Reads the stored bearer token, checks it against the service and gives it up on sign-out. The
 * session check deletes the token only when the service clearly says signed out; a network
 * failure, another HTTP status or an odd reply becomes an error and leaves it in place. Deletions
 * go through drop_token, which runs the signed-out callback once the item is gone.
 */
#include "auth/account.h"

#include "auth/credential.h"
#include "net/status.h"

namespace auth {

namespace {

net::Header bearer(const std::string& token)
{
    return net::Header { "Authorization", "Bearer " + token, true };
}

}

std::unique_ptr<net::HttpClient> client()
{
    net::ClientOptions options;
    options.timeout = CLIENT_TIMEOUT;
    options.user_agent = USER_AGENT;
    auto built = net::CurlClient::create(options);
    if (built)
        return std::move(*built);
    // Not reachable with the fixed options above; a client without a time limit is never made.
    return std::move(*net::CurlClient::create(net::ClientOptions {}));
}

std::optional<std::string> token(platform::Keychain& keychain)
{
    auto stored = credential::get(keychain, credential::TOKEN_ACCOUNT);
    if (!stored || !*stored || (*stored)->empty())
        return std::nullopt;
    return std::move(**stored);
}

// Only null and {"user": null} count as signed out, since auth_session deletes the token on that
// answer. A reply of {} or {"user": 5} is unexpected, which keeps it.
SessionAnswer session_answer(const nlohmann::json& reply)
{
    if (reply.is_null())
        return { SessionAnswer::Kind::SignedOut, nullptr };
    if (!reply.is_object())
        return { SessionAnswer::Kind::Unexpected, nullptr };
    auto user = reply.find("user");
    if (user == reply.end())
        return { SessionAnswer::Kind::Unexpected, nullptr };
    if (user->is_null())
        return { SessionAnswer::Kind::SignedOut, nullptr };
    if (user->is_object())
        return { SessionAnswer::Kind::User, *user };
    return { SessionAnswer::Kind::Unexpected, nullptr };
}

std::expected<void, std::string> drop_token(platform::Keychain& keychain, const SignedOut& signed_out)
{
    if (auto removed = credential::delete_credential(keychain, credential::TOKEN_ACCOUNT); !removed)
        return removed;
    if (signed_out)
        signed_out();
    return {};
}

void revoke(net::HttpClient& http, const std::string& api_base, const std::string& token)
{
    net::Request request;
    request.method = "POST";
    request.url = api_base + "/auth/sign-out";
    request.headers = { bearer(token), { "Content-Type", "application/json" } };
    request.body = "{}";
    (void)http.send(request);
}

std::expected<nlohmann::json, std::string> auth_session(
    platform::Keychain& keychain, net::HttpClient& http, const std::string& api_base, const SignedOut& signed_out)
{
    auto stored = token(keychain);
    // JSON null in a successful result means signed out; no request is sent.
    if (!stored)
        return nullptr;

    net::Request request;
    request.method = "GET";
    request.url = api_base + "/auth/get-session";
    request.headers = { bearer(*stored) };
    auto reply = http.send(request);
    if (!reply)
        return std::unexpected(reply.error());

    // Comes before the general status check, which would turn a 401 into an error and keep the
    // token, as it does for a 500.
    if (reply->status == 401) {
        (void)drop_token(keychain, signed_out);
        return nullptr;
    }
    if (reply->status < 200 || reply->status > 299)
        return std::unexpected("HTTP " + net::status_text(reply->status));

    // With exceptions off, broken JSON gives a discarded value, tested below, instead of a throw.
    auto body = nlohmann::json::parse(reply->body, nullptr, false);
    if (body.is_discarded() || reply->body_error)
        return std::unexpected("The session check did not answer in JSON.");
    auto answer = session_answer(body);
    switch (answer.kind) {
    case SessionAnswer::Kind::User:
        return std::move(answer.user);
    case SessionAnswer::Kind::SignedOut:
        (void)drop_token(keychain, signed_out);
        return nullptr;
    case SessionAnswer::Kind::Unexpected:
        break;
    }
    return std::unexpected("The session check answered something unexpected.");
}

std::expected<void, std::string> auth_sign_out(platform::Keychain& keychain, net::HttpClient& http,
    const std::string& api_base, const SignedOut& signed_out, const std::function<void()>& close_nudges)
{
    if (signed_out)
        signed_out();
    if (close_nudges)
        close_nudges();
    // Revoking comes before the delete because it needs the token's text. A failed request does
    // not stop the local delete. When that delete works, drop_token calls signed_out a second
    // time, so the callback has to bear being run twice.
    if (auto stored = token(keychain))
        revoke(http, api_base, *stored);
    return drop_token(keychain, signed_out);
}

std::expected<void, std::string> forget_session(platform::Keychain& keychain, const SignedOut& signed_out)
{
    return drop_token(keychain, signed_out);
}

}
