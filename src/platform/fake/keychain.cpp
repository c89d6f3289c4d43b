/*
 * Keeps items in a map keyed by service and account, behind one mutex. Reads, writes and removals
 * each have their own optional failure, checked before the map is touched, so a failed write or
 * removal leaves the stored items as they were. The test-side accessors go straight to the map and
 * ignore these failures.
 */
#include "platform/fake/keychain.h"

namespace platform::fake {

std::expected<std::optional<std::string>, std::string> FakeKeychain::read(
    std::string_view service, std::string_view account)
{
    std::lock_guard lock(m_mutex);
    // Counted before the failure check, so failed reads are included.
    ++m_reads;
    if (m_read_failure)
        return std::unexpected(*m_read_failure);
    auto it = m_items.find(Key(service, account));
    // A missing item is a success holding none, distinct from the error above.
    if (it == m_items.end())
        return std::nullopt;
    return it->second;
}

std::expected<void, std::string> FakeKeychain::write(
    std::string_view service, std::string_view account, std::string_view secret)
{
    std::lock_guard lock(m_mutex);
    if (m_write_failure)
        return std::unexpected(*m_write_failure);
    // Adds or replaces alike, as the interface asks.
    m_items[Key(service, account)] = std::string(secret);
    return {};
}

std::expected<void, std::string> FakeKeychain::remove(std::string_view service, std::string_view account)
{
    std::lock_guard lock(m_mutex);
    if (m_remove_failure)
        return std::unexpected(*m_remove_failure);
    // Erasing an absent key does nothing, so removing a missing item succeeds too.
    m_items.erase(Key(service, account));
    return {};
}

void FakeKeychain::fail_reads(std::optional<std::string> description)
{
    std::lock_guard lock(m_mutex);
    m_read_failure = std::move(description);
}

void FakeKeychain::fail_writes(std::optional<std::string> description)
{
    std::lock_guard lock(m_mutex);
    m_write_failure = std::move(description);
}

void FakeKeychain::fail_removes(std::optional<std::string> description)
{
    std::lock_guard lock(m_mutex);
    m_remove_failure = std::move(description);
}

// Leaves the read count alone, so a test can inspect an item without disturbing reads().
std::optional<std::string> FakeKeychain::peek(std::string_view service, std::string_view account) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_items.find(Key(service, account));
    if (it == m_items.end())
        return std::nullopt;
    return it->second;
}

void FakeKeychain::put(std::string_view service, std::string_view account, std::string_view secret)
{
    std::lock_guard lock(m_mutex);
    m_items[Key(service, account)] = std::string(secret);
}

std::size_t FakeKeychain::size() const
{
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

std::size_t FakeKeychain::reads() const
{
    std::lock_guard lock(m_mutex);
    return m_reads;
}

}
