/*
 * Answers front-process questions from a stored function and a pid table, and notes the count and
 * time limit of each kind of call. One mutex guards all of it, since the code under test may ask
 * from another thread than the one that scripts the answers. Limits are recorded but not enforced.
 */
#include "platform/fake/front_process.h"

namespace platform::fake {

std::optional<std::string> FakeFrontProcess::describe(std::chrono::milliseconds limit)
{
    std::function<std::optional<std::string>()> answer;
    {
        std::lock_guard lock(m_mutex);
        ++m_describe_calls;
        m_describe_limit = limit;
        // Copied so that it can run after the lock ends, even if another thread replaces the
        // stored function meanwhile.
        answer = m_answer;
    }
    // Outside the lock: the answer may call back into this fake.
    return answer ? answer() : std::nullopt;
}

std::optional<std::string> FakeFrontProcess::command_name(std::uint32_t pid, std::chrono::milliseconds limit)
{
    std::lock_guard lock(m_mutex);
    ++m_command_name_calls;
    m_command_name_limit = limit;
    auto it = m_command_names.find(pid);
    // A pid that was not set gives none; the call has been counted by then.
    if (it == m_command_names.end())
        return std::nullopt;
    return it->second;
}

void FakeFrontProcess::set_answer(std::optional<std::string> answer)
{
    // The lambda owns the text and returns a fresh copy per call, so one setting serves repeated
    // calls.
    answer_with([answer = std::move(answer)] { return answer; });
}

void FakeFrontProcess::answer_with(std::function<std::optional<std::string>()> answer)
{
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
}

void FakeFrontProcess::set_command_name(std::uint32_t pid, std::string name)
{
    std::lock_guard lock(m_mutex);
    m_command_names[pid] = std::move(name);
}

std::size_t FakeFrontProcess::describe_calls() const
{
    std::lock_guard lock(m_mutex);
    return m_describe_calls;
}

std::size_t FakeFrontProcess::command_name_calls() const
{
    std::lock_guard lock(m_mutex);
    return m_command_name_calls;
}

std::optional<std::chrono::milliseconds> FakeFrontProcess::last_describe_limit() const
{
    std::lock_guard lock(m_mutex);
    return m_describe_limit;
}

std::optional<std::chrono::milliseconds> FakeFrontProcess::last_command_name_limit() const
{
    std::lock_guard lock(m_mutex);
    return m_command_name_limit;
}

}
