#pragma once
// The sign-in listener's socket: on 127.0.0.1 only, closed on every way out.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

namespace commands::auth {

// A socket that is closed on every way out.
class Socket {
public:
    explicit Socket(int fd)
        : m_fd(fd)
    {
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    int fd() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }

private:
    int m_fd { -1 };
};

// A listener on 127.0.0.1 only, at a port the system picks.
std::expected<std::unique_ptr<Socket>, std::string> bind_loopback_listener();
// The port the system gave the listener; the system's error text when it cannot say.
std::expected<std::uint16_t, std::string> local_port(const Socket& listener);

}
