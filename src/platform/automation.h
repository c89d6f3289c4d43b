#pragma once
// The system's scripting host: the one door through which the app asks other
// applications (browsers, the window server's process list) for answers. On
// Linux there is no such host, so the real runner answers as a missing tool
// would; tests script its answers.

#include <chrono>
#include <optional>
#include <string>

namespace platform {

// How one run of a helper program ended.
struct ProgramRun {
    enum class End {
        // The program could not be started (missing, not executable).
        NotStarted,
        // Asking whether it had ended failed; it was killed and reaped.
        Lost,
        // Still running at the time limit; it was killed and reaped.
        TimedOut,
        // It ended by itself; `wait_status` tells how.
        Exited,
    };

    End end { End::NotStarted };
    // The raw wait status; 0 is a normal exit with code 0.
    int wait_status { -1 };
    // Everything it wrote to standard output; none when that could not be read.
    std::optional<std::string> output;

    bool exited() const { return end == End::Exited; }
    bool succeeded() const { return end == End::Exited && wait_status == 0; }
};

class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;
    // Runs `script` and blocks until it ends, or until `limit` has passed, at
    // which point it is killed and reaped. No limit: waits as long as it takes.
    virtual ProgramRun run_script(const std::string& script, std::optional<std::chrono::milliseconds> limit) = 0;
};

}
