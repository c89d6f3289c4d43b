#pragma once
// The scripting host on Linux. The desktop has no AppleScript, so the runner
// the program uses is built without a host program and answers every script as
// a host that cannot be started would: browsers give no page and report no
// access, the automation check fails. Given a program (tests give a stand-in),
// it runs that program with "-e" and the script.

#include "platform/automation.h"

#include <optional>
#include <string>

namespace platform::linux_desktop {

class OsascriptRunner final : public ScriptRunner {
public:
    explicit OsascriptRunner(std::optional<std::string> program = std::nullopt);

    ProgramRun run_script(const std::string& script, std::optional<std::chrono::milliseconds> limit) override;

private:
    std::optional<std::string> m_program;
};

}
