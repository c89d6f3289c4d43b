#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace net {

// The standard reason phrase of an HTTP status; empty for a code without one.
std::string_view reason_phrase(std::uint16_t status);

// "500 Internal Server Error"; "599 <unknown status code>" for a code without a phrase.
std::string status_text(std::uint16_t status);

}
