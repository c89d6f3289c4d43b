/*
 * Two independent fakes, each with its own mutex: one answers the screen-capture check from a flag
 * and counts the checks, the other lists the pane addresses in the order asked, repeats included,
 * and opens nothing.
 */
#include "platform/fake/privacy.h"

namespace platform::fake {

FakeScreenCapture::FakeScreenCapture(bool allowed)
    : m_allowed(allowed)
{
}

bool FakeScreenCapture::preflight()
{
    std::lock_guard lock(m_mutex);
    ++m_checks;
    return m_allowed;
}

void FakeScreenCapture::set_allowed(bool allowed)
{
    std::lock_guard lock(m_mutex);
    m_allowed = allowed;
}

int FakeScreenCapture::checks() const
{
    std::lock_guard lock(m_mutex);
    return m_checks;
}

void FakeSettingsPanes::open_pane(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    m_opened.push_back(address);
}

std::vector<std::string> FakeSettingsPanes::opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

}
