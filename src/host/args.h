#pragma once
// Reads a command's arguments from the page's payload by their camelCase keys,
// with the framework's error texts.

#include "host/types.h"

#include <cstdint>

namespace host {

class Args {
public:
    Args(const Payload& payload, std::string_view command)
        : m_payload(payload)
        , m_command(command)
    {
    }

    Result<std::string> text(std::string_view key) const;
    Result<std::optional<std::string>> optional_text(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::optional<bool>> optional_boolean(std::string_view key) const;
    Result<std::optional<Json>> optional_json(std::string_view key) const;
    // Any JSON number, integers included.
    Result<double> number(std::string_view key) const;
    Result<std::int64_t> integer(std::string_view key) const;
    Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;

    // "invalid args `{key}` for command `{command}`: {detail}".
    std::string wrap(std::string_view key, const std::string& detail) const;

private:
    template<typename T>
    Result<T> required(std::string_view key, bool (Json::*is_kind)() const noexcept, std::string_view expected) const;
    template<typename T>
    Result<std::optional<T>> optional(
        std::string_view key, bool (Json::*is_kind)() const noexcept, std::string_view expected) const;
    // The member, or null when missing; an error for a bytes payload.
    Result<const Json*> member(std::string_view key) const;
    std::string type_error(std::string_view key, const Json& found, std::string_view expected) const;

    const Payload& m_payload;
    std::string_view m_command;
};

// How the JSON reader names a value it did not expect.
std::string describe_json_value(const Json& value);

}
