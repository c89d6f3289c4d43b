/*
 * Wraps the keychain calls under one fixed service name and prefixes each failure with the
 * operation that failed; nothing is kept between calls.
 */
#include "auth/credential.h"

#include "runtime/text.h"

namespace auth::credential {

std::expected<std::optional<std::string>, std::string> get(platform::Keychain& keychain, std::string_view account)
{
    auto bytes = keychain.read(KEYCHAIN_SERVICE, account);
    if (!bytes)
        return std::unexpected("Keychain read failed: " + bytes.error());
    // The outer result tells whether the read worked, the inner one whether an item exists, so a
    // missing item is a success without a value.
    if (!*bytes)
        return std::nullopt;
    return runtime::text::utf8_lossy(**bytes);
}

std::expected<void, std::string> save_credential(
    platform::Keychain& keychain, std::string_view account, std::string_view value)
{
    if (auto written = keychain.write(KEYCHAIN_SERVICE, account, value); !written)
        return std::unexpected("Keychain write failed: " + written.error());
    return {};
}

std::expected<void, std::string> delete_credential(platform::Keychain& keychain, std::string_view account)
{
    if (auto removed = keychain.remove(KEYCHAIN_SERVICE, account); !removed)
        return std::unexpected("Keychain delete failed: " + removed.error());
    return {};
}

}
