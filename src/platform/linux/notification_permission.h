#pragma once
// The notification permission on a Linux desktop: notifications are allowed
// when libnotify can start and a notification server answers on the session bus.

#include "platform/platform.h"

namespace platform::linux_desktop {

class LibnotifyPermission final : public NotificationPermission {
public:
    explicit LibnotifyPermission(std::string app_name = "Tallomer");

    std::optional<bool> granted() override;
    // There is nothing to ask on Linux: the answer is the current state.
    std::string request() override;

private:
    std::string m_app_name;
};

}
