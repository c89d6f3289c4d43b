#include "platform/linux/notification_permission.h"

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
    gchar* name = nullptr;
    gchar* vendor = nullptr;
    gchar* version = nullptr;
    gchar* spec_version = nullptr;
    const bool answered = notify_get_server_info(&name, &vendor, &version, &spec_version);
    g_free(name);
    g_free(vendor);
    g_free(version);
    g_free(spec_version);
    return answered;
}

std::string LibnotifyPermission::request()
{
    return granted().value_or(false) ? "granted" : "denied";
}

}
