#pragma once
// The keychain on Linux: items of the Secret Service (gnome-keyring, KWallet)
// through libsecret, in the default collection, found by the attributes
// "service" and "account".

#include "platform/keychain.h"

#include <memory>

namespace platform::linux_desktop {

class SecretServiceKeychain final : public Keychain {
public:
    static std::shared_ptr<SecretServiceKeychain> create();

    std::expected<std::optional<std::string>, std::string> read(
        std::string_view service, std::string_view account) override;
    std::expected<void, std::string> write(
        std::string_view service, std::string_view account, std::string_view secret) override;
    std::expected<void, std::string> remove(std::string_view service, std::string_view account) override;

    // Whether a Secret Service answers on the session bus (for tests that need a real one).
    static bool available();

private:
    SecretServiceKeychain() = default;
};

}
