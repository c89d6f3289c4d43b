#include "runtime/identifier.h"

namespace runtime {

std::expected<void, std::string> check_identifier(std::string_view name, std::string_view value)
{
    if (value.size() <= MAX_IDENTIFIER_BYTES)
        return {};
    return std::unexpected(std::string(name) + " is longer than " + std::to_string(MAX_IDENTIFIER_BYTES) + " bytes");
}

std::expected<void, std::string> check_identifiers(
    std::initializer_list<std::pair<std::string_view, std::string_view>> identifiers)
{
    for (const auto& [name, value] : identifiers)
        if (auto checked = check_identifier(name, value); !checked)
            return checked;
    return {};
}

}
