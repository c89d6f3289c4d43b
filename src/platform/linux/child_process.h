#pragma once
// Runs a helper program with a time limit: no shell (the arguments go to the
// program as they are), standard output collected through a pipe and drained
// while waiting, standard input and standard error on the null device.

#include "platform/automation.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace platform::linux_desktop {

// How often a running child is looked at.
inline constexpr std::chrono::milliseconds POLL_INTERVAL { 50 };

// Starts argv[0] (searched on PATH when it holds no slash) with the rest of
// `argv`, looks at once whether it has ended and then every POLL_INTERVAL, and
// at `limit` kills and reaps it. No limit: waits until it ends.
ProgramRun run_program(const std::vector<std::string>& argv, std::optional<std::chrono::milliseconds> limit);

// Starts argv[0] (searched on PATH when it holds no slash) as a desktop launcher
// starts a program: in a session and process group of its own, so that a Ctrl+C,
// a closing terminal or a signal to our group never reaches it or what it starts;
// standard streams on the null device, default signal handling, nothing blocked.
// Answers its pid, for the caller to reap.
std::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv);

}
