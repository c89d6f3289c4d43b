#include "app/args.h"

namespace app {

std::string describe_json_value(const host::Json& value)
{
    switch (value.type()) {
    case host::Json::value_t::null:
        return "null";
    case host::Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case host::Json::value_t::number_integer:
    case host::Json::value_t::number_unsigned:
        return "integer `" + value.dump() + "`";
    case host::Json::value_t::number_float:
        return "floating point `" + value.dump() + "`";
    case host::Json::value_t::string:
        return "string " + value.dump();
    case host::Json::value_t::array:
        return "sequence";
    case host::Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

std::string Args::wrap(std::string_view key, const std::string& detail) const
{
    return "invalid args `" + std::string(key) + "` for command `" + std::string(m_command) + "`: " + detail;
}

std::string Args::type_error(std::string_view key, const host::Json& found, std::string_view expected) const
{
    return wrap(key, "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected));
}

host::Result<const host::Json*> Args::member(std::string_view key) const
{
    if (std::holds_alternative<host::BytesPayload>(m_payload)) {
        return std::unexpected(wrap(key,
            "command " + std::string(m_command) + " expected a value for key " + std::string(key)
                + " but the IPC call used a bytes payload"));
    }
    const auto& object = std::get<host::Json>(m_payload);
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

template<typename T>
host::Result<T> Args::required(
    std::string_view key, bool (host::Json::*is_kind)() const noexcept, std::string_view expected) const
{
    auto m = member(key);
    if (!m)
        return std::unexpected(m.error());
    if (!*m)
        return std::unexpected(
            wrap(key, "command " + std::string(m_command) + " missing required key " + std::string(key)));
    if (!((**m).*is_kind)())
        return std::unexpected(type_error(key, **m, expected));
    return (*m)->get<T>();
}

template<typename T>
host::Result<std::optional<T>> Args::optional(
    std::string_view key, bool (host::Json::*is_kind)() const noexcept, std::string_view expected) const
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

host::Result<std::string> Args::text(std::string_view key) const
{
    return required<std::string>(key, &host::Json::is_string, "a string");
}

host::Result<std::optional<std::string>> Args::optional_text(std::string_view key) const
{
    return optional<std::string>(key, &host::Json::is_string, "a string");
}

host::Result<bool> Args::boolean(std::string_view key) const
{
    return required<bool>(key, &host::Json::is_boolean, "a boolean");
}

host::Result<std::optional<bool>> Args::optional_boolean(std::string_view key) const
{
    return optional<bool>(key, &host::Json::is_boolean, "a boolean");
}

host::Result<std::optional<host::Json>> Args::optional_json(std::string_view key) const
{
    auto m = member(key);
    if (!m)
        return std::unexpected(m.error());
    if (!*m || (*m)->is_null())
        return std::nullopt;
    return **m;
}

}
