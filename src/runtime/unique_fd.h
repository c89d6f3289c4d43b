#pragma once
// A file descriptor that is closed on every path out of its scope.

#include <unistd.h>
#include <utility>

namespace runtime {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1)
        : m_fd(fd)
    {
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Closes now and tells whether close() succeeded: a delayed write error
    // surfaces here, which matters before a rename makes the file current.
    bool close_checked() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

}
