#include "platform/linux/notification_permission.h"

#include "platform/linux/libnotify_notifier.h"

#include <libnotify/notify.h>

#include <mutex>

namespace platform::linux_desktop {

LibnotifyPermission::LibnotifyPermission(std::string app_name)
    : m_app_name(std::move(app_name))
{
}

std::optional<bool> LibnotifyPermission::granted()
{
    // notify_init is not thread-safe; the rest of libnotify's calls here are.
    static std::mutex init_mutex;
    {
        std::lock_guard lock(init_mutex);
        if (!notify_is_initted() && !notify_init(m_app_name.c_str()))
            return false;
    }
    return notification_server_answers();
}

std::string LibnotifyPermission::request()
{
    return granted().value_or(false) ? "granted" : "denied";
}

}
