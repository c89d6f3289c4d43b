#pragma once
// Browser sign-in: PKCE (S256) with a loopback callback.
//
// auth_browser_start makes a verifier and a state value, opens a listener on
// 127.0.0.1 at a port the system picks, records the flow as the current one in
// AuthFlow and answers the address of the service's sign-in page. A sign-in
// task on its own thread then serves the browser's callback: connections wait
// for their request side by side, one bounded read each, requests are answered
// one at a time, the code redeemed for a bearer token, the
// token stored in the keychain item, a small page for the browser and the
// event "auth:browser" for the web interface. A flow lasts at most 300 s.
//
// Only the current flow may store a token or send the event. A cancel or a
// newer start makes a flow stale; a stale flow closes its listener as soon as
// its task notices, sends nothing and revokes any token it had obtained.
//
// The verifier and the token never reach a log record, an error text or an event.

#include "auth/account.h"
#include "host/app.h"
#include "net/http_client.h"
#include "runtime/clock.h"
#include "runtime/guarded.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace auth {

// The browser sign-in in progress: the state value of the current flow, or none.
struct AuthFlow {
    runtime::Guarded<std::optional<std::string>> pending;
};

inline constexpr std::chrono::seconds FLOW_LIMIT { 300 };
inline constexpr std::chrono::seconds READ_LIMIT { 5 };
// Connections held open at once while they wait for their request; more wait in the system's queue.
inline constexpr std::size_t OPEN_MAX = 64;
inline constexpr std::size_t READ_MAX = 4096;
inline constexpr std::size_t CALLBACK_VALUE_MAX = 200;
inline constexpr std::size_t EMAIL_MAX_BYTES = 254;

inline constexpr const char* BROWSER_EVENT = "auth:browser";
inline constexpr const char* CANCELLED = "cancelled";
inline constexpr const char* TIMED_OUT = "The browser sign-in timed out. Try again.";
inline constexpr const char* UNREACHABLE = "Could not reach Tallomer to finish signing in.";
inline constexpr const char* EXPIRED = "That sign-in expired. Try again.";
inline constexpr const char* INCOMPLETE = "The sign-in did not complete.";
inline constexpr const char* NOT_FOUND_REPLY
    = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// --- the commands ---

// auth_browser_start (task): the sign-in page address, or an error text.
// `signed_out` runs right before a new token is stored.
host::Reply auth_browser_start(
    const host::AppHandle& app, const std::optional<std::string>& email, SignedOut signed_out);
// auth_browser_cancel (at once): null, always.
host::Reply auth_browser_cancel(const host::AppHandle& app);

// --- the pieces, each usable on its own ---

// 64 lower-case hexadecimal digits from 32 bytes of the system's CSPRNG.
std::expected<std::string, std::string> random_secret();

// base64url(SHA-256(verifier)) without padding: 43 characters.
std::string challenge_for(std::string_view verifier);

// `site_origin` + "/desktop-auth" with the form-encoded query "challenge",
// "state", "port" and, when the trimmed e-mail is 1 to 254 bytes, "email".
// Fails with "SITE_ORIGIN is an address" when the origin does not parse.
std::expected<std::string, std::string> desktop_auth_url(const std::string& site_origin, std::string_view challenge,
    std::string_view state, std::uint16_t port, const std::optional<std::string>& email);

struct Callback {
    std::string code;
    std::string state;
    bool operator==(const Callback&) const = default;
};

// The code and state of a request whose first line targets "/callback?…";
// none for anything else. Values are taken as they stand (no percent-decoding).
std::optional<Callback> parse_callback(std::string_view request);

// A whole HTTP 200 response carrying the page with `title` and `body` put in.
std::string page(std::string_view title, std::string_view body);
std::string escape_html(std::string_view text);

// The body's "message" when it is a non-empty string, else the fallback.
std::string message_of(const nlohmann::json& body, std::string_view fallback);

struct Redeemed {
    std::string token;
    nlohmann::json user;
};

// Exchanges the code and verifier for a token at api_base + "/desktop/token".
// A reply without a non-empty string "token" and a "user" inside "data" is a
// failed sign-in, never an empty credential; so is a token with CR, LF or NUL.
std::expected<Redeemed, std::string> redeem(
    net::HttpClient& http, const std::string& api_base, std::string_view code, std::string_view verifier);

// True exactly while `pending` holds `state`; false when the lock is poisoned.
bool flow_is_current(AuthFlow& flow, std::string_view state);

// How a flow ends.
struct FlowOutcome {
    enum class Kind { SignedIn, Failed, TimedOut };
    Kind kind { Kind::Failed };
    nlohmann::json user; // SignedIn
    std::string error; // Failed

    static FlowOutcome signed_in(nlohmann::json user) { return { Kind::SignedIn, std::move(user), {} }; }
    static FlowOutcome failed(std::string error) { return { Kind::Failed, nullptr, std::move(error) }; }
    static FlowOutcome timed_out() { return { Kind::TimedOut, nullptr, {} }; }
};

// The payload of "auth:browser": {"user": u} or {"error": t}.
nlohmann::json event_payload(const FlowOutcome& outcome);

// What the sign-in task does with a callback once it has one; the loop passes
// the real service, keychain and AuthFlow, tests pass their own.
struct CallbackSteps {
    std::function<bool()> is_current;
    std::function<std::expected<Redeemed, std::string>(const std::string& code)> redeem;
    // Resets the coach and stores the token.
    std::function<std::expected<void, std::string>(const std::string& token)> store;
    std::function<void(const std::string& token)> revoke;
    // True once the flow's time is up.
    std::function<bool()> expired;
};

// What to do with one connection's request.
struct Answer {
    // Bytes to write back; none: close without a reply.
    std::optional<std::string> reply;
    // Set when this connection ends the flow.
    std::optional<FlowOutcome> end;
};

Answer answer_request(std::string_view request, std::string_view state, const CallbackSteps& steps);

// The page for how a flow ended: signed in, cancelled, or failed with its error text.
std::string outcome_page(const FlowOutcome& outcome);
std::string cancelled_page();
// The page for a callback that carries another flow's state value.
std::string foreign_state_page();

// `steps` with a token exchange that the flow's deadline can drop: past the
// deadline the exchange answers the timed-out text at once, and a token that
// comes after that is revoked, never stored.
CallbackSteps bounded_by(const CallbackSteps& steps, runtime::Clock& clock, runtime::Instant deadline);

// Serves connections on `listener_fd` until a callback ends the flow, the
// deadline passes (a token exchange under way included), or the flow turns
// stale while no connection is open. Stale flows answer none (nothing to report).
std::optional<FlowOutcome> serve_callbacks(int listener_fd, std::string_view state, const CallbackSteps& steps,
    runtime::Clock& clock, runtime::Instant deadline);

}
