#pragma once
// System notifications for the web interface and the coach: posting them,
// whether they are allowed, and the click that brings the main window forward.
// Every call to the notification server runs on a thread of its own with a
// time limit, so a server that hangs never holds a command or the UI thread.

#include "host/app.h"
#include "platform/notifier.h"

#include <chrono>
#include <optional>
#include <string>

namespace notify::native_notify {

inline constexpr auto STATUS_LIMIT = std::chrono::seconds(5);
// The user may be reading the system's question.
inline constexpr auto REQUEST_LIMIT = std::chrono::seconds(120);
inline constexpr auto SEND_LIMIT = std::chrono::seconds(5);

// Prepares the notifier; the first step of setup, on the UI thread.
void init(const host::AppHandle& app);

// Posts a notification whose click shows and focuses the main window. An empty
// body posts the title only. Without a usable notifier it writes one line to
// standard error and succeeds. Blocks up to SEND_LIMIT.
host::Status send(const host::AppHandle& app, const std::string& title, const std::string& body, bool sound);

// Command bodies.
host::Reply native_notification_send(const host::AppHandle& app, const std::string& title,
    const std::optional<std::string>& body, std::optional<bool> sound);
host::Reply native_notification_permission(const host::AppHandle& app, bool prompt);
host::Reply notification_status(const host::AppHandle& app);

// "notDetermined", "denied", "authorized", "provisional", "unknown" or "unsupported".
std::string status_text(platform::AuthorizationStatus status);
// "hourlooms-" and the nanoseconds since the Unix epoch at `now` (0 before it),
// raised where needed so that no two identifiers of this process are equal.
std::string next_identifier(runtime::WallTime now);

}
