#pragma once
// Reads a command's arguments from the page's payload by their camelCase keys,
// with the framework's error texts.

#include "host/types.h"

namespace app {

class Args {
public:
    Args(const host::Payload& payload, std::string_view command)
        : m_payload(payload)
        , m_command(command)
    {
    }

    host::Result<std::string> text(std::string_view key) const;
    host::Result<std::optional<std::string>> optional_text(std::string_view key) const;
    host::Result<bool> boolean(std::string_view key) const;
    host::Result<std::optional<bool>> optional_boolean(std::string_view key) const;
    host::Result<std::optional<host::Json>> optional_json(std::string_view key) const;

private:
    template<typename T>
    host::Result<T> required(
        std::string_view key, bool (host::Json::*is_kind)() const noexcept, std::string_view expected) const;
    template<typename T>
    host::Result<std::optional<T>> optional(
        std::string_view key, bool (host::Json::*is_kind)() const noexcept, std::string_view expected) const;
    // The member, or null when missing; an error for a bytes payload.
    host::Result<const host::Json*> member(std::string_view key) const;
    std::string wrap(std::string_view key, const std::string& detail) const;
    std::string type_error(std::string_view key, const host::Json& found, std::string_view expected) const;

    const host::Payload& m_payload;
    std::string_view m_command;
};

// How the JSON reader names a value it did not expect.
std::string describe_json_value(const host::Json& value);

}
