#pragma once
// How long the user has not touched keyboard or pointer.

#include <cstdint>
#include <expected>
#include <string>

namespace platform {

class IdleTime {
public:
    virtual ~IdleTime() = default;
    // Milliseconds since the last user input, or why they cannot be told.
    virtual std::expected<std::uint64_t, std::string> idle_milliseconds() = 0;
};

}
