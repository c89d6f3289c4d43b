#pragma once
// A scripting host whose answers a test writes, recording every script it was
// given with its time limit.

#include "platform/automation.h"

#include <functional>
#include <mutex>
#include <vector>

namespace platform::fake {

class FakeScriptRunner final : public ScriptRunner {
public:
    using Answer = std::function<ProgramRun(const std::string& script)>;
    struct Call {
        std::string script;
        std::optional<std::chrono::milliseconds> limit;
    };

    ProgramRun run_script(const std::string& script, std::optional<std::chrono::milliseconds> limit) override;

    // How scripts are answered from now on; by default none can be started.
    void answer_with(Answer answer);
    std::vector<Call> calls() const;

    // Answers for tests: ended normally with `status` after printing `output`.
    static ProgramRun exited(std::string output, int exit_code = 0);
    static ProgramRun timed_out();

private:
    mutable std::mutex m_mutex;
    Answer m_answer;
    std::vector<Call> m_calls;
};

}
