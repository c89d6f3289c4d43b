#pragma once
// The text a page posts through the bridge: {"cmd": name, "args": payload}.
// Read without recursion past a fixed depth, so that no message can exhaust
// the stack of the thread that copies, compares or prints it later.

#include "host/types.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

inline constexpr std::size_t MESSAGE_DEPTH_MAX = 512;
inline constexpr const char* NOT_A_BRIDGE_MESSAGE = "invalid bridge message: expected {cmd, args}";

struct BridgeMessage {
    std::string name;
    Json payload;
};

// The command and its arguments (an empty object when "args" is missing or
// null). A lone UTF-16 surrogate escape becomes U+FFFD; a message nested deeper
// than MESSAGE_DEPTH_MAX, or of another shape, is an error.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

// `json` with every "\uXXXX" escape of an unpaired surrogate replaced by "\uFFFD".
std::string repair_lone_surrogates(std::string_view json);

// True when arrays and objects in `json` nest deeper than `limit`; brackets
// inside strings do not count.
bool nests_deeper_than(std::string_view json, std::size_t limit);

}
