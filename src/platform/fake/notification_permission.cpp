/*
 * Answers permission questions from a stored state that may be granted, denied or undecided. A
 * request is counted and answered, but it does not change that state; only set_granted does.
 */
#include "platform/fake/notification_permission.h"

namespace platform::fake {

FakeNotificationPermission::FakeNotificationPermission(std::optional<bool> granted)
    : m_granted(granted)
{
}

std::optional<bool> FakeNotificationPermission::granted()
{
    std::lock_guard lock(m_mutex);
    return m_granted;
}

std::string FakeNotificationPermission::request()
{
    std::lock_guard lock(m_mutex);
    ++m_requests;
    // A scripted answer wins over the state, even if the two disagree.
    if (m_answer)
        return *m_answer;
    // None means undecided, which is neither "granted" nor "denied".
    if (!m_granted)
        return "default";
    return *m_granted ? "granted" : "denied";
}

void FakeNotificationPermission::set_granted(std::optional<bool> granted)
{
    std::lock_guard lock(m_mutex);
    m_granted = granted;
}

void FakeNotificationPermission::set_request_answer(std::optional<std::string> answer)
{
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
}

int FakeNotificationPermission::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

}
