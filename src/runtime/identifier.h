#pragma once
// The bound on identifiers that come from outside (workspace, session, task)
// and end up in a stored row or an upload's address. The service's own are
// short tokens; this leaves them ample room while every address that carries
// one (encoded, up to three bytes each) stays far below what servers take in a
// request line. Checked where the identifier comes in, so no row is ever
// written that could not be uploaded.

#include <cstddef>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace runtime {

inline constexpr std::size_t MAX_IDENTIFIER_BYTES = 256;

// Refuses an identifier longer than MAX_IDENTIFIER_BYTES with
// "{name} is longer than 256 bytes", `name` being the argument's name.
std::expected<void, std::string> check_identifier(std::string_view name, std::string_view value);

// The first refusal among (name, value) pairs, in order; success when none.
std::expected<void, std::string> check_identifiers(
    std::initializer_list<std::pair<std::string_view, std::string_view>> identifiers);

}
