#pragma once
// Notifications on a Linux desktop through libnotify. The "default" action (a
// click on the notification's body) runs the click handler; the body is
// escaped for servers that read markup, which would otherwise take service or
// user text as markup, and left as it is for the others, which show it as it is.

#include "platform/notifier.h"

#include <atomic>
#include <string>

namespace platform::linux_desktop {

// Whether a notification server answers on the session bus (libnotify initialised).
bool notification_server_answers();

class LibnotifyNotifier final : public Notifier {
public:
    explicit LibnotifyNotifier(std::string app_name = "Tallomer");

    bool install() override;
    bool available() const override;
    std::expected<void, std::string> send(const Notification& notification, std::function<void()> on_click) override;
    // Allowed when a notification server answers on the session bus; there is
    // no per-app permission to ask for.
    AuthorizationStatus authorization_status() override;
    bool request_authorization() override;

private:
    bool server_answers();

    std::string m_app_name;
    std::atomic<bool> m_available { false };
};

// The body text with markup characters escaped.
std::string escape_markup(const std::string& text);
// The plain-text body as a server that does or does not read markup shows it right.
std::string body_for_server(const std::string& text, bool server_reads_markup);
// Whether the notification server lists the "body-markup" capability.
bool server_reads_body_markup();

}
