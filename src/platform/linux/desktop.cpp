#include "platform/linux/desktop.h"

#include "platform/linux/child_process.h"

#include <glib.h>

#include <memory>
#include <thread>

#include <sys/wait.h>

namespace platform::linux_desktop {

XdgDesktop::XdgDesktop(std::string opener, std::chrono::milliseconds verdict_limit)
    : m_opener(std::move(opener))
    , m_verdict_limit(verdict_limit)
{
}

Status XdgDesktop::open_url(const std::string& url)
{
    // The opener would read a leading dash as one of its own options.
    if (url.empty() || url.front() == '-')
        return std::unexpected("refusing to open `" + url + "`");

    // No shell: the address is one argv entry, never parsed as a command line.
    gchar* argv[] = { const_cast<gchar*>(m_opener.c_str()), const_cast<gchar*>(url.c_str()), nullptr };
    GError* raw_error = nullptr;
    GPid pid = 0;
    const gboolean started = g_spawn_async(nullptr, argv, nullptr,
        GSpawnFlags(
            G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
        nullptr, nullptr, &pid, &raw_error);
    std::unique_ptr<GError, decltype(&g_error_free)> error(raw_error, g_error_free);
    if (!started)
        return std::unexpected("failed to run " + m_opener + ": " + (error ? error->message : "unknown error"));

    const auto deadline = std::chrono::steady_clock::now() + m_verdict_limit;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return {};
            if (WIFEXITED(status))
                return std::unexpected(
                    m_opener + " could not open the address (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
            return std::unexpected(m_opener + " could not open the address (it was killed)");
        }
        if (ended < 0)
            return {};
        if (std::chrono::steady_clock::now() >= deadline) {
            // Still running: the browser came up in its foreground. Reap it whenever it ends.
            std::thread([pid] { (void)::waitpid(pid, nullptr, 0); }).detach();
            return {};
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

}
