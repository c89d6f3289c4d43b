/*
 * Combines an flock on a file, which decides who runs, with a Unix socket through which a later
 * launch reaches the holder. The lock has to be held before the listener starts, because starting
 * deletes whatever socket file it finds. The listener's thread sleeps in poll on two descriptors,
 * the socket and an eventfd that the destructor writes to stop it. Both sides reach the socket
 * through an open descriptor of its folder and mark the end of a message by ending their sending
 * side, so no length is sent.
 */
#include "app/single_instance.h"

#include "runtime/unique_fd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace app::single_instance {

namespace {

namespace fs = std::filesystem;

// A stuck or silent peer never holds the listener longer than this.
constexpr int PEER_TIMEOUT_MS = 1000;
// The first copy may still be between taking the lock and listening.
constexpr int CONNECT_ATTEMPTS = 20;
constexpr auto CONNECT_PAUSE = std::chrono::milliseconds(100);
constexpr auto LOCK_RETRY_PAUSE = std::chrono::milliseconds(50);

std::string errno_text(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

using FdPtr = std::unique_ptr<runtime::UniqueFd>;

FdPtr own(int fd)
{
    return std::make_unique<runtime::UniqueFd>(fd);
}

// The socket's address through the open channel folder: short whatever the
// folder's own path, which may be longer than a socket address can hold.
sockaddr_un address_in(int dir_fd)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // With folder descriptor 7 the path is "/proc/self/fd/7/raise.sock", 26 characters. It
    // resolves only while that descriptor stays open, so callers keep the folder open across bind
    // or connect.
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%.*s", dir_fd, int(SOCKET_FILE.size()),
        SOCKET_FILE.data());
    return address;
}

std::expected<FdPtr, std::string> open_dir(const fs::path& dir)
{
    auto fd = own(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd->get() < 0)
        return std::unexpected(errno_text("cannot open " + dir.string()));
    return fd;
}

// The channel folder, made when missing, owned by us and reachable by nobody else.
std::expected<FdPtr, std::string> private_dir(const fs::path& dir)
{
    // An existing folder is fine here. Its owner and mode are checked below through the opened
    // descriptor, so the folder that was checked is the one used afterwards.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(errno_text("cannot create " + dir.string()));
    auto fd = open_dir(dir);
    if (!fd)
        return fd;
    struct stat info { };
    if (::fstat((*fd)->get(), &info) != 0)
        return std::unexpected(errno_text("cannot read " + dir.string()));
    if (info.st_uid != ::geteuid())
        return std::unexpected(dir.string() + " belongs to another user");
    if ((info.st_mode & 0777) != 0700 && ::fchmod((*fd)->get(), 0700) != 0)
        return std::unexpected(errno_text("cannot make " + dir.string() + " private"));
    return fd;
}

void set_timeouts(int fd)
{
    // Splits milliseconds into seconds and microseconds: 1000 gives 1 and 0, 1500 would give 1 and
    // 500000. The limit applies to each single receive or send.
    timeval limit { PEER_TIMEOUT_MS / 1000, (PEER_TIMEOUT_MS % 1000) * 1000 };
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Reads what the peer sends until it closes its side; a message longer than
// any we take stops the read early.
std::string read_message(int fd)
{
    constexpr std::size_t LONGEST = std::max({ RAISE_MESSAGE.size(), RAISED_ANSWER.size(), QUITTING_ANSWER.size() });
    std::string message;
    std::array<char, 16> buffer {};
    // The longest text is "quitting" with 8 characters, so reading goes on up to 8 and stops at 9
    // or more. The surplus stays in the message, so an overlong one never equals a valid one. A
    // timeout or error ends the loop as a close does, with whatever came so far.
    while (message.size() <= LONGEST) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        message.append(buffer.data(), std::size_t(n));
    }
    return message;
}

}

// --- the lock ---

DataDirLock::DataDirLock(FdPtr fd)
    : m_fd(std::move(fd))
{
}

std::expected<std::optional<DataDirLock>, std::string> DataDirLock::try_acquire(const fs::path& data_dir)
{
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    const fs::path file = data_dir / LOCK_FILE;
    // The flock belongs to this open file and lasts until its descriptor closes. O_CLOEXEC keeps a
    // program executed from this process from inheriting the descriptor and holding the lock on.
    auto fd
        = std::make_unique<runtime::UniqueFd>(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd->get() < 0)
        return std::unexpected(errno_text("cannot open " + file.string()));
    while (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return std::optional<DataDirLock>();
        return std::unexpected(errno_text("cannot lock " + file.string()));
    }
    return std::optional<DataDirLock>(DataDirLock(std::move(fd)));
}

std::expected<std::optional<DataDirLock>, std::string> DataDirLock::acquire_within(
    const fs::path& data_dir, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto acquired = try_acquire(data_dir);
        // Only a lock held elsewhere is tried again; an error ends the wait at once. The clock is
        // read after the try, so a limit of zero still makes one attempt, and the last pause can
        // overrun the limit by about 50 ms.
        if (!acquired || *acquired || std::chrono::steady_clock::now() >= deadline)
            return acquired;
        std::this_thread::sleep_for(LOCK_RETRY_PAUSE);
    }
}

// --- the listener ---

RaiseListener::RaiseListener(
    FdPtr dir_fd, FdPtr listen_fd, FdPtr wake_fd, std::function<void()> on_raise, std::function<bool()> quitting)
    : m_dir_fd(std::move(dir_fd))
    , m_listen_fd(std::move(listen_fd))
    , m_wake_fd(std::move(wake_fd))
    , m_on_raise(std::move(on_raise))
    , m_quitting(std::move(quitting))
{
    // Started in the body, once the members that serve() reads are set.
    m_thread = std::thread([this] { serve(); });
}

RaiseListener::~RaiseListener()
{
    // Makes the eventfd readable, which ends the poll in serve(). The join must come before the
    // members go away, because the thread uses the descriptors and callbacks until it returns. It
    // also waits for a callback under way, so this object must not be destroyed from inside one.
    const std::uint64_t one = 1;
    (void)!::write(m_wake_fd->get(), &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    ::unlinkat(m_dir_fd->get(), SOCKET_FILE.data(), 0);
}

std::expected<std::unique_ptr<RaiseListener>, std::string> RaiseListener::start(
    const fs::path& data_dir, std::function<void()> on_raise, std::function<bool()> quitting)
{
    const fs::path path = data_dir / CHANNEL_DIR / SOCKET_FILE;
    auto dir = private_dir(data_dir / CHANNEL_DIR);
    if (!dir)
        return std::unexpected(dir.error());
    const int dir_fd = (*dir)->get();
    const auto address = address_in(dir_fd);

    auto listener = own(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener->get() < 0)
        return std::unexpected(errno_text("cannot create a socket"));
    // Whoever made it last is gone: we hold the lock.
    ::unlinkat(dir_fd, SOCKET_FILE.data(), 0);
    if (::bind(listener->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(errno_text("cannot bind " + path.string()));
    // The mode is set before listen(), so no connection succeeds under the mode the umask left. A
    // launch that connects in between is refused and tries again.
    if (::fchmodat(dir_fd, SOCKET_FILE.data(), 0600, 0) != 0 || ::listen(listener->get(), 4) != 0) {
        ::unlinkat(dir_fd, SOCKET_FILE.data(), 0);
        return std::unexpected(errno_text("cannot listen on " + path.string()));
    }
    auto wake = own(::eventfd(0, EFD_CLOEXEC));
    if (wake->get() < 0) {
        ::unlinkat(dir_fd, SOCKET_FILE.data(), 0);
        return std::unexpected(errno_text("cannot create an event descriptor"));
    }
    return std::unique_ptr<RaiseListener>(new RaiseListener(
        std::move(*dir), std::move(listener), std::move(wake), std::move(on_raise), std::move(quitting)));
}

void RaiseListener::serve()
{
    for (;;) {
        std::array<pollfd, 2> watched { pollfd { m_listen_fd->get(), POLLIN, 0 },
            pollfd { m_wake_fd->get(), POLLIN, 0 } };
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Checked first so that stopping wins over a connection waiting at the same moment.
        if (watched[1].revents != 0)
            return;
        if ((watched[0].revents & POLLIN) == 0)
            continue;
        runtime::UniqueFd peer(::accept4(m_listen_fd->get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (peer.get() < 0)
            continue;
        set_timeouts(peer.get());
        if (read_message(peer.get()) != RAISE_MESSAGE)
            continue;
        // A launch told that this copy is quitting waits for it rather than leaving nothing running.
        std::string_view answer = QUITTING_ANSWER;
        // An empty m_quitting counts as not quitting. The raise callback runs on this thread and
        // returns before the answer goes out, so other launches queue meanwhile.
        if (!m_quitting || !m_quitting()) {
            if (m_on_raise)
                m_on_raise();
            answer = RAISED_ANSWER;
        }
        (void)::send(peer.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
    }
}

// --- the second copy ---

std::expected<RaiseAnswer, std::string> ask_running_copy_to_raise(const fs::path& data_dir)
{
    const fs::path path = data_dir / CHANNEL_DIR / SOCKET_FILE;
    for (int attempt = 1;; ++attempt) {
        auto dir = open_dir(data_dir / CHANNEL_DIR);
        int failure = errno;
        if (dir) {
            auto fd = own(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (fd->get() < 0)
                return std::unexpected(errno_text("cannot create a socket"));
            set_timeouts(fd->get());
            const auto address = address_in((*dir)->get());
            if (::connect(fd->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                if (::send(fd->get(), RAISE_MESSAGE.data(), RAISE_MESSAGE.size(), MSG_NOSIGNAL)
                    != ssize_t(RAISE_MESSAGE.size()))
                    return std::unexpected(errno_text("cannot send to " + path.string()));
                ::shutdown(fd->get(), SHUT_WR);
                // The shutdown above gives the listener the end of the request; without it the
                // listener would wait out its receive timeout first. An empty or unknown answer
                // counts as raised, for example when the callback takes longer than the 1 s this
                // side waits.
                return read_message(fd->get()) == QUITTING_ANSWER ? RaiseAnswer::Quitting : RaiseAnswer::Raised;
            }
            failure = errno;
        }
        // ENOENT (no folder or socket yet) and ECONNREFUSED (nobody listening) are normal while
        // the first copy starts; other failures end the loop at once. Twenty attempts have 19
        // pauses of 100 ms between them, about 1.9 s in all.
        if (attempt == CONNECT_ATTEMPTS || (failure != ENOENT && failure != ECONNREFUSED)) {
            errno = failure;
            return std::unexpected(errno_text("cannot reach " + path.string()));
        }
        std::this_thread::sleep_for(CONNECT_PAUSE);
    }
}

}
