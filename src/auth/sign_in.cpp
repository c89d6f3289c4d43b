/*
 * Runs a browser sign-in from the command to the event. auth_browser_start makes the secrets,
 * binds the listener, records the state value in AuthFlow and hands these to a thread, then
 * answers the address without waiting for the browser. On the thread, run_sign_in packs the
 * service, keychain and AuthFlow into CallbackSteps, lets serve_callbacks handle the connections
 * and passes an outcome, if there is one, to finish_flow. What ties the commands to the thread is
 * AuthFlow::pending: the flow whose state value it holds is current, so cancelling or starting
 * again is a write there.
 */
#include "auth/sign_in.h"

#include "auth/account.h"
#include "auth/credential.h"
#include "auth/listener.h"
#include "host/app.h"
#include "net/url.h"
#include "platform/platform.h"
#include "runtime/log.h"
#include "runtime/task_pool.h"
#include "runtime/text.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <memory>
#include <vector>

namespace auth {

namespace {

constexpr const char* TARGET = "auth";

// The pieces of `text` between runs of white space, at most `limit` of them.
std::vector<std::string_view> split_white_space(std::string_view text, std::size_t limit)
{
    std::vector<std::string_view> pieces;
    // `start` is npos between pieces and the offset of the piece's first byte inside one. `at`
    // moves on by the length of each decoded character, not by single bytes.
    std::size_t start = std::string_view::npos;
    std::size_t at = 0;
    while (at < text.size() && pieces.size() < limit) {
        const auto cp = runtime::text::decode(text, at);
        if (runtime::text::is_white_space(cp.value)) {
            if (start != std::string_view::npos) {
                pieces.push_back(text.substr(start, at - start));
                start = std::string_view::npos;
            }
        } else if (start == std::string_view::npos) {
            start = at;
        }
        at += cp.length;
    }
    if (start != std::string_view::npos && pieces.size() < limit)
        pieces.push_back(text.substr(start));
    return pieces;
}

// Accepts 1 to 200 bytes of letters, digits, "_" and "-", which covers base64url and the
// hexadecimal state values made here. Since nothing is percent-decoded, a value holding "%" is
// turned down, not interpreted.
bool callback_value_ok(std::string_view value)
{
    if (value.empty() || value.size() > CALLBACK_VALUE_MAX)
        return false;
    for (unsigned char c : value) {
        const bool ok
            = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

void show_main_window(const host::AppHandle& app)
{
    if (auto main = app->window("main")) {
        (void)main->show();
        (void)main->set_focus();
    }
}

// The end of a flow: only a flow that is still current clears AuthFlow,
// reports and brings the main window forward.
void finish_flow(const host::AppHandle& app, AuthFlow& flow, const std::string& state, const FlowOutcome& outcome)
{
    if (!flow_is_current(flow, state))
        return;
    if (auto pending = flow.pending.lock())
        **pending = std::nullopt;
    app->emit(BROWSER_EVENT, event_payload(outcome));
    show_main_window(app);
}

// The closures hold their own copies of the strings and a share of `flow`, so they need nothing
// from the caller's frame once this returns.
CallbackSteps steps_for(const host::AppHandle& app, std::shared_ptr<AuthFlow> flow, const std::string& state,
    const std::string& verifier, runtime::Instant deadline, SignedOut signed_out)
{
    const std::string api_base = app->settings().build.api_base;
    CallbackSteps steps;
    steps.is_current = [flow, state] { return flow_is_current(*flow, state); };
    steps.redeem = [api_base, verifier](const std::string& code) {
        auto http = client();
        return redeem(*http, api_base, code, verifier);
    };
    steps.store
        = [app, signed_out = std::move(signed_out)](const std::string& token) -> std::expected<void, std::string> {
        if (signed_out)
            signed_out();
        auto keychain = app->platform().keychain;
        if (!keychain)
            return std::unexpected("no keychain is available");
        return credential::save_credential(*keychain, credential::TOKEN_ACCOUNT, token);
    };
    steps.revoke = [api_base](const std::string& token) {
        auto http = client();
        revoke(*http, api_base, token);
    };
    // Reaching the deadline exactly counts as expired. The monotonic clock keeps changes to the
    // system time from stretching or cutting the flow.
    steps.expired = [app, deadline] { return app->clock().monotonic() >= deadline; };
    return steps;
}

void run_sign_in(const host::AppHandle& app, const std::shared_ptr<AuthFlow>& flow,
    const std::shared_ptr<runtime::UniqueFd>& listener, const std::string& state, const std::string& verifier,
    runtime::Instant deadline, SignedOut signed_out)
{
    runtime::Clock& clock = app->clock();
    const CallbackSteps steps = steps_for(app, flow, state, verifier, deadline, std::move(signed_out));
    const auto outcome = serve_callbacks(listener->get(), state, steps, clock, deadline);
    if (outcome) {
        if (outcome->kind == FlowOutcome::Kind::TimedOut)
            runtime::log::info(TARGET, "browser sign-in timed out");
        finish_flow(app, *flow, state, *outcome);
    }
    listener->reset();
}

}

// --- the commands ---

host::Reply auth_browser_start(
    const host::AppHandle& app, const std::optional<std::string>& email, SignedOut signed_out)
{
    auto flow = app->try_state<AuthFlow>();
    if (!flow)
        return std::unexpected(
            std::string("state `AuthFlow` needed by command `auth_browser_start` is not set up yet"));
    const std::string site_origin = app->settings().build.site_origin;
    // A faulty build setting is found before anything changes.
    if (auto probe = desktop_auth_url(site_origin, "", "", 0, std::nullopt); !probe)
        return std::unexpected(probe.error());

    // The verifier stays out of the address, which carries just its hash; the verifier itself is
    // first sent with the token exchange.
    auto verifier = random_secret();
    if (!verifier)
        return std::unexpected(verifier.error());
    auto state = random_secret();
    if (!state)
        return std::unexpected(state.error());

    // Binding comes before the write to `pending`, so when no port can be had, an earlier sign-in
    // stays current.
    auto bound = bind_loopback_listener();
    if (!bound)
        return std::unexpected(bound.error());
    std::shared_ptr<runtime::UniqueFd> listener = std::move(*bound);
    auto port = local_port(*listener);
    if (!port)
        return std::unexpected(port.error());
    {
        // Overwriting the state value is what makes an older flow stale: its is_current step now
        // compares false. The block releases the lock before the thread starts, as the thread
        // takes the same lock.
        auto pending = flow->pending.lock();
        if (!pending)
            return std::unexpected(pending.error());
        **pending = *state;
    }

    auto address = desktop_auth_url(site_origin, challenge_for(*verifier), *state, *port, email);
    if (!address)
        return std::unexpected(address.error());

    runtime::log::debug(TARGET, "browser sign-in listening on 127.0.0.1:" + std::to_string(*port));
    // The flow's time runs from here, not from whenever its thread gets going.
    const runtime::Instant deadline = app->clock().monotonic() + FLOW_LIMIT;
    runtime::spawn_thread("auth-sign-in",
        [app, flow, listener, state = *state, verifier = *verifier, deadline, signed_out = std::move(signed_out)] {
            try {
                run_sign_in(app, flow, listener, state, verifier, deadline, signed_out);
            } catch (...) {
                // Nothing may leave the thread; the port goes with the listener.
                listener->reset();
            }
        });
    return host::Json(std::move(*address));
}

host::Reply auth_browser_cancel(const host::AppHandle& app)
{
    // Clearing the entry is the whole cancel: neither the thread nor its socket is touched here,
    // and the task finds out through flow_is_current. With no flow under way nothing changes, and
    // a failed lock is passed over.
    if (auto flow = app->try_state<AuthFlow>()) {
        if (auto pending = flow->pending.lock())
            **pending = std::nullopt;
    }
    return host::Json(nullptr);
}

// --- the pieces ---

std::expected<std::string, std::string> random_secret()
{
    std::array<unsigned char, 32> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return std::unexpected(std::string("Could not make the sign-in secrets."));
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += HEX[b >> 4];
        out += HEX[b & 0xF];
    }
    // Wipes the raw bytes with a call the optimizer does not drop, as it could a plain fill of an
    // array about to go out of scope. The hexadecimal copy lives on in the returned string.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return out;
}

std::string challenge_for(std::string_view verifier)
{
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest {};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    // 32 bytes: 44 Base64 characters with one "=", plus the terminator.
    std::array<unsigned char, 45> encoded {};
    // The returned length leaves out the terminator: 32 bytes make 11 groups of 4, so 44, and
    // dropping the "=" leaves 43.
    const int length = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest.size()));
    std::string out(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length));
    while (!out.empty() && out.back() == '=')
        out.pop_back();
    // Standard Base64 uses "+" and "/", which have meanings of their own in addresses; base64url
    // swaps them one for one, so the length stays.
    for (char& c : out) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return out;
}

std::expected<std::string, std::string> desktop_auth_url(const std::string& site_origin, std::string_view challenge,
    std::string_view state, std::uint16_t port, const std::optional<std::string>& email)
{
    const std::string base = site_origin + "/desktop-auth";
    if (!net::parse_url(base))
        return std::unexpected(std::string("SITE_ORIGIN is an address"));
    std::vector<std::pair<std::string, std::string>> query {
        { "challenge", std::string(challenge) },
        { "state", std::string(state) },
        { "port", std::to_string(port) },
    };
    if (email) {
        // A blank or over-long e-mail is left out of the query without an error, because the
        // parameter is optional.
        const auto trimmed = runtime::text::trim(*email);
        if (!trimmed.empty() && trimmed.size() <= EMAIL_MAX_BYTES)
            query.emplace_back("email", std::string(trimmed));
    }
    return base + "?" + net::form_encode(query);
}

// Take "GET /callback?code=ab&state=cd HTTP/1.1": the first line splits into "GET" and the target,
// the prefix comes off, and the loop reads code "ab" and state "cd". The method is not looked at.
// The views point into `request` until the Callback copies them at the end.
std::optional<Callback> parse_callback(std::string_view request)
{
    if (request.empty())
        return std::nullopt;
    std::string_view line = request.substr(0, request.find('\n'));
    if (line.size() < request.size() && line.ends_with('\r'))
        line.remove_suffix(1);

    const auto pieces = split_white_space(line, 2);
    if (pieces.size() < 2)
        return std::nullopt;
    constexpr std::string_view PREFIX = "/callback?";
    const std::string_view target = pieces[1];
    if (!target.starts_with(PREFIX))
        return std::nullopt;

    std::optional<std::string_view> code;
    std::optional<std::string_view> state;
    std::string_view query = target.substr(PREFIX.size());
    for (;;) {
        // Without another "&", `amp` is npos and substr takes the rest as the last pair. Pairs
        // without "=" are skipped, and a repeated key overwrites the earlier value:
        // "code=a&code=b" gives "b".
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (const std::size_t eq = pair.find('='); eq != std::string_view::npos) {
            const std::string_view key = pair.substr(0, eq);
            if (key == "code")
                code = pair.substr(eq + 1);
            else if (key == "state")
                state = pair.substr(eq + 1);
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    if (!code || !state || !callback_value_ok(*code) || !callback_value_ok(*state))
        return std::nullopt;
    return Callback { std::string(*code), std::string(*state) };
}

bool flow_is_current(AuthFlow& flow, std::string_view state)
{
    auto pending = flow.pending.lock();
    if (!pending)
        return false;
    // Two dereferences reach the optional and three the string, so the first test must come first:
    // after a cancel there is no string to compare.
    return **pending && ***pending == state;
}

nlohmann::json event_payload(const FlowOutcome& outcome)
{
    switch (outcome.kind) {
    case FlowOutcome::Kind::SignedIn:
        return { { "user", outcome.user } };
    case FlowOutcome::Kind::Failed:
        return { { "error", outcome.error } };
    case FlowOutcome::Kind::TimedOut:
        break;
    }
    return { { "error", TIMED_OUT } };
}

}
