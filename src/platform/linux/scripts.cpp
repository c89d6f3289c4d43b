#include "platform/linux/scripts.h"

#include "platform/linux/child_process.h"

namespace platform::linux_desktop {

OsascriptRunner::OsascriptRunner(std::optional<std::string> program)
    : m_program(std::move(program))
{
}

ProgramRun OsascriptRunner::run_script(const std::string& script, std::optional<std::chrono::milliseconds> limit)
{
    if (!m_program)
        return ProgramRun {};
    return run_program({ *m_program, "-e", script }, limit);
}

}
