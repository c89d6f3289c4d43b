// Serving the browser's callback: the loopback socket, connections waiting
// side by side for their one read, and the answer to each request.

#include "auth/listener.h"
#include "auth/sign_in.h"
#include "runtime/text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <vector>

namespace auth {

namespace {

// How often a waiting loop looks at the clock and at AuthFlow; short enough
// that a cancelled flow lets go of its port at once, as a person sees it.
constexpr int TICK_MS = 25;
// Bounds a write to a browser that stopped reading; the pages are a few hundred bytes.
constexpr int WRITE_LIMIT_S = 5;
// How long a served connection may keep sending before it is closed anyway.
constexpr int LINGER_ROUNDS = 20;

std::string system_error(int code)
{
    return std::strerror(code);
}

// Sends all of `bytes`; a failure is not reported (the browser went away).
void write_all(int fd, std::string_view bytes)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval limit { WRITE_LIMIT_S, 0 };
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

bool readable(int fd, int timeout_ms)
{
    pollfd entry { fd, POLLIN, 0 };
    const int ready = ::poll(&entry, 1, timeout_ms);
    return ready > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Reads and drops what the browser still sends (a long request, headers past
// the one read) until it closes, for a short while at most: closing a socket
// with unread bytes resets the connection, and the browser would show that
// instead of the page.
void discard_rest(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::array<char, 4096> sink {};
    for (int round = 0; round < LINGER_ROUNDS; ++round) {
        if (!readable(fd, TICK_MS))
            continue;
        const ssize_t got = ::recv(fd, sink.data(), sink.size(), 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return;
    }
}

// A connection waiting for its one read.
struct Waiting {
    std::unique_ptr<runtime::UniqueFd> socket;
    runtime::Instant read_by;
};

// Takes every connection the system holds for the listener, up to OPEN_MAX open at once.
void accept_waiting(int listener_fd, std::vector<Waiting>& open, runtime::Clock& clock)
{
    while (open.size() < OPEN_MAX) {
        const int fd = ::accept4(listener_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        open.push_back({ std::make_unique<runtime::UniqueFd>(fd), clock.monotonic() + READ_LIMIT });
    }
}

// Waits up to one tick for the listener (when `accepting`) or an open connection to have something.
void wait_for_activity(int listener_fd, bool accepting, const std::vector<Waiting>& open)
{
    std::vector<pollfd> entries;
    entries.reserve(open.size() + 1);
    if (accepting)
        entries.push_back({ listener_fd, POLLIN, 0 });
    for (const auto& waiting : open)
        entries.push_back({ waiting.socket->get(), POLLIN, 0 });
    (void)::poll(entries.data(), entries.size(), TICK_MS);
}

// The one read of a connection: its bytes (empty when the peer closed), none
// while nothing has come yet, or an error when the read failed.
std::optional<std::expected<std::string, int>> read_once(int fd)
{
    std::array<char, READ_MAX> buffer {};
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return std::nullopt;
    if (got < 0)
        return std::unexpected(errno);
    return runtime::text::utf8_lossy(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
}

void reply_and_close(runtime::UniqueFd& connection, const std::string& reply)
{
    write_all(connection.get(), reply);
    (void)::shutdown(connection.get(), SHUT_WR);
    discard_rest(connection.get());
    connection.reset();
}

}

// A listener on 127.0.0.1 only, at a port the system picks.
std::expected<std::unique_ptr<runtime::UniqueFd>, std::string> bind_loopback_listener()
{
    auto listener
        = std::make_unique<runtime::UniqueFd>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener->get() < 0)
        return std::unexpected("Could not start the sign-in listener: " + system_error(errno));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener->get(), SOMAXCONN) != 0)
        return std::unexpected("Could not start the sign-in listener: " + system_error(errno));
    return listener;
}

std::expected<std::uint16_t, std::string> local_port(const runtime::UniqueFd& listener)
{
    sockaddr_in bound {};
    socklen_t length = sizeof bound;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return std::unexpected(system_error(errno));
    return ntohs(bound.sin_port);
}

Answer answer_request(std::string_view request, std::string_view state, const CallbackSteps& steps)
{
    const auto callback = parse_callback(request);
    if (!callback)
        return { std::string(NOT_FOUND_REPLY), std::nullopt };
    if (callback->state != state)
        return { foreign_state_page(), std::nullopt };
    if (!steps.is_current())
        return { cancelled_page(), FlowOutcome::failed(CANCELLED) };

    auto redeemed = steps.redeem(callback->code);
    if (steps.expired()) {
        // The flow's time ran out during the exchange: the browser gets no
        // page, as at any other point past the deadline, and a token that came
        // too late is given back rather than stored behind a timed-out report.
        if (redeemed)
            steps.revoke(redeemed->token);
        return { std::nullopt, FlowOutcome::timed_out() };
    }

    FlowOutcome result;
    if (!redeemed) {
        result = FlowOutcome::failed(std::move(redeemed.error()));
    } else if (!steps.is_current()) {
        steps.revoke(redeemed->token);
        result = FlowOutcome::failed(CANCELLED);
    } else if (auto stored = steps.store(redeemed->token); !stored) {
        result = FlowOutcome::failed(std::move(stored.error()));
    } else {
        result = FlowOutcome::signed_in(std::move(redeemed->user));
    }

    std::string reply = outcome_page(result);
    return { std::move(reply), std::move(result) };
}

std::optional<FlowOutcome> serve_callbacks(int listener_fd, std::string_view state, const CallbackSteps& given,
    runtime::Clock& clock, runtime::Instant deadline)
{
    const CallbackSteps steps = bounded_by(given, clock, deadline);
    // Connections wait for their request side by side, so a silent one holds
    // back no other; requests are answered one at a time.
    std::vector<Waiting> open;
    bool was_stale = false;
    for (;;) {
        const auto now = clock.monotonic();
        if (now >= deadline)
            return FlowOutcome::timed_out();
        std::erase_if(open, [now](const Waiting& waiting) { return now >= waiting.read_by; });
        const bool stale = !steps.is_current();
        // A stale flow still answers browsers that already knocked, so that
        // they see the cancelled page, and then lets go of its port.
        if (!was_stale)
            accept_waiting(listener_fd, open, clock);
        was_stale = stale;
        if (stale && open.empty())
            return std::nullopt;
        wait_for_activity(listener_fd, !stale && open.size() < OPEN_MAX, open);

        for (auto it = open.begin(); it != open.end();) {
            if (clock.monotonic() >= deadline)
                return FlowOutcome::timed_out();
            auto request = read_once(it->socket->get());
            if (!request) {
                ++it;
                continue;
            }
            std::unique_ptr<runtime::UniqueFd> connection = std::move(it->socket);
            it = open.erase(it);
            if (!*request)
                continue;
            Answer answer = answer_request(**request, state, steps);
            if (answer.end && answer.end->kind == FlowOutcome::Kind::TimedOut)
                return FlowOutcome::timed_out();
            if (answer.reply)
                reply_and_close(*connection, *answer.reply);
            if (answer.end)
                return answer.end;
        }
    }
}

}
