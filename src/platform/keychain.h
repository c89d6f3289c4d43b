#pragma once
// The keychain: generic-password items named by service and account, holding
// bytes. Errors carry the system's own description of the failure, for the
// callers to put into their messages.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Keychain {
public:
    virtual ~Keychain() = default;

    // The item's bytes; none when there is no such item.
    virtual std::expected<std::optional<std::string>, std::string> read(
        std::string_view service, std::string_view account)
        = 0;
    // Adds the item, or replaces the bytes of the existing one.
    virtual std::expected<void, std::string> write(
        std::string_view service, std::string_view account, std::string_view secret)
        = 0;
    // Succeeds also when there was no such item.
    virtual std::expected<void, std::string> remove(std::string_view service, std::string_view account) = 0;
};

}
