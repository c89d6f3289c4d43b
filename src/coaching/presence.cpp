#include "coaching/presence.h"

#include "auth/token_read.h"
#include "host/app.h"
#include "net/status.h"
#include "runtime/identifier.h"
#include "runtime/log.h"
#include "runtime/task_pool.h"
#include "timer/service_client.h"

#include <memory>
#include <mutex>

namespace coaching::presence {

namespace {

constexpr const char* TARGET = "coaching::presence";

// Ends a clock wait on whichever of two signals fires first.
class EitherSignal final : public runtime::Wakeable {
public:
    EitherSignal(const runtime::Wakeable& a, const runtime::Wakeable& b)
        : m_a(a)
        , m_b(b)
    {
    }
    bool ready() const override { return m_a.ready() || m_b.ready(); }
    Subscription subscribe(std::function<void()> wake) const override
    {
        auto first = std::make_shared<Subscription>(m_a.subscribe(wake));
        auto second = std::make_shared<Subscription>(m_b.subscribe(wake));
        return Subscription([first, second] {
            first->reset();
            second->reset();
        });
    }

private:
    const runtime::Wakeable& m_a;
    const runtime::Wakeable& m_b;
};

bool is_2xx(std::uint16_t status)
{
    return status >= 200 && status <= 299;
}

std::optional<std::string> active_workspace(const host::AppHandle& app)
{
    auto sessions = app->try_state<timer::SessionState>();
    if (!sessions)
        return std::nullopt;
    auto active = sessions->active.read();
    if (!active || !*active)
        return std::nullopt;
    return (*active)->workspace_id;
}

std::optional<std::string> read_workspace(Guarded<std::optional<std::string>>& field)
{
    auto value = field.read();
    return value ? *value : std::nullopt;
}

}

bool attempt_due(std::optional<runtime::WallTime> last_attempt, runtime::WallTime now)
{
    if (!last_attempt || now < *last_attempt)
        return true;
    return std::chrono::floor<std::chrono::seconds>(now - *last_attempt) >= SPACING;
}

SayAction next_say_action(const SayInputs& inputs)
{
    if (!inputs.signed_in)
        return {};
    if (inputs.active_workspace)
        return { SayAction::Kind::Report, *inputs.active_workspace };
    if (inputs.selected_workspace)
        return { SayAction::Kind::Report, *inputs.selected_workspace };
    if (inputs.fallback_workspace)
        return { SayAction::Kind::Report, *inputs.fallback_workspace };
    if (!inputs.list_fetched)
        return { SayAction::Kind::FetchList, {} };
    return {};
}

std::optional<std::string> first_workspace_id(const host::Json& list_reply)
{
    if (!list_reply.is_object() || !list_reply.contains("data") || !list_reply["data"].is_array())
        return std::nullopt;
    for (const auto& element : list_reply["data"]) {
        if (element.is_object() && element.contains("id") && element["id"].is_string())
            return element["id"].get<std::string>();
    }
    return std::nullopt;
}

bool after_report(std::optional<std::uint16_t> status, std::optional<std::string>& fallback)
{
    if (!status)
        return false;
    if (*status == 403 || *status == 404)
        fallback = std::nullopt;
    return is_2xx(*status);
}

void HeartbeatLoop::run(const runtime::StopSignal& stop)
{
    std::optional<runtime::WallTime> last_attempt;
    std::optional<std::string> fallback;
    const EitherSignal wake_or_stop(m_wake, stop);
    while (!stop.stop_requested()) {
        if (attempt_due(last_attempt, m_clock.now())) {
            m_say(fallback);
            last_attempt = m_clock.now();
        }
        ++m_waits;
        m_clock.wait_for(LOOK_EVERY, wake_or_stop);
        if (m_wake.consume())
            last_attempt = std::nullopt;
    }
}

Said say(const host::AppHandle& app, std::optional<std::string>& fallback)
{
    auto token = auth::read_token(app);
    auto presence = app->try_state<PresenceState>();

    SayInputs inputs;
    inputs.signed_in = token.token() != nullptr;
    if (inputs.signed_in) {
        inputs.active_workspace = active_workspace(app);
        if (presence)
            inputs.selected_workspace = read_workspace(presence->selected_workspace);
    }
    inputs.fallback_workspace = fallback;

    auto action = next_say_action(inputs);
    if (action.kind == SayAction::Kind::FetchList) {
        if (auto list = timer::get_json(app, "/workspaces"))
            fallback = first_workspace_id(*list);
        inputs.fallback_workspace = fallback;
        inputs.list_fetched = true;
        action = next_say_action(inputs);
    }
    if (action.kind != SayAction::Kind::Report)
        return Said::NotSent;

    const auto url = timer::workspace_url(app->settings().build.api_base, action.workspace, "/time/desktop/alive");
    auto reply = timer::post_json(url, *token.token(), host::Json::object());
    if (!reply) {
        runtime::log::debug(TARGET, "Presence: not said (" + reply.error() + ")");
        return Said::NoAnswer;
    }
    if (!after_report(reply->status, fallback)) {
        runtime::log::debug(TARGET, "Presence: server answered " + net::status_text(reply->status));
        return Said::Refused;
    }
    if (presence) {
        if (auto last = presence->last_said_workspace.lock())
            **last = action.workspace;
    }
    return Said::Accepted;
}

void spawn(const host::AppHandle& app)
{
    auto presence = app->try_state<PresenceState>();
    if (!presence)
        return;
    runtime::spawn_thread("presence", [app, wake = presence->wake] {
        HeartbeatLoop loop(app->clock(), wake, [app](std::optional<std::string>& fallback) { say(app, fallback); });
        loop.run(runtime::StopSignal::never());
    });
}

std::expected<void, std::string> set_presence_workspace(
    PresenceState& state, const std::optional<std::string>& workspace_id)
{
    if (workspace_id)
        if (auto checked = runtime::check_identifier("workspaceId", *workspace_id); !checked)
            return checked;
    bool changed = false;
    {
        auto selected = state.selected_workspace.lock();
        if (!selected)
            return {};
        changed = **selected != workspace_id;
        **selected = workspace_id;
    }
    if (changed && workspace_id)
        state.wake.notify();
    return {};
}

Farewell say_closed(const host::AppHandle& app)
{
    auto token = auth::read_token(app);
    if (!token.token())
        return Farewell::NotSent;
    auto presence = app->try_state<PresenceState>();
    if (!presence)
        return Farewell::NotSent;
    auto workspace = read_workspace(presence->last_said_workspace);
    if (!workspace)
        workspace = read_workspace(presence->selected_workspace);
    if (!workspace)
        return Farewell::NotSent;

    // The request runs on its own thread so that the wait can end at the limit;
    // an abandoned request still ends within the client's own limit.
    struct Pending {
        std::mutex mutex;
        std::optional<net::SendResult> result;
        runtime::Notify done;
    };
    auto pending = std::make_shared<Pending>();
    const auto url = timer::workspace_url(app->settings().build.api_base, *workspace, "/time/desktop/closed");
    runtime::spawn_thread("farewell", [pending, url, token = *token.token()] {
        auto result = timer::post_json(url, token, host::Json::object());
        {
            std::lock_guard lock(pending->mutex);
            pending->result = std::move(result);
        }
        pending->done.notify();
    });
    app->clock().wait_for(FAREWELL_LIMIT, pending->done);

    std::optional<net::SendResult> result;
    {
        std::lock_guard lock(pending->mutex);
        result = pending->result;
    }
    if (!result) {
        runtime::log::warn(TARGET, "Quit: closed not said in time");
        return Farewell::TimedOut;
    }
    if (!*result) {
        runtime::log::warn(TARGET, "Quit: closed not said (" + result->error() + ")");
        return Farewell::Failed;
    }
    if (!is_2xx((*result)->status)) {
        runtime::log::warn(TARGET, "Quit: the server answered " + net::status_text((*result)->status) + " to closed");
        return Farewell::Refused;
    }
    runtime::log::info(TARGET, "Quit: told the server Tallomer is closed");
    return Farewell::Told;
}

}
