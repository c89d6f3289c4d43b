#pragma once
// A front process whose answer text and process table a test writes.

#include "platform/platform.h"

#include <functional>
#include <map>
#include <mutex>

namespace platform::fake {

class FakeFrontProcess final : public FrontProcess {
public:
    std::optional<std::string> describe(std::chrono::milliseconds limit) override;
    std::optional<std::string> command_name(std::uint32_t pid, std::chrono::milliseconds limit) override;

    // The answer text of every following describe(); none: no answer.
    void set_answer(std::optional<std::string> answer);
    // Answers computed per call, for tests that move the front window.
    void answer_with(std::function<std::optional<std::string>()> answer);
    void set_command_name(std::uint32_t pid, std::string name);

    std::size_t describe_calls() const;
    std::size_t command_name_calls() const;
    // The limit of the last call of each kind.
    std::optional<std::chrono::milliseconds> last_describe_limit() const;
    std::optional<std::chrono::milliseconds> last_command_name_limit() const;

private:
    mutable std::mutex m_mutex;
    std::function<std::optional<std::string>()> m_answer;
    std::map<std::uint32_t, std::string> m_command_names;
    std::size_t m_describe_calls { 0 };
    std::size_t m_command_name_calls { 0 };
    std::optional<std::chrono::milliseconds> m_describe_limit;
    std::optional<std::chrono::milliseconds> m_command_name_limit;
};

}
