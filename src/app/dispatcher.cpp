#include "app/dispatcher.h"

#include "app/environment.h"
#include "commands/handlers.h"
#include "session/running.h"

#include <algorithm>

namespace app {

namespace {

host::Reply null_reply()
{
    return host::Json(nullptr);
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
        { "get_platform", Mode::AtOnce, [](auto&, auto&, auto&) -> host::Reply { return "macos"; } },
        { "app_environment", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                return environment_json(app->config().build);
            } },
        { "set_recording_allowed", Mode::AtOnce,
            [](auto&, const Args& args, auto&) -> host::Reply {
                auto allowed = args.boolean("allowed");
                if (!allowed)
                    return std::unexpected(allowed.error());
                session::RECORDING_ALLOWED.exchange(*allowed, std::memory_order_seq_cst);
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
                return commands::kv_read(app, key);
            } },
        { "kv_write", Mode::AtOnce,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(key, args.text("key"));
                ARG(value, args.text("value"));
                return commands::kv_write(app, key, value);
            } },
        { "api_request", Mode::Task,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(method, args.text("method"));
                ARG(path, args.text("path"));
                ARG(body, args.optional_json("body"));
                return commands::api_request(app, method, path, body);
            } },
        { "auth_session", Mode::Task,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                STATE(coach, session::CoachState, "auth_session");
                return commands::auth_session(app, coach);
            } },
        { "auth_sign_out", Mode::Task,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                STATE(coach, session::CoachState, "auth_sign_out");
                return commands::auth_sign_out(app, coach);
            } },
        { "forget_session", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                STATE(coach, session::CoachState, "forget_session");
                return commands::forget_session(app, coach);
            } },
        { "start_session_tracking", Mode::AtOnce,
            [](const host::AppHandle& app, const Args& args, auto&) -> host::Reply {
                ARG(workspace_id, args.text("workspaceId"));
                ARG(session_id, args.optional_text("sessionId"));
                STATE(sessions, session::SessionState, "start_session_tracking");
                return commands::start_session_tracking(app, sessions, workspace_id, session_id);
            } },
        { "end_session_tracking", Mode::AtOnce,
            [](const host::AppHandle& app, auto&, auto&) -> host::Reply {
                return commands::end_session_tracking(app);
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
