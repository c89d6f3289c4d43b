#include "platform/linux/child_process.h"

#include "runtime/unique_fd.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

extern char** environ;

namespace platform::linux_desktop {

namespace {

class SpawnActions {
public:
    SpawnActions() { m_ok = ::posix_spawn_file_actions_init(&m_actions) == 0; }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions()
    {
        if (m_ok)
            ::posix_spawn_file_actions_destroy(&m_actions);
    }
    bool ok() const { return m_ok; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_ok { false };
};

class SpawnAttributes {
public:
    SpawnAttributes() { m_ok = ::posix_spawnattr_init(&m_attributes) == 0; }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes()
    {
        if (m_ok)
            ::posix_spawnattr_destroy(&m_attributes);
    }
    bool ok() const { return m_ok; }
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
    bool m_ok { false };
};

std::vector<char*> argv_pointers(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    return args;
}

// What the pipe gave so far; `failed` once a read went wrong.
struct Collected {
    std::string text;
    bool at_end { false };
    bool failed { false };
};

// Reads whatever is there without blocking.
void drain(int fd, Collected& out)
{
    char buffer[4096];
    while (!out.at_end && !out.failed) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            out.at_end = true;
        } else if (errno == EINTR) {
            continue;
        } else {
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                out.failed = true;
            return;
        }
    }
}

void kill_and_reap(pid_t pid)
{
    (void)::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

}

ProgramRun run_program(const std::vector<std::string>& argv, std::optional<std::chrono::milliseconds> limit)
{
    ProgramRun run;
    if (argv.empty() || argv.front().empty())
        return run;

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return run;
    runtime::UniqueFd read_end(ends[0]);
    runtime::UniqueFd write_end(ends[1]);
    // Only our end is non-blocking; the child gets an ordinary pipe.
    (void)::fcntl(write_end.get(), F_SETFL, ::fcntl(write_end.get(), F_GETFL) & ~O_NONBLOCK);

    SpawnActions actions;
    if (!actions.ok() || ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0
        || ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1) != 0
        || ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0) != 0)
        return run;

    auto args = argv_pointers(argv);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ) != 0)
        return run;
    // The child holds its own copy; ours would keep the pipe from ever ending.
    write_end.reset();

    using Steady = std::chrono::steady_clock;
    const auto deadline = limit ? std::optional(Steady::now() + *limit) : std::nullopt;
    Collected out;
    while (true) {
        drain(read_end.get(), out);
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            run.end = ProgramRun::End::Exited;
            run.wait_status = status;
            break;
        }
        if (ended < 0 && errno != EINTR) {
            kill_and_reap(pid);
            run.end = ProgramRun::End::Lost;
            return run;
        }
        auto pause = POLL_INTERVAL;
        if (deadline) {
            const auto now = Steady::now();
            if (now >= *deadline) {
                kill_and_reap(pid);
                run.end = ProgramRun::End::TimedOut;
                return run;
            }
            pause = std::min(pause, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
        }
        // Output wakes the wait early so the pipe never fills and stalls the child.
        pollfd watch { out.at_end || out.failed ? -1 : read_end.get(), POLLIN, 0 };
        (void)::poll(&watch, 1, static_cast<int>(pause.count()));
    }

    // What is left once it has ended; a grandchild still holding the pipe does
    // not keep us here, as the read end never blocks.
    drain(read_end.get(), out);
    if (!out.failed)
        run.output = std::move(out.text);
    return run;
}

std::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv.front().empty())
        return std::unexpected("no program");
    SpawnActions actions;
    if (!actions.ok() || ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0
        || ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0) != 0
        || ::posix_spawn_file_actions_adddup2(actions.get(), 1, 2) != 0)
        return std::unexpected("cannot set up its standard streams");

    // What we ignore or block (a broken pipe, say) would otherwise carry over to it.
    SpawnAttributes attributes;
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    if (!attributes.ok() || ::posix_spawnattr_setsigmask(attributes.get(), &none) != 0
        || ::posix_spawnattr_setsigdefault(attributes.get(), &all) != 0
        || ::posix_spawnattr_setflags(
               attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)
            != 0)
        return std::unexpected("cannot set up its session");

    auto args = argv_pointers(argv);
    pid_t pid = -1;
    if (const int error = ::posix_spawnp(&pid, args[0], actions.get(), attributes.get(), args.data(), environ);
        error != 0)
        return std::unexpected(std::strerror(error));
    return pid;
}

}
