#pragma once
// Privacy switches for tests: a screen-capture answer the test sets, and a
// recorder of the settings panes asked for.

#include "platform/privacy.h"

#include <mutex>
#include <vector>

namespace platform::fake {

class FakeScreenCapture final : public ScreenCapture {
public:
    explicit FakeScreenCapture(bool allowed = true);

    bool preflight() override;

    void set_allowed(bool allowed);
    int checks() const;

private:
    mutable std::mutex m_mutex;
    bool m_allowed;
    int m_checks { 0 };
};

class FakeSettingsPanes final : public SettingsPanes {
public:
    void open_pane(const std::string& address) override;
    std::vector<std::string> opened() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
};

}
