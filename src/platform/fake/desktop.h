#pragma once
// Records the addresses the app asks the desktop to open.

#include "platform/platform.h"

#include <mutex>
#include <vector>

namespace platform::fake {

class FakeDesktop final : public Desktop {
public:
    Status open_url(const std::string& url) override;

    // Makes every following open fail with `error`; none restores success.
    void fail_with(std::optional<std::string> error);
    std::vector<std::string> opened() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
    std::optional<std::string> m_error;
};

}
