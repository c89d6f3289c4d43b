#pragma once
// The native record of which service timer session this app is tracking, as
// the web interface and the shell change it, and the bearer-token read of the
// background loops.
//
// These take their dependencies explicitly; the command handlers that take the
// application handle are in commands/handlers.h.

#include "platform/keychain.h"
#include "runtime/clock.h"
#include "session/state.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace commands::session {

// The three-way token read: a token, none stored (or an empty one), or a
// keychain failure (already logged).
struct TokenRead {
    struct Token {
        std::string text;
        bool operator==(const Token&) const = default;
    };
    struct NoToken {
        bool operator==(const NoToken&) const = default;
    };
    struct Failed {
        bool operator==(const Failed&) const = default;
    };

    std::variant<Token, NoToken, Failed> value;

    bool operator==(const TokenRead&) const = default;
    const std::string* token() const
    {
        auto* t = std::get_if<Token>(&value);
        return t ? &t->text : nullptr;
    }
    bool failed() const { return std::holds_alternative<Failed>(value); }
};

using Warn = std::function<void(std::string_view text)>;

// Reads the keychain afresh. A failure is reported through `warn` as
// "Failed to read auth token: {}" and answered as Failed.
TokenRead read_token(platform::Keychain& keychain, const Warn& warn);

// Records {workspace, session, now, now} unless the same session identifier is
// already recorded (then nothing changes, whatever the workspace). Fails only
// on a poisoned lock.
std::expected<void, std::string> start_session_tracking(::session::SessionState& state, const runtime::Clock& clock,
    const std::string& workspace_id, const std::optional<std::string>& session_id);

// Empties the record; a poisoned lock leaves it. Tracking keeps running.
void forget_active_session(::session::SessionState& state);

// Empties the record when its session identifier equals `session_id` and ends
// local tracking under the session lock; with nothing recorded ends local
// tracking when `when_none`. True when it did either.
bool forget_if(::session::SessionState& state, const std::optional<std::string>& session_id, bool when_none,
    const std::function<void()>& stop_local_tracking);

}
