#include "app/handlers.h"

#include "auth/account.h"
#include "db/kv.h"
#include "host/app.h"
#include "platform/platform.h"
#include "runtime/log.h"
#include "timer/ledger_credit.h"
#include "timer/session_record.h"

namespace app {

namespace {

constexpr const char* NO_KEYCHAIN = "no keychain is available";

host::Reply null_reply()
{
    return host::Json(nullptr);
}

host::Reply from_status(const std::expected<void, std::string>& status)
{
    if (!status)
        return std::unexpected(status.error());
    return null_reply();
}

platform::Keychain* keychain_of(const host::AppHandle& app)
{
    return app->platform().keychain.get();
}

auth::SignedOut signed_out(coaching::CoachState& coach)
{
    return [&coach] { coach.signed_out(); };
}

std::function<void()> hook(const host::AppHandle& app, std::function<void(const host::AppHandle&)> Hooks::*step)
{
    auto hooks = app->try_state<Hooks>();
    if (!hooks || !((*hooks).*step))
        return {};
    return [app, hooks, step] { ((*hooks).*step)(app); };
}

}

host::Reply kv_read(const host::AppHandle& app, const std::string& key)
{
    if (!db::kv::valid_key(key))
        return std::unexpected("invalid key");
    auto dir = app->app_data_dir();
    if (!dir)
        return std::unexpected(dir.error());
    auto text = db::kv::kv_read(*dir, key);
    if (!text)
        return std::unexpected(text.error());
    if (!*text)
        return null_reply();
    return host::Json(std::move(**text));
}

host::Reply kv_write(const host::AppHandle& app, const std::string& key, const std::string& value)
{
    if (!db::kv::valid_key(key))
        return std::unexpected("invalid key");
    auto dir = app->app_data_dir();
    if (!dir)
        return std::unexpected(dir.error());
    // The ledger's writes keep a credit the quit clean-up made after the page took its view.
    if (key == timer::LEDGER_KEY)
        return from_status(timer::page_write_ledger(app, value));
    return from_status(db::kv::kv_write(*dir, key, value));
}

host::Reply auth_session(const host::AppHandle& app, coaching::CoachState& coach)
{
    auto* keychain = keychain_of(app);
    if (!keychain)
        return std::unexpected(NO_KEYCHAIN);
    auto http = auth::client();
    return auth::auth_session(*keychain, *http, app->settings().build.api_base, signed_out(coach));
}

host::Reply auth_sign_out(const host::AppHandle& app, coaching::CoachState& coach)
{
    auto* keychain = keychain_of(app);
    if (!keychain)
        return std::unexpected(NO_KEYCHAIN);
    auto http = auth::client();
    return from_status(auth::auth_sign_out(
        *keychain, *http, app->settings().build.api_base, signed_out(coach), hook(app, &Hooks::close_nudges)));
}

host::Reply forget_session(const host::AppHandle& app, coaching::CoachState& coach)
{
    auto* keychain = keychain_of(app);
    if (!keychain)
        return std::unexpected(NO_KEYCHAIN);
    return from_status(auth::forget_session(*keychain, signed_out(coach)));
}

host::Reply start_session_tracking(const host::AppHandle& app, timer::SessionState& state,
    const std::string& workspace_id, const std::optional<std::string>& session_id)
{
    // An identifier that could never be uploaded is refused before anything changes.
    if (auto checked = timer::check_session_ids(workspace_id, session_id); !checked)
        return std::unexpected(checked.error());
    // First and always, also when the record is left as it is; never under the session lock.
    if (auto close = hook(app, &Hooks::close_nudges))
        close();
    return from_status(timer::start_session_tracking(state, app->clock(), workspace_id, session_id));
}

host::Reply end_session_tracking(const host::AppHandle& app)
{
    timer::forget_active_session(app);
    return null_reply();
}

}
