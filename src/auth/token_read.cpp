/*
 * Turns a keychain read into one of three outcomes; the overload that takes the application finds
 * the keychain, supplies a warning that logs, and leaves the rest to the other.
 */
#include "auth/token_read.h"

#include "auth/credential.h"
#include "platform/platform.h"
#include "runtime/log.h"

namespace auth {

TokenRead read_token(platform::Keychain& keychain, const Warn& warn)
{
    auto stored = credential::get(keychain, credential::TOKEN_ACCOUNT);
    if (!stored) {
        if (warn)
            warn("Failed to read auth token: " + stored.error());
        return { TokenRead::Failed {} };
    }
    // An empty stored string counts as no token and gives no warning, so callers never get an
    // empty Token.
    if (!*stored || (*stored)->empty())
        return { TokenRead::NoToken {} };
    return { TokenRead::Token { std::move(**stored) } };
}

TokenRead read_token(const host::AppHandle& app)
{
    auto warn = [](std::string_view text) { runtime::log::warn("auth", text); };
    auto* keychain = app->platform().keychain.get();
    if (!keychain) {
        warn("Failed to read auth token: no keychain is available");
        return { TokenRead::Failed {} };
    }
    return read_token(*keychain, warn);
}

}
