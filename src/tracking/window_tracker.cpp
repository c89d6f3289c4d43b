#include "tracking/window_tracker.h"

#include "runtime/parse.h"
#include "runtime/text.h"

#include "platform/platform.h"
#include "tracking/app_classifier.h"

#include <limits>

namespace tracking::window_tracker {

namespace {

using runtime::text::trim;

constexpr std::string_view SEPARATOR = "|||";

std::optional<std::uint32_t> parse_pid(std::string_view text)
{
    const auto value = runtime::parse_unsigned(text, std::numeric_limits<std::uint32_t>::max());
    if (!value)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

}

std::optional<FrontAnswer> parse_front_answer(std::string_view answer)
{
    answer = trim(answer);
    const auto first = answer.find(SEPARATOR);
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::string_view pid_text = answer.substr(0, first);
    std::string_view rest = answer.substr(first + SEPARATOR.size());
    std::string_view name = rest;
    std::string_view title;
    if (const auto second = rest.find(SEPARATOR); second != std::string_view::npos) {
        name = rest.substr(0, second);
        title = rest.substr(second + SEPARATOR.size());
    }
    const auto pid = parse_pid(trim(pid_text));
    if (!pid)
        return std::nullopt;
    return FrontAnswer { *pid, std::string(trim(name)), std::string(trim(title)) };
}

std::string choose_title(
    const std::optional<std::vector<platform::WindowRecord>>& windows, std::uint32_t pid, std::string script_title)
{
    if (!windows)
        return script_title;
    std::optional<std::string> candidate;
    for (const auto& window : *windows) {
        if (!window.owner_pid || static_cast<std::int64_t>(*window.owner_pid) != static_cast<std::int64_t>(pid))
            continue;
        if (window.layer > MAX_APPLICATION_LAYER || !window.named())
            continue;
        if (window.layer == platform::NORMAL_WINDOW_LAYER)
            return *window.name;
        if (!candidate)
            candidate = *window.name;
    }
    return candidate ? *candidate : script_title;
}

std::optional<WindowInfo> get_foreground(platform::Platform& platform)
{
    if (!platform.front_process)
        return std::nullopt;
    const auto text = platform.front_process->describe(FRONT_PROCESS_LIMIT);
    if (!text)
        return std::nullopt;
    auto answer = parse_front_answer(*text);
    if (!answer)
        return std::nullopt;

    WindowInfo info;
    info.pid = answer->pid;
    info.app = std::move(answer->app);
    {
        // Released before the process table is asked.
        auto windows = platform.window_list ? platform.window_list->on_screen() : std::nullopt;
        info.title = choose_title(windows, answer->pid, std::move(answer->title));
    }
    if (auto name = platform.front_process->command_name(answer->pid, COMMAND_NAME_LIMIT))
        info.exe_path = std::string(trim(*name));
    return info;
}

std::optional<WindowInfo> get_foreground_window(const host::AppHandle& app)
{
    return get_foreground(app->platform());
}

}
