/*
 * Returns a copy of the stored list and counts the calls; an empty list is an answer, none is a
 * failure.
 */
#include "platform/fake/window_list.h"

namespace platform::fake {

std::optional<std::vector<WindowRecord>> FakeWindowList::on_screen()
{
    std::lock_guard lock(m_mutex);
    ++m_calls;
    return m_windows;
}

void FakeWindowList::set(std::optional<std::vector<WindowRecord>> windows)
{
    std::lock_guard lock(m_mutex);
    m_windows = std::move(windows);
}

std::size_t FakeWindowList::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

}
