#pragma once
// The privacy switches of an X11 desktop: any client may read the screen, and
// settings panes open through the desktop's opener where one has a counterpart.

#include "platform/platform.h"

#include <map>
#include <memory>
#include <string>

namespace platform::linux_desktop {

class X11ScreenCapture final : public ScreenCapture {
public:
    // True in an X11 session, where nothing stands between a client and the
    // screen; false under Wayland or without a display.
    bool preflight() override;
};

class XdgSettingsPanes final : public SettingsPanes {
public:
    // System-settings address → the address the desktop's opener takes.
    using Counterparts = std::map<std::string, std::string, std::less<>>;

    // The Debian desktops register no address for their privacy, camera,
    // microphone or notification panes, so by default nothing has a counterpart.
    explicit XdgSettingsPanes(std::shared_ptr<Desktop> desktop, Counterparts counterparts = {});

    void open_pane(const std::string& address) override;

private:
    std::shared_ptr<Desktop> m_desktop;
    Counterparts m_counterparts;
};

}
