#pragma once
// The frontmost process and the process table.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class FrontProcess {
public:
    virtual ~FrontProcess() = default;

    // The frontmost process in the text form "pid|||name|||title" (the title
    // of its front window, possibly empty); none when no answer came within
    // `limit`.
    virtual std::optional<std::string> describe(std::chrono::milliseconds limit) = 0;

    // The command name of process `pid` as the process table shows it; none
    // when it cannot be told within `limit`.
    virtual std::optional<std::string> command_name(std::uint32_t pid, std::chrono::milliseconds limit) = 0;
};

}
