#pragma once
// Which application and window are in front, for the tracking loop.
//
// The foreground probe asks the platform's front process for its answer text
// "pid|||name|||title", prefers a window name from the window list for that
// process, and adds the process's command name. Every part runs under a short
// time limit, and every failure makes the probe answer none. The probe blocks
// its thread and keeps no state, so calls may overlap.

#include "host/app.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
struct Platform;
struct WindowRecord;
}

namespace tracking::window_tracker {

inline constexpr std::chrono::milliseconds FRONT_PROCESS_LIMIT { 1500 };
inline constexpr std::chrono::milliseconds COMMAND_NAME_LIMIT { 1000 };
// Windows above this layer (panels, docks, the desktop) belong to no application.
inline constexpr std::int32_t MAX_APPLICATION_LAYER = 8;

// The foreground window as the tracker sees it.
struct WindowInfo {
    std::string app;
    std::string title;
    // The process's command name; empty when it could not be told.
    std::string exe_path;
    std::uint32_t pid { 0 };

    bool operator==(const WindowInfo&) const = default;
};

// --- the pieces ---

struct FrontAnswer {
    std::uint32_t pid { 0 };
    std::string app;
    std::string title;
    bool operator==(const FrontAnswer&) const = default;
};

// Parses "pid|||name|||title" (trimmed; the title keeps further separators and
// may be missing). None without a separator or with an identifier that is not
// an unsigned 32-bit decimal number.
std::optional<FrontAnswer> parse_front_answer(std::string_view answer);

// The title for process `pid`: its first named layer-0 window in list order,
// else its first named window of another layer up to 8, else `script_title`.
std::string choose_title(
    const std::optional<std::vector<platform::WindowRecord>>& windows, std::uint32_t pid, std::string script_title);

// --- the probes ---

// The foreground window; none when there is no usable answer.
std::optional<WindowInfo> get_foreground(platform::Platform& platform);
std::optional<WindowInfo> get_foreground_window(const host::AppHandle& app);

}
