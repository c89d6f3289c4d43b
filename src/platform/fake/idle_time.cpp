/*
 * Hands out one stored answer, a time or an error, until a setter replaces it.
 */
#include "platform/fake/idle_time.h"

namespace platform::fake {

std::expected<std::uint64_t, std::string> FakeIdleTime::idle_milliseconds()
{
    std::lock_guard lock(m_mutex);
    return m_answer;
}

void FakeIdleTime::set_seconds(std::uint64_t seconds)
{
    // No lock here: set_milliseconds takes the mutex, which is not recursive.
    set_milliseconds(seconds * 1000);
}

void FakeIdleTime::set_milliseconds(std::uint64_t milliseconds)
{
    std::lock_guard lock(m_mutex);
    m_answer = milliseconds;
}

void FakeIdleTime::fail_with(std::string error)
{
    std::lock_guard lock(m_mutex);
    m_answer = std::unexpected(std::move(error));
}

}
