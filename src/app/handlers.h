#pragma once
// Command handlers that join features: the key-value files, the account calls
// with the coach's reset, and the session record with the nudge popups, as the
// dispatcher calls them: the application handle, the state object the command
// receives, then the arguments in the order of the command table. Each builds
// what it needs (HTTP client, keychain, data directory, build settings) from
// the handle and calls the logic in the feature folders.

#include "coaching/state.h"
#include "host/app.h"
#include "host/types.h"
#include "timer/session_state.h"

#include <functional>
#include <optional>
#include <string>

namespace app {

// Steps owned by other areas that these handlers must run. The setup step
// manages one (app->manage(std::make_shared<app::Hooks>(...))); an unset
// step is skipped.
struct Hooks {
    // Closes every nudge popup.
    std::function<void(const host::AppHandle&)> close_nudges;
};

// kv_read (at once): the stored text, or null.
host::Reply kv_read(const host::AppHandle& app, const std::string& key);
// kv_write (at once): null.
host::Reply kv_write(const host::AppHandle& app, const std::string& key, const std::string& value);

// auth_session (task): the user object, or null.
host::Reply auth_session(const host::AppHandle& app, coaching::CoachState& coach);
// auth_sign_out (task): null.
host::Reply auth_sign_out(const host::AppHandle& app, coaching::CoachState& coach);
// forget_session (at once): null.
host::Reply forget_session(const host::AppHandle& app, coaching::CoachState& coach);

// start_session_tracking (at once): null.
host::Reply start_session_tracking(const host::AppHandle& app, timer::SessionState& state,
    const std::string& workspace_id, const std::optional<std::string>& session_id);
// end_session_tracking (at once): null, always.
host::Reply end_session_tracking(const host::AppHandle& app);

}
