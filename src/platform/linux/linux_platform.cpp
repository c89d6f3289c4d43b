#include "platform/linux/linux_platform.h"

#include "platform/linux/desktop.h"
#include "platform/linux/keychain.h"
#include "platform/linux/notification_permission.h"

namespace platform {

std::shared_ptr<Platform> linux_platform()
{
    auto p = std::make_shared<Platform>();
    p->desktop = std::make_shared<linux_desktop::XdgDesktop>();
    p->notification_permission = std::make_shared<linux_desktop::LibnotifyPermission>();
    p->keychain = linux_desktop::SecretServiceKeychain::create();
    return p;
}

}
