/*
 * Plays a notification server for tests: sends are recorded with their click handlers, and status
 * and permission come from scripted values. Sends, status queries and permission requests first
 * pass a gate that hold() closes and release() opens, which lets a test imitate a server that
 * hangs. One mutex guards the state and also serves the gate's condition variable.
 */
#include "platform/fake/notifier.h"

namespace platform::fake {

FakeNotifier::FakeNotifier(bool available, AuthorizationStatus status)
    : m_available_when_installed(available)
    , m_status(status)
{
}

bool FakeNotifier::install()
{
    std::lock_guard lock(m_mutex);
    ++m_installs;
    m_installed = true;
    return m_available_when_installed;
}

bool FakeNotifier::available() const
{
    std::lock_guard lock(m_mutex);
    // Not available before install(), even if built as available.
    return m_installed && m_available_when_installed;
}

void FakeNotifier::wait_released()
{
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wakeups and returns at once when nothing is held.
    m_released.wait(lock, [&] { return !m_held; });
}

std::expected<void, std::string> FakeNotifier::send(const Notification& notification, std::function<void()> on_click)
{
    // Must come before the lock below: it takes the same non-recursive mutex itself. Until it
    // returns the call is not recorded or counted.
    wait_released();
    std::lock_guard lock(m_mutex);
    if (m_send_error)
        return std::unexpected(*m_send_error);
    // Both vectors grow together under one lock, so an index into sent() also names the handler
    // for click(). A failed send adds to neither.
    m_sent.push_back(notification);
    m_click_handlers.push_back(std::move(on_click));
    return {};
}

AuthorizationStatus FakeNotifier::authorization_status()
{
    wait_released();
    std::lock_guard lock(m_mutex);
    ++m_status_queries;
    return m_status;
}

bool FakeNotifier::request_authorization()
{
    wait_released();
    std::lock_guard lock(m_mutex);
    ++m_requests;
    if (m_request_answer)
        return *m_request_answer;
    // Provisional permission also lets notifications through, so it counts as a yes.
    return m_status == AuthorizationStatus::Authorized || m_status == AuthorizationStatus::Provisional;
}

void FakeNotifier::set_status(AuthorizationStatus status)
{
    std::lock_guard lock(m_mutex);
    m_status = status;
}

void FakeNotifier::set_request_answer(std::optional<bool> answer)
{
    std::lock_guard lock(m_mutex);
    m_request_answer = answer;
}

void FakeNotifier::set_send_error(std::optional<std::string> error)
{
    std::lock_guard lock(m_mutex);
    m_send_error = std::move(error);
}

void FakeNotifier::hold()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void FakeNotifier::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
    }
    // Wakes every waiter, as several calls may be held at once.
    m_released.notify_all();
}

std::vector<Notification> FakeNotifier::sent() const
{
    std::lock_guard lock(m_mutex);
    return m_sent;
}

int FakeNotifier::installs() const
{
    std::lock_guard lock(m_mutex);
    return m_installs;
}

int FakeNotifier::status_queries() const
{
    std::lock_guard lock(m_mutex);
    return m_status_queries;
}

int FakeNotifier::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool FakeNotifier::click(std::size_t index)
{
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        if (index >= m_click_handlers.size())
            return false;
        // Copied so that the handler runs without the lock; it may call back into this notifier,
        // and a concurrent send may reallocate the vector.
        handler = m_click_handlers[index];
    }
    // A notification posted without a handler still counts as clicked.
    if (handler)
        handler();
    return true;
}

}
