#pragma once
// An in-memory keychain for tests, with failures that a test can switch on.

#include "platform/keychain.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace platform::fake {

class FakeKeychain final : public Keychain {
public:
    std::expected<std::optional<std::string>, std::string> read(
        std::string_view service, std::string_view account) override;
    std::expected<void, std::string> write(
        std::string_view service, std::string_view account, std::string_view secret) override;
    std::expected<void, std::string> remove(std::string_view service, std::string_view account) override;

    // While set, the operation fails with this description.
    void fail_reads(std::optional<std::string> description);
    void fail_writes(std::optional<std::string> description);
    void fail_removes(std::optional<std::string> description);

    // Direct access for tests, bypassing any injected failure.
    std::optional<std::string> peek(std::string_view service, std::string_view account) const;
    void put(std::string_view service, std::string_view account, std::string_view secret);
    std::size_t size() const;
    std::size_t reads() const;

private:
    using Key = std::pair<std::string, std::string>;
    mutable std::mutex m_mutex;
    std::map<Key, std::string> m_items;
    std::optional<std::string> m_read_failure;
    std::optional<std::string> m_write_failure;
    std::optional<std::string> m_remove_failure;
    std::size_t m_reads { 0 };
};

}
