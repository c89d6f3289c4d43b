#include "platform/linux/linux_platform.h"

#include "platform/linux/desktop.h"
#include "platform/linux/keychain.h"
#include "platform/linux/libnotify_notifier.h"
#include "platform/linux/notification_permission.h"
#include "platform/linux/privacy.h"
#include "platform/linux/scripts.h"
#include "platform/linux/x11_idle_time.h"
#include "platform/linux/x11_windows.h"

namespace platform {

std::shared_ptr<Platform> linux_platform()
{
    auto p = std::make_shared<Platform>();
    p->desktop = std::make_shared<linux_desktop::XdgDesktop>();
    p->notification_permission = std::make_shared<linux_desktop::LibnotifyPermission>();
    p->notifier = std::make_shared<linux_desktop::LibnotifyNotifier>();
    p->keychain = linux_desktop::SecretServiceKeychain::create();
    p->scripts = std::make_shared<linux_desktop::OsascriptRunner>();
    p->screen_capture = std::make_shared<linux_desktop::X11ScreenCapture>();
    p->settings_panes = std::make_shared<linux_desktop::XdgSettingsPanes>(p->desktop);
    // One X connection serves every probe of the app.
    auto x11 = linux_desktop::X11Probes::open();
    p->window_list = std::make_shared<linux_desktop::X11WindowList>(x11);
    p->front_process = std::make_shared<linux_desktop::X11FrontProcess>(x11);
    p->idle_time = std::make_shared<linux_desktop::X11IdleTime>(x11.display);
    return p;
}

}
