/*
 * Records each script with its limit, then lets the test's function produce the result. The limit
 * is not enforced; a test returns timed_out() to imitate it.
 */
#include "platform/fake/scripts.h"

namespace platform::fake {

ProgramRun FakeScriptRunner::run_script(const std::string& script, std::optional<std::chrono::milliseconds> limit)
{
    Answer answer;
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({ script, limit });
        answer = m_answer;
    }
    // Called without the lock, so the answer may use this runner. A default ProgramRun is
    // NotStarted.
    return answer ? answer(script) : ProgramRun {};
}

void FakeScriptRunner::answer_with(Answer answer)
{
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
}

std::vector<FakeScriptRunner::Call> FakeScriptRunner::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// Exit code 1 becomes wait status 256, so succeeded() is false; 0 stays 0.
ProgramRun FakeScriptRunner::exited(std::string output, int exit_code)
{
    // Laid out as waitpid reports a normal exit.
    return ProgramRun { ProgramRun::End::Exited, (exit_code & 0xff) << 8, std::move(output) };
}

ProgramRun FakeScriptRunner::timed_out()
{
    return ProgramRun { ProgramRun::End::TimedOut, -1, std::nullopt };
}

}
