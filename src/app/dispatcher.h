#pragma once
// The single entry point of the program's own commands: recognises the name,
// reads the arguments, finds the state objects, and runs the handler at once or
// as a task.

#include "app/args.h"
#include "host/app.h"

namespace app {

enum class Mode { AtOnce, Task };

// The most seconds tick_tray_title takes, either way: no timer runs for a year,
// and a larger count is a page fault, not a time to show.
inline constexpr std::int64_t MAX_TRAY_ELAPSED_SECONDS = 366LL * 24 * 60 * 60;

using Handler = std::function<host::Reply(const host::AppHandle&, const Args&, const std::string& window_label)>;

struct Command {
    std::string_view name;
    Mode mode;
    Handler handler;
};

const std::vector<Command>& command_table();

// False when `invocation.name` is not a command; the host then answers
// "Command {} not found". When true, the reply has been or will be sent.
bool dispatch(const host::AppHandle& app, host::Invocation& invocation);

// A managed state object, or the error text for a command that ran too early.
template<typename T>
host::Result<std::shared_ptr<T>> require_state(
    const host::AppHandle& app, std::string_view type, std::string_view command)
{
    if (auto state = app->try_state<T>())
        return state;
    return std::unexpected(
        "state `" + std::string(type) + "` needed by command `" + std::string(command) + "` is not set up yet");
}

}
