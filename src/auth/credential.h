#pragma once
// The keychain item that holds the service's bearer token. Every use reads the
// keychain again; the token is never cached, logged or handed to the web interface.

#include "platform/keychain.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace auth::credential {

inline constexpr const char* KEYCHAIN_SERVICE = "Hourlooms";
inline constexpr const char* TOKEN_ACCOUNT = "Hourlooms/auth_token";

// The item's text (invalid UTF-8 replaced by U+FFFD); none when there is no
// item; "Keychain read failed: {}" when the keychain fails.
std::expected<std::optional<std::string>, std::string> get(platform::Keychain& keychain, std::string_view account);

// Adds the item or replaces its data; "Keychain write failed: {}" on failure.
std::expected<void, std::string> save_credential(
    platform::Keychain& keychain, std::string_view account, std::string_view value);

// Deletes the item; no item is no error. "Keychain delete failed: {}" on failure.
std::expected<void, std::string> delete_credential(platform::Keychain& keychain, std::string_view account);

}
