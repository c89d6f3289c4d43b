#pragma once
// A recording notifier: keeps every notification posted, answers the status the
// test set, and lets the test click a notification or hold calls back.

#include "platform/notifier.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::fake {

class FakeNotifier final : public Notifier {
public:
    explicit FakeNotifier(bool available = true, AuthorizationStatus status = AuthorizationStatus::Authorized);

    bool install() override;
    bool available() const override;
    std::expected<void, std::string> send(const Notification& notification, std::function<void()> on_click) override;
    AuthorizationStatus authorization_status() override;
    bool request_authorization() override;

    // --- scripting ---
    void set_status(AuthorizationStatus status);
    // What request_authorization() answers; by default whether the status allows notifications.
    void set_request_answer(std::optional<bool> answer);
    // A send that fails with `error`; none: sends succeed.
    void set_send_error(std::optional<std::string> error);
    // While held, every call except install() and available() waits until released.
    void hold();
    void release();

    // --- what happened ---
    std::vector<Notification> sent() const;
    int installs() const;
    int status_queries() const;
    int requests() const;
    // Activates the notification at `index` as the user would; false when there is none.
    bool click(std::size_t index);

private:
    void wait_released();

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    const bool m_available_when_installed;
    bool m_installed { false };
    int m_installs { 0 };
    int m_status_queries { 0 };
    int m_requests { 0 };
    bool m_held { false };
    AuthorizationStatus m_status;
    std::optional<bool> m_request_answer;
    std::optional<std::string> m_send_error;
    std::vector<Notification> m_sent;
    std::vector<std::function<void()>> m_click_handlers;
};

}
