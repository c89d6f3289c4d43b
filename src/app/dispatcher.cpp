#include "app/dispatcher.h"
#include "sync/sync_state.h"

#include "app/environment.h"
#include "app/handlers.h"
#include "auth/sign_in.h"
#include "coaching/coach.h"
#include "coaching/idle_watchdog.h"
#include "coaching/nudge_popup.h"
#include "coaching/presence.h"
#include "coaching/running.h"
#include "coaching/window_behind.h"
#include "db/db_state.h"
#include "notify/native_notify.h"
#include "sync/activity_sync.h"
#include "sync/api_request.h"
#include "tracking/permissions.h"
#include "tracking/tracker.h"
#include "tracking/window_tracker.h"
#include "tray/tray.h"
#include "tray/tray_ticker.h"
#include "updates/changelog.h"

#include <algorithm>

namespace app {

namespace {

host::Reply null_reply()
{
    return host::Json(nullptr);
}

host::Reply from_status(const host::Status& status)
{
    if (!status)
        return std::unexpected(status.error());
    return null_reply();
}

// Reads one argument or returns its error from the enclosing handler.
#define ARG(name, expr)                                                                                                \
    auto name##_arg = (expr);                                                                                          \
    if (!name##_arg)                                                                                                   \
        return std::unexpected(name##_arg.error());                                                                    \
    auto& name = *name##_arg

#define STATE(name, Type, command)                                                                                     \
    auto name##_state = require_state<Type>(app, #Type, command);                                                      \
    if (!name##_state)                                                                                                 \
        return std::unexpected(name##_state.error());                                                                  \
    auto& name = **name##_state

std::vector<Command> build_table()
{
    std::vector<Command> table {
        { "get_platform", Mode::AtOnce, [](auto&, auto&, auto&) -> host::Reply { return "linux"; } },
        { "app_environment", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                return environment_json(app->settings().build);
            } },
        { "set_recording_allowed", Mode::AtOnce,
            [](auto&, const Args& args, auto&) -> host::Reply {
                auto allowed = args.boolean("allowed");
                if (!allowed)
                    return std::unexpected(allowed.error());
                coaching::RECORDING_ALLOWED.exchange(*allowed, std::memory_order_seq_cst);
                return null_reply();
            } },
        { "quit_app", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                app->exit(0);
                return null_reply();
            } },
        { "kv_read", Mode::AtOnce,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(key, args.text("key"));
                return app::kv_read(app, key);
            } },
        { "kv_write", Mode::AtOnce,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(key, args.text("key"));
                ARG(value, args.text("value"));
                return app::kv_write(app, key, value);
            } },
        { "api_request", Mode::Task,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(method, args.text("method"));
                ARG(path, args.text("path"));
                ARG(body, args.optional_json("body"));
                return activity_sync::api_request(app, method, path, body);
            } },
        { "auth_session", Mode::Task,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                STATE(coach, coaching::CoachState, "auth_session");
                return app::auth_session(app, coach);
            } },
        { "auth_sign_out", Mode::Task,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                STATE(coach, coaching::CoachState, "auth_sign_out");
                return app::auth_sign_out(app, coach);
            } },
        { "forget_session", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                STATE(coach, coaching::CoachState, "forget_session");
                return app::forget_session(app, coach);
            } },
        { "auth_browser_start", Mode::Task,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(email, args.optional_text("email"));
                // A new user starts with a fresh coach.
                return auth::auth_browser_start(app, email, [app] {
                    if (auto coach = app->try_state<coaching::CoachState>())
                        coach->signed_out();
                });
            } },
        { "auth_browser_cancel", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply { return auth::auth_browser_cancel(app); } },
        { "start_session_tracking", Mode::AtOnce,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(workspace_id, args.text("workspaceId"));
                ARG(session_id, args.optional_text("sessionId"));
                STATE(sessions, timer::SessionState, "start_session_tracking");
                return app::start_session_tracking(app, sessions, workspace_id, session_id);
            } },
        { "end_session_tracking", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply { return app::end_session_tracking(app); } },
        { "update_tray_menu", Mode::AtOnce,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(running, args.boolean("running"));
                ARG(label, args.optional_text("activeLabel"));
                return from_status(tray::update_tray_menu(app, running, label));
            } },
        { "update_tray_title", Mode::AtOnce,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(title, args.optional_text("title"));
                return from_status(tray::update_tray_title(app, title));
            } },
        { "tray_hosted", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                auto hosted = tray::tray_hosted(app);
                if (!hosted)
                    return std::unexpected(hosted.error());
                return host::Json(*hosted);
            } },
        { "tick_tray_title", Mode::AtOnce,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(elapsed, args.optional_integer("elapsed"));
                if (elapsed && (*elapsed > MAX_TRAY_ELAPSED_SECONDS || *elapsed < -MAX_TRAY_ELAPSED_SECONDS))
                    return std::unexpected(args.wrap("elapsed",
                        "invalid value: integer `" + std::to_string(*elapsed)
                            + "`, expected whole seconds within a year"));
                return from_status(tray::tick_tray_title(app, elapsed));
            } },
        { "open_changelog", Mode::Task,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                return from_status(updates::open_changelog(app));
            } },
        { "fetch_changelog", Mode::Task,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                auto text = updates::fetch_changelog(app);
                if (!text)
                    return std::unexpected(text.error());
                return host::Json(std::move(*text));
            } },
        { "set_presence_workspace", Mode::AtOnce,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(workspace_id, args.optional_text("workspaceId"));
                STATE(presence, coaching::PresenceState, "set_presence_workspace");
                return from_status(coaching::presence::set_presence_workspace(presence, workspace_id));
            } },
        { "start_activity_sync", Mode::AtOnce,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(workspace_id, args.text("workspaceId"));
                ARG(project_id, args.text("projectId"));
                return from_status(activity_sync::begin_activity_sync(app, workspace_id, project_id));
            } },
        { "stop_activity_sync", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                STATE(sync, activity_sync::ActivitySyncState, "stop_activity_sync");
                return from_status(activity_sync::stop_activity_sync(sync));
            } },
        { "check_macos_permissions", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                return tracking::permissions::check_macos_permissions(app);
            } },
        { "open_media_settings", Mode::AtOnce,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(kind, args.text("kind"));
                return tracking::permissions::open_media_settings(app, kind);
            } },
        { "open_automation_settings", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                return tracking::permissions::open_automation_settings(app);
            } },
        { "open_screen_recording_settings", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                return tracking::permissions::open_screen_recording_settings(app);
            } },
        { "browser_access_status", Mode::Task,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                return tracking::permissions::browser_access_status(app);
            } },
        { "request_browser_access", Mode::Task,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(name, args.text("name"));
                return tracking::permissions::request_browser_access(app, name);
            } },
        { "start_tracking", Mode::Task,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(session_id, args.text("sessionId"));
                ARG(task_id, args.text("taskId"));
                ARG(workspace_id, args.optional_text("workspaceId"));
                return from_status(tracking::start_tracking(app, session_id, task_id, workspace_id));
            } },
        { "stop_tracking", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                STATE(tracker, tracking::TrackerState, "stop_tracking");
                return from_status(tracking::stop_tracking(tracker));
            } },
        { "clear_local_data", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                STATE(db, db::DbState, "clear_local_data");
                return from_status(tracking::clear_local_data(db));
            } },
        { "sync_running_timer", Mode::Task,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                return coaching::running::sync_running_timer(app);
            } },
        { "set_nudge_enabled", Mode::AtOnce,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(enabled, args.boolean("enabled"));
                STATE(coach, coaching::CoachState, "set_nudge_enabled");
                coaching::coach::set_nudge_enabled(coach, enabled);
                return null_reply();
            } },
        { "window_blurred", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                STATE(coach, coaching::CoachState, "window_blurred");
                coaching::coach::blurred(coach, app->clock());
                return null_reply();
            } },
        { "idle_stop_heard", Mode::Task,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(session_id, args.text("sessionId"));
                return host::Json(coaching::idle_watchdog::idle_stop_heard(app, session_id));
            } },
        { "peek_window_behind", Mode::Task,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                STATE(coach, coaching::CoachState, "peek_window_behind");
                return coaching::window_behind::peek_window_behind(app, coach);
            } },
        { "nudge_open", Mode::Task,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                coaching::nudge_popup::nudge_open(app);
                return null_reply();
            } },
        { "nudge_close", Mode::Task,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                coaching::nudge_popup::nudge_close(app);
                return null_reply();
            } },
        { "nudge_ready", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, const std::string& label) -> host::Reply {
                if (auto window = app->window(label))
                    coaching::nudge_popup::nudge_ready(*window);
                return null_reply();
            } },
        { "native_notification_send", Mode::Task,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(title, args.text("title"));
                ARG(body, args.optional_text("body"));
                ARG(sound, args.optional_boolean("sound"));
                return notify::native_notify::native_notification_send(app, title, body, sound);
            } },
        { "native_notification_permission", Mode::Task,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(prompt, args.boolean("prompt"));
                return notify::native_notify::native_notification_permission(app, prompt);
            } },
        { "notification_status", Mode::Task,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                return notify::native_notify::notification_status(app);
            } },
    };
    return table;
}

}

#undef ARG
#undef STATE

const std::vector<Command>& command_table()
{
    static const std::vector<Command> table = build_table();
    return table;
}

bool dispatch(const host::AppHandle& app, host::Invocation& invocation)
{
    const auto& table = command_table();
    auto it = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == invocation.name; });
    if (it == table.end())
        return false;
    const Command& command = *it;
    if (command.mode == Mode::AtOnce) {
        Args args(invocation.payload, command.name);
        invocation.respond(command.handler(app, args, invocation.window_label));
        return true;
    }
    app->tasks().spawn([app, &command, invocation = std::move(invocation)] {
        Args args(invocation.payload, command.name);
        invocation.respond(command.handler(app, args, invocation.window_label));
    });
    return true;
}

}
