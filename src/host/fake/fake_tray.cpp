/*
 * Keeps each tray as a record in the shared state, under its id. The app changes the record
 * through a handle that holds just the id and the shared state, while the test's clicks and host
 * changes are posted to the loop and reach the app through its callbacks. Tests read the outcome
 * as a copy taken under the lock.
 */
#include "host/fake/fake_backend_internal.h"

namespace host::fake {

using detail::Shared;

namespace {

class FakeTray final : public Tray {
public:
    FakeTray(std::shared_ptr<Shared> shared, std::string id)
        : m_shared(std::move(shared))
        , m_id(std::move(id))
    {
    }

    const std::string& id() const override { return m_id; }
    Status set_menu(const Menu& menu) override
    {
        return set([&](FakeTrayState& t) { t.menu = menu; });
    }
    Status set_title(const std::optional<std::string>& title) override
    {
        return set([&](FakeTrayState& t) { t.title = title; });
    }
    Status set_tooltip(const std::optional<std::string>& tooltip) override
    {
        return set([&](FakeTrayState& t) { t.tooltip = tooltip; });
    }
    Status set_show_menu_on_left_click(bool on) override
    {
        return set([&](FakeTrayState& t) { t.menu_on_left_click = on; });
    }
    bool hosted() const override
    {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->trays.at(m_id).hosted;
    }

private:
    // Runs `f` with the mutex held, so `f` must not lock it again. at() throws for an unknown id;
    // create_tray() stores the record before it makes the handle.
    template<typename F> Status set(F&& f)
    {
        std::lock_guard lock(m_shared->mutex);
        f(m_shared->trays.at(m_id));
        return {};
    }

    std::shared_ptr<Shared> m_shared;
    std::string m_id;
};

}

std::shared_ptr<Tray> FakeBackend::create_tray(const TrayConfig& config)
{
    if (!m->options.tray_available)
        return nullptr;
    {
        std::lock_guard lock(m->mutex);
        FakeTrayState state;
        state.config = config;
        // An empty tooltip in the config is recorded as none, whereas set_tooltip() stores an
        // empty string as given.
        state.tooltip = config.tooltip.empty() ? std::nullopt : std::optional(config.tooltip);
        state.menu_on_left_click = config.menu_on_left_click;
        state.hosted = m->options.tray_hosted;
        // A second tray with the same id replaces the record, and a handle from the first one then
        // acts on the new record.
        m->trays.insert_or_assign(config.id, std::move(state));
    }
    return std::make_shared<FakeTray>(m, config.id);
}

void FakeBackend::click_tray(TrayEvent event, const std::string& tray_id)
{
    m->post([shared = m, event, tray_id] {
        if (shared->callbacks.tray_event)
            shared->callbacks.tray_event(tray_id, event);
    });
}

void FakeBackend::click_tray_menu(const std::string& item_id, const std::string& tray_id)
{
    m->post([shared = m, item_id, tray_id] {
        if (shared->callbacks.tray_menu_event)
            shared->callbacks.tray_menu_event(tray_id, item_id);
    });
}

void FakeBackend::set_tray_hosted(bool hosted, const std::string& tray_id)
{
    m->post([shared = m, hosted, tray_id] {
        {
            std::lock_guard lock(shared->mutex);
            auto it = shared->trays.find(tray_id);
            // Only a real change is reported. The comparison is made when the work runs, so two
            // queued calls with the same value lead to at most one callback.
            if (it == shared->trays.end() || it->second.hosted == hosted)
                return;
            it->second.hosted = hosted;
        }
        // Called after the lock is released, because the app may ask hosted() or set a title in
        // response, and both lock the mutex.
        if (shared->callbacks.tray_host_changed)
            shared->callbacks.tray_host_changed(tray_id, hosted);
    });
}

std::optional<FakeTrayState> FakeBackend::tray_state(const std::string& tray_id) const
{
    std::lock_guard lock(m->mutex);
    auto it = m->trays.find(tray_id);
    if (it == m->trays.end())
        return std::nullopt;
    return it->second;
}

}
