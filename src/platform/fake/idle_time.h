/*
 * Declares an idle time that stays where a test puts it and does not advance by itself.
 */
#pragma once
// An idle time a test sets.

#include "platform/platform.h"

#include <mutex>

namespace platform::fake {

class FakeIdleTime final : public IdleTime {
public:
    std::expected<std::uint64_t, std::string> idle_milliseconds() override;

    void set_seconds(std::uint64_t seconds);
    void set_milliseconds(std::uint64_t milliseconds);
    void fail_with(std::string error);

private:
    mutable std::mutex m_mutex;
    // Starts as a success: input just now.
    std::expected<std::uint64_t, std::string> m_answer { 0 };
};

}
