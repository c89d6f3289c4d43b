/*
 * Each typed getter looks its key up through member(), checks the JSON kind and only then
 * converts, so a wrong type comes back as an error text and not as an exception. The required
 * getters treat a missing key as an error and a null as a wrong type, while the optional ones turn
 * both into an empty optional. Errors found here pass through wrap(), which puts the key and the
 * command in front of the detail.
 */
#include "host/args.h"

namespace host {

std::string describe_json_value(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
        // dump() adds the quotes and escapes itself, so no backticks are put around strings as
        // they are for numbers and booleans.
        return "string " + value.dump();
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

std::string Args::wrap(std::string_view key, const std::string& detail) const
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(m_command) + "`: " + detail;
}

std::string Args::type_error(std::string_view key, const Json& found, std::string_view expected) const
{
    return wrap(key, "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected));
}

// Three outcomes: an error for a bytes payload, a null pointer for a missing key, or a pointer
// into the payload. The pointer is borrowed, so it is good only while the payload lives unchanged.
Result<const Json*> Args::member(std::string_view key) const
{
    if (std::holds_alternative<BytesPayload>(m_payload)) {
        return std::unexpected(wrap(key,
            "command " + std::string(m_command) + " expected a value for key " + std::string(key)
                + " but the IPC call used a bytes payload"));
    }
    const auto& object = std::get<Json>(m_payload);
    // A payload that is JSON but not an object has no keys, so every key counts as missing instead
    // of failing here.
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

template<typename T>
Result<T> Args::required(std::string_view key, bool (Json::*is_kind)() const noexcept, std::string_view expected) const
{
    auto m = member(key);
    if (!m)
        return std::unexpected(m.error());
    if (!*m)
        return std::unexpected(
            wrap(key, "command " + std::string(m_command) + " missing required key " + std::string(key)));
    // The kind is checked before get<T>(), which throws on some mismatches and silently converts
    // others: read as an integer, 1.5 would become 1.
    if (!((**m).*is_kind)())
        return std::unexpected(type_error(key, **m, expected));
    return (*m)->get<T>();
}

template<typename T>
Result<std::optional<T>> Args::optional(
    std::string_view key, bool (Json::*is_kind)() const noexcept, std::string_view expected) const
{
    auto m = member(key);
    if (!m)
        return std::unexpected(m.error());
    if (!*m || (*m)->is_null())
        return std::nullopt;
    if (!((**m).*is_kind)())
        return std::unexpected(type_error(key, **m, expected));
    return (*m)->get<T>();
}

Result<std::string> Args::text(std::string_view key) const
{
    return required<std::string>(key, &Json::is_string, "a string");
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) const
{
    return optional<std::string>(key, &Json::is_string, "a string");
}

Result<bool> Args::boolean(std::string_view key) const
{
    return required<bool>(key, &Json::is_boolean, "a boolean");
}

Result<std::optional<bool>> Args::optional_boolean(std::string_view key) const
{
    return optional<bool>(key, &Json::is_boolean, "a boolean");
}

Result<std::optional<Json>> Args::optional_json(std::string_view key) const
{
    auto m = member(key);
    if (!m)
        return std::unexpected(m.error());
    if (!*m || (*m)->is_null())
        return std::nullopt;
    return **m;
}

Result<double> Args::number(std::string_view key) const
{
    // is_number accepts integers too, so 3 is read as 3.0.
    return required<double>(key, &Json::is_number, "a number");
}

// A JSON integer that fits in 64 bits signed; larger unsigned values are refused, not wrapped.
Result<std::int64_t> Args::integer(std::string_view key) const
{
    auto found = optional_integer(key);
    if (!found)
        return std::unexpected(found.error());
    // An empty optional stands for either a missing key or an explicit null, so a second lookup
    // tells them apart: null gives "invalid type: null, expected an integer". That lookup cannot
    // fail, because the first one already got past the bytes check.
    if (!*found) {
        auto m = member(key);
        if (*m)
            return std::unexpected(type_error(key, **m, "an integer"));
        return std::unexpected(
            wrap(key, "command " + std::string(m_command) + " missing required key " + std::string(key)));
    }
    return **found;
}

Result<std::optional<std::int64_t>> Args::optional_integer(std::string_view key) const
{
    auto found = optional<std::int64_t>(key, &Json::is_number_integer, "an integer");
    if (found && *found) {
        const Json& value = **member(key);
        // is_number_integer also accepts unsigned values, and converting one above INT64_MAX would
        // wrap. 9223372036854775807 passes, 9223372036854775808 is refused.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            return std::unexpected(wrap(key, "invalid value: integer `" + value.dump() + "`, expected an i64"));
    }
    return found;
}

}
