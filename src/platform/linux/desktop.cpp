#include "platform/linux/desktop.h"

#include "platform/linux/child_process.h"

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

    // No shell: the address is one argv entry, never parsed as a command line. The
    // browser it starts must outlive our terminal and our process group.
    auto pid = spawn_detached({ m_opener, url });
    if (!pid)
        return std::unexpected("failed to run " + m_opener + ": " + pid.error());

    const auto deadline = std::chrono::steady_clock::now() + m_verdict_limit;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(*pid, &status, WNOHANG);
        if (ended == *pid) {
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
            std::thread([pid = *pid] { (void)::waitpid(pid, nullptr, 0); }).detach();
            return {};
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

}
