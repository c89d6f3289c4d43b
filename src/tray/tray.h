#pragma once
// The tray icon "main": its menu (timer entry, "Show Tallomer", "Quit
// Tallomer"), the text beside it, and what a menu choice or a left click does.
// The web interface keeps the menu and the text in step with its timer through
// update_tray_menu and update_tray_title.

#include "host/app.h"

#include <mutex>
#include <optional>
#include <string>

namespace tray {

inline constexpr const char* TRAY_ID = "main";
inline constexpr const char* TRAY_NOT_FOUND = "tray not found";

// The label as the menu shows it: under 37 characters (Unicode scalar values)
// unchanged, otherwise its first 35 and "…".
std::string truncate_label(const std::string& label);

// "Stop timer", "Stop timer · {label}", "Start timer" or "Start: {label}"; an
// empty label counts as none.
std::string timer_entry_text(bool running, const std::optional<std::string>& label);

// What the timer entry offers, as the last menu set: running, and whether it names a task.
struct TrayTimerEntry {
    std::mutex mutex;
    bool running { false };
    bool names_task { false };
};

host::Result<host::Menu> build_tray_menu(
    const host::AppHandle& app, bool running, const std::optional<std::string>& label);

host::Status update_tray_menu(const host::AppHandle& app, bool running, const std::optional<std::string>& label);

// The title last asked for, which a tray host taking the icon shows at once.
struct TrayTitle {
    std::mutex mutex;
    std::optional<std::string> title;
};

// Sent to the pages, with true or false, when a tray host takes the icon or lets it go.
inline constexpr const char* TRAY_HOSTED_EVENT = "tray:hosted";

// Sets the text beside the icon (none removes it); the tooltip keeps the name.
// Without a tray host it is only kept, for when one takes the icon.
host::Status update_tray_title(const host::AppHandle& app, const std::optional<std::string>& title);

// Whether a tray host holds the icon, so that a title shows anywhere.
host::Result<bool> tray_hosted(const host::AppHandle& app);

// A tray host took the icon or let it go: the kept title is shown at once, the
// host's ticker rests or goes on, and the pages are told.
void on_tray_host_changed(const host::AppHandle& app, bool hosted);

void on_tray_menu_event(const host::AppHandle& app, const std::string& item_id);
void on_tray_event(const host::AppHandle& app, const host::TrayEvent& event);

// The setup step's tray part: menu for a stopped timer, left click to the icon
// handler, and both handlers. False when there is no tray "main".
bool attach_tray(const host::AppHandle& app);

}
