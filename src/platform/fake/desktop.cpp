/*
 * Keeps each address under a mutex; while an error is set, the open fails with it and the address
 * is not recorded.
 */
#include "platform/fake/desktop.h"

namespace platform::fake {

Status FakeDesktop::open_url(const std::string& url)
{
    std::lock_guard lock(m_mutex);
    if (m_error)
        return std::unexpected(*m_error);
    m_opened.push_back(url);
    return {};
}

void FakeDesktop::fail_with(std::optional<std::string> error)
{
    std::lock_guard lock(m_mutex);
    m_error = std::move(error);
}

std::vector<std::string> FakeDesktop::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

}
