#pragma once
// Reading the bearer token for the background loops: every read asks the
// keychain afresh, and a failure is told apart from no token at all.

#include "host/app.h"
#include "platform/keychain.h"

#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace auth {

// The three-way token read: a token, none stored (or an empty one), or a
// keychain failure (already logged).
struct TokenRead {
    struct Token {
        std::string text;
        bool operator==(const Token&) const = default;
    };
    struct NoToken {
        bool operator==(const NoToken&) const = default;
    };
    struct Failed {
        bool operator==(const Failed&) const = default;
    };

    std::variant<Token, NoToken, Failed> value;

    bool operator==(const TokenRead&) const = default;
    const std::string* token() const
    {
        auto* t = std::get_if<Token>(&value);
        return t ? &t->text : nullptr;
    }
    bool failed() const { return std::holds_alternative<Failed>(value); }
};

using Warn = std::function<void(std::string_view text)>;

// Reads the keychain afresh. A failure is reported through `warn` as
// "Failed to read auth token: {}" and answered as Failed.
TokenRead read_token(platform::Keychain& keychain, const Warn& warn);

// The same through the application's keychain, warnings to the log.
TokenRead read_token(const host::AppHandle& app);

}
