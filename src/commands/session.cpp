#include "commands/session.h"

#include "commands/credential.h"

namespace commands::session {

TokenRead read_token(platform::Keychain& keychain, const Warn& warn)
{
    auto stored = credential::get(keychain, credential::TOKEN_ACCOUNT);
    if (!stored) {
        if (warn)
            warn("Failed to read auth token: " + stored.error());
        return { TokenRead::Failed {} };
    }
    if (!*stored || (*stored)->empty())
        return { TokenRead::NoToken {} };
    return { TokenRead::Token { std::move(**stored) } };
}

std::expected<void, std::string> start_session_tracking(::session::SessionState& state, const runtime::Clock& clock,
    const std::string& workspace_id, const std::optional<std::string>& session_id)
{
    auto active = state.active.lock();
    if (!active)
        return std::unexpected(active.error());
    auto& record = **active;
    if (record && ::session::same_session(record->session_id, session_id))
        return {};
    const auto now = clock.now();
    record = ::session::ActiveSession { workspace_id, session_id, now, now };
    return {};
}

void forget_active_session(::session::SessionState& state)
{
    if (auto active = state.active.lock())
        **active = std::nullopt;
}

bool forget_if(::session::SessionState& state, const std::optional<std::string>& session_id, bool when_none,
    const std::function<void()>& stop_local_tracking)
{
    auto active = state.active.lock();
    if (!active)
        return false;
    auto& record = **active;
    if (record) {
        if (!::session::same_session(record->session_id, session_id))
            return false;
        record = std::nullopt;
    } else if (!when_none) {
        return false;
    }
    // Under the session lock, so no reader sees the record gone while tracking still runs.
    if (stop_local_tracking)
        stop_local_tracking();
    return true;
}

}
