// The token exchange: the code and verifier redeemed for a bearer token, and
// the flow's deadline able to drop an exchange under way.

#include "auth/sign_in.h"
#include "runtime/task_pool.h"

#include <algorithm>
#include <mutex>

namespace auth {

namespace {

// How often a waiting flow looks at its clock while the exchange runs.
constexpr runtime::Millis EXCHANGE_TICK { 25 };

// A non-empty text that an HTTP header value can hold: no line break, no NUL.
bool fits_a_header(std::string_view token)
{
    return !token.empty() && token.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Runs `work` on its own thread and waits for it until `deadline` on `clock`.
// None when the deadline came first: the work is abandoned and its result,
// whenever it comes, goes to `late` on that thread instead.
template<typename T>
std::optional<T> run_until(
    runtime::Clock& clock, runtime::Instant deadline, std::function<T()> work, std::function<void(T)> late)
{
    struct Shared {
        std::mutex mutex;
        std::optional<T> result;
        bool abandoned { false };
        runtime::Notify done;
    };
    auto shared = std::make_shared<Shared>();
    runtime::spawn_thread("auth-exchange", [shared, work = std::move(work), late = std::move(late)] {
        T result = work();
        std::unique_lock lock(shared->mutex);
        if (shared->abandoned) {
            lock.unlock();
            late(std::move(result));
            return;
        }
        shared->result = std::move(result);
        lock.unlock();
        shared->done.notify();
    });
    for (;;) {
        {
            std::lock_guard lock(shared->mutex);
            if (shared->result)
                return std::move(shared->result);
            if (clock.monotonic() >= deadline) {
                shared->abandoned = true;
                return std::nullopt;
            }
        }
        const auto left = std::chrono::duration_cast<runtime::Millis>(deadline - clock.monotonic());
        (void)clock.wait_for(std::clamp(left, runtime::Millis(1), EXCHANGE_TICK), shared->done);
    }
}

}

// The steps with a token exchange that the flow's deadline can drop: a token
// that comes after the flow gave up on it is revoked, never stored.
CallbackSteps bounded_by(const CallbackSteps& steps, runtime::Clock& clock, runtime::Instant deadline)
{
    CallbackSteps bounded = steps;
    bounded.redeem = [redeem = steps.redeem, revoke = steps.revoke, &clock, deadline](
                         const std::string& code) -> std::expected<Redeemed, std::string> {
        using Exchange = std::expected<Redeemed, std::string>;
        auto done = run_until<Exchange>(
            clock, deadline,
            [redeem, code]() -> Exchange {
                // Nothing may leave the exchange's own thread.
                try {
                    return redeem(code);
                } catch (...) {
                    return std::unexpected(std::string(UNREACHABLE));
                }
            },
            [revoke](Exchange late) {
                if (late)
                    revoke(late->token);
            });
        if (!done)
            return std::unexpected(std::string(TIMED_OUT));
        return std::move(*done);
    };
    return bounded;
}

std::string message_of(const nlohmann::json& body, std::string_view fallback)
{
    if (body.is_object()) {
        auto message = body.find("message");
        if (message != body.end() && message->is_string() && !message->get_ref<const std::string&>().empty())
            return message->get<std::string>();
    }
    return std::string(fallback);
}

std::expected<Redeemed, std::string> redeem(
    net::HttpClient& http, const std::string& api_base, std::string_view code, std::string_view verifier)
{
    nlohmann::ordered_json payload;
    payload["code"] = code;
    payload["verifier"] = verifier;
    net::Request request;
    request.method = "POST";
    request.url = api_base + "/desktop/token";
    request.headers = { { "Content-Type", "application/json" } };
    request.body = payload.dump();

    auto reply = http.send(request);
    if (!reply)
        return std::unexpected(std::string(UNREACHABLE));

    nlohmann::json body = nullptr;
    if (!reply->body_error) {
        body = nlohmann::json::parse(reply->body, nullptr, false);
        if (body.is_discarded())
            body = nullptr;
    }
    if (reply->status < 200 || reply->status > 299)
        return std::unexpected(message_of(body, EXPIRED));

    const nlohmann::json data
        = body.is_object() ? body.value("data", nlohmann::json(nullptr)) : nlohmann::json(nullptr);
    if (!data.is_object())
        return std::unexpected(std::string(INCOMPLETE));
    auto token = data.find("token");
    auto user = data.find("user");
    // An empty token, or one that no header can carry, would be stored and
    // reported as a sign-in that works for nothing.
    if (token == data.end() || !token->is_string() || !fits_a_header(token->get_ref<const std::string&>())
        || user == data.end())
        return std::unexpected(std::string(INCOMPLETE));
    return Redeemed { token->get<std::string>(), *user };
}

}
