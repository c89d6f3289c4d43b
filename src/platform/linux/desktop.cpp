#include "platform/linux/desktop.h"

#include <glib.h>

#include <memory>

namespace platform::linux_desktop {

XdgDesktop::XdgDesktop(std::string opener)
    : m_opener(std::move(opener))
{
}

Status XdgDesktop::open_url(const std::string& url)
{
    // The opener would read a leading dash as one of its own options.
    if (url.empty() || url.front() == '-')
        return std::unexpected("refusing to open `" + url + "`");

    // No shell: the address is one argv entry, never parsed as a command line.
    // Without DO_NOT_REAP_CHILD GLib detaches the child through an intermediate
    // process, so nothing is left to reap and the call returns at once.
    gchar* argv[] = { const_cast<gchar*>(m_opener.c_str()), const_cast<gchar*>(url.c_str()), nullptr };
    GError* raw_error = nullptr;
    const gboolean started = g_spawn_async(nullptr, argv, nullptr,
        GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
        nullptr, &raw_error);
    std::unique_ptr<GError, decltype(&g_error_free)> error(raw_error, g_error_free);
    if (!started)
        return std::unexpected("failed to run " + m_opener + ": " + (error ? error->message : "unknown error"));
    return {};
}

}
