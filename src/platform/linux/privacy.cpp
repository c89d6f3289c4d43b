#include "platform/linux/privacy.h"

#include <cstdlib>
#include <string_view>

namespace platform::linux_desktop {

namespace {

std::string_view env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

}

bool X11ScreenCapture::preflight()
{
    return !env("DISPLAY").empty() && env("XDG_SESSION_TYPE") != "wayland";
}

XdgSettingsPanes::XdgSettingsPanes(std::shared_ptr<Desktop> desktop, Counterparts counterparts)
    : m_desktop(std::move(desktop))
    , m_counterparts(std::move(counterparts))
{
}

void XdgSettingsPanes::open_pane(const std::string& address)
{
    auto it = m_counterparts.find(address);
    if (it == m_counterparts.end() || !m_desktop)
        return;
    (void)m_desktop->open_url(it->second);
}

}
