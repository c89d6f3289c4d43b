#pragma once
// The sign-in listener's socket: on 127.0.0.1 only, closed on every way out.

#include "runtime/unique_fd.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace auth {

// A listener on 127.0.0.1 only, at a port the system picks.
std::expected<std::unique_ptr<runtime::UniqueFd>, std::string> bind_loopback_listener();
// The port the system gave the listener; the system's error text when it cannot say.
std::expected<std::uint16_t, std::string> local_port(const runtime::UniqueFd& listener);

}
