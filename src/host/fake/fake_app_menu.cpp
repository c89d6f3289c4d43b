/*
 * Records the menu and about dialogs it is given instead of displaying them, and hands out copies
 * taken under the lock.
 */
#include "host/fake/fake_backend_internal.h"

namespace host::fake {

Status FakeBackend::set_app_menu(const Menu& menu)
{
    std::lock_guard lock(m->mutex);
    m->app_menu = menu;
    return {};
}

void FakeBackend::click_app_menu(const std::string& item_id)
{
    // Posted, not called directly, and the captured shared pointer keeps the state alive until the
    // work runs.
    m->post([shared = m, item_id] {
        if (shared->callbacks.menu_event)
            shared->callbacks.menu_event(item_id);
    });
}

std::optional<Menu> FakeBackend::app_menu() const
{
    std::lock_guard lock(m->mutex);
    return m->app_menu;
}

void FakeBackend::show_about(const AboutInfo& about)
{
    std::lock_guard lock(m->mutex);
    m->abouts.push_back(about);
}

std::vector<AboutInfo> FakeBackend::abouts_shown() const
{
    std::lock_guard lock(m->mutex);
    return m->abouts;
}

}
