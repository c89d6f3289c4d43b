#pragma once
// A window list, front process and process table whose answers a test writes.

#include "platform/platform.h"

#include <mutex>

namespace platform::fake {

class FakeWindowList final : public WindowList {
public:
    std::optional<std::vector<WindowRecord>> on_screen() override;

    // None: the list cannot be had.
    void set(std::optional<std::vector<WindowRecord>> windows);
    std::size_t calls() const;

private:
    mutable std::mutex m_mutex;
    std::optional<std::vector<WindowRecord>> m_windows { std::vector<WindowRecord> {} };
    std::size_t m_calls { 0 };
};

}
