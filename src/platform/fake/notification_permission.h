#pragma once
// A scripted notification permission: answers what the test set and counts requests.

#include "platform/platform.h"

#include <mutex>

namespace platform::fake {

class FakeNotificationPermission final : public NotificationPermission {
public:
    explicit FakeNotificationPermission(std::optional<bool> granted = true);

    std::optional<bool> granted() override;
    std::string request() override;

    void set_granted(std::optional<bool> granted);
    // What request() answers; by default "granted" or "denied" after the current state.
    void set_request_answer(std::optional<std::string> answer);
    int requests() const;

private:
    mutable std::mutex m_mutex;
    std::optional<bool> m_granted;
    std::optional<std::string> m_answer;
    int m_requests { 0 };
};

}
