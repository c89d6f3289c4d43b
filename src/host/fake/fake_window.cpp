/*
 * Keeps each window as a record under its label, with handles that find the record anew on every
 * call and fail once it is marked destroyed. A setter changes the record at once; where a window
 * manager would report something, it also posts an event to the loop. Shared::window_event() then
 * settles focus and destruction on the UI thread and tells the app, so those two change later than
 * the call that asked for them. Test methods read or steer the same records.
 */
#include "host/fake/fake_backend_internal.h"

#include <cmath>

namespace host::fake {

using detail::Shared;

namespace {

class FakeWindow final : public Window {
public:
    FakeWindow(std::shared_ptr<Shared> shared, std::string label)
        : m_shared(std::move(shared))
        , m_label(std::move(label))
    {
    }

    const std::string& label() const override { return m_label; }

    Status show() override
    {
        return set([](FakeWindowState& w) { w.visible = true; });
    }
    Status hide() override
    {
        return set([](FakeWindowState& w) { w.visible = false; });
    }
    Status set_focus() override
    {
        bool gained = false;
        auto status = set([&](FakeWindowState& w) {
            // Focus itself is not recorded here: window_event() does that when the posted event
            // runs, so is_focused() stays false until then. A window that cannot take focus is
            // left as it is and still answers success. One that already has focus is made visible
            // without a new event.
            gained = !w.focused && w.config.focusable;
            if (w.config.focusable)
                w.visible = true;
        });
        if (status && gained)
            post_event(WindowEventKind::Focused);
        return status;
    }
    Status unminimize() override
    {
        return set([](FakeWindowState& w) { w.minimized = false; });
    }
    Status destroy() override
    {
        // The empty change only checks that the window still exists. The record is marked
        // destroyed when the posted event runs, so other calls still succeed until then. A second
        // destroy() in between posts another event, which window_event() drops.
        auto status = set([](FakeWindowState&) {});
        if (status)
            post_event(WindowEventKind::Destroyed);
        return status;
    }
    Status set_icon(const Image& icon) override
    {
        return set([&](FakeWindowState& w) { w.icon = icon; });
    }
    Status set_size(const Size& size) override
    {
        const double scale = m_shared->options.scale_factor;
        auto status = set([&](FakeWindowState& w) {
            // Logical sizes are scaled and rounded with halves going away from zero: at scale 1.5
            // a width of 801 gives 1201.5 and is stored as 1202. Physical sizes are stored
            // unchanged.
            if (auto* logical = std::get_if<LogicalSize>(&size))
                w.size = { std::llround(logical->width * scale), std::llround(logical->height * scale) };
            else
                w.size = std::get<PhysicalSize>(size);
        });
        // Posted after the record has changed, so a handler that asks for the size does not see
        // the old one. It is sent even when the new size equals the old.
        if (status)
            post_event(WindowEventKind::Resized);
        return status;
    }
    Status set_position(const Position& position) override
    {
        const double scale = m_shared->options.scale_factor;
        auto status = set([&](FakeWindowState& w) {
            // Rounding away from zero holds for negative coordinates too: at scale 1.5 an x of -3
            // gives -4.5 and is stored as -5.
            if (auto* logical = std::get_if<LogicalPosition>(&position))
                w.position = { std::llround(logical->x * scale), std::llround(logical->y * scale) };
            else
                w.position = std::get<PhysicalPosition>(position);
        });
        if (status)
            post_event(WindowEventKind::Moved);
        return status;
    }
    Status set_visible_on_all_workspaces(bool on) override
    {
        return set([&](FakeWindowState& w) { w.on_all_workspaces = on; });
    }
    Status request_attention() override
    {
        // A window that already has focus records no request; otherwise the flag stays up until
        // window_event() handles Focused.
        return set([&](FakeWindowState& w) { w.attention_requested = !w.focused; });
    }

    Result<bool> is_minimized() const override
    {
        return get<bool>([](const FakeWindowState& w) { return w.minimized; });
    }
    Result<bool> is_visible() const override
    {
        return get<bool>([](const FakeWindowState& w) { return w.visible; });
    }
    Result<bool> is_focused() const override
    {
        return get<bool>([](const FakeWindowState& w) { return w.focused; });
    }
    Result<PhysicalSize> outer_size() const override
    {
        return get<PhysicalSize>([](const FakeWindowState& w) { return w.size; });
    }
    // The record holds one size and no frame, so inner and outer are equal.
    Result<PhysicalSize> inner_size() const override { return outer_size(); }
    Result<PhysicalPosition> outer_position() const override
    {
        return get<PhysicalPosition>([](const FakeWindowState& w) { return w.position; });
    }
    Result<double> scale_factor() const override
    {
        // The value comes from the options, but going through get() makes a destroyed window
        // answer with an error like the other readers.
        return get<double>([&](const FakeWindowState&) { return m_shared->options.scale_factor; });
    }
    Result<std::optional<Monitor>> current_monitor() const override
    {
        return get<std::optional<Monitor>>([&](const FakeWindowState&) { return m_shared->options.monitor; });
    }
    Result<std::optional<Monitor>> primary_monitor() const override { return current_monitor(); }

    // The script is recorded, not run; events_delivered() later picks the deliveries out of it. On
    // a destroyed window it is dropped silently, as there is no status to return.
    void eval(std::string script) override
    {
        (void)set([&](FakeWindowState& w) { w.scripts.push_back(std::move(script)); });
    }

    Result<bool> page_loaded() const override
    {
        return get<bool>([](const FakeWindowState& w) { return w.page_loaded; });
    }
    Status load_page_again() override
    {
        return set([&](FakeWindowState& w) {
            ++w.page_loads;
            // Without a stall the page counts as loaded at once; with one it stays unloaded until
            // finish_page_load(). The flag is read under the mutex, which with_window() holds
            // here.
            w.page_loaded = !m_shared->page_loads_stall;
        });
    }

private:
    // `f` runs with the mutex held, so it may touch the record but must not call another method of
    // the window. Events are therefore posted after set() returns.
    template<typename F> Status set(F&& f)
    {
        return m_shared->with_window(m_label, [&](FakeWindowState& w) -> Status {
            f(w);
            return {};
        });
    }

    template<typename T, typename F> Result<T> get(F&& f) const
    {
        // window_gone() makes a Status, so its message is wrapped again to fit Result<T>.
        std::lock_guard lock(m_shared->mutex);
        auto it = m_shared->windows.find(m_label);
        if (it == m_shared->windows.end() || it->second.destroyed)
            return std::unexpected(window_gone(m_label).error());
        return f(it->second);
    }

    void post_event(WindowEventKind kind)
    {
        // Captures the shared state and a copy of the label rather than `this`, so the event still
        // arrives if the handle is gone by then.
        m_shared->post([shared = m_shared, label = m_label, kind] { shared->window_event(label, kind); });
    }

    std::shared_ptr<Shared> m_shared;
    std::string m_label;
};

}

Result<std::shared_ptr<Window>> FakeBackend::create_window(const WindowConfig& config, const std::string& bridge_script)
{
    const double scale = m->options.scale_factor;
    {
        std::lock_guard lock(m->mutex);
        auto it = m->windows.find(config.label);
        // A label becomes free again once its window is destroyed. Until the posted Destroyed
        // event has run, creating a window with that label is still refused.
        if (it != m->windows.end() && !it->second.destroyed)
            return std::unexpected("a window with label `" + config.label + "` already exists");
        FakeWindowState state;
        state.config = config;
        state.bridge_script = bridge_script;
        state.visible = config.visible;
        state.on_all_workspaces = config.visible_on_all_workspaces;
        state.page_loaded = !m->page_loads_stall;
        state.size = { std::llround(config.width * scale), std::llround(config.height * scale) };
        if (config.position)
            state.position = { std::llround(config.position->x * scale), std::llround(config.position->y * scale) };
        // Replaces the record of a destroyed window, so its scripts and final state are lost, and
        // an old handle with this label reaches the new window. The label is then listed twice by
        // window_labels().
        m->windows.insert_or_assign(config.label, std::move(state));
        m->order.push_back(config.label);
    }
    return std::make_shared<FakeWindow>(m, config.label);
}

void FakeBackend::stall_page_loads(bool stalled)
{
    std::lock_guard lock(m->mutex);
    // Takes effect at once, not through the loop, and leaves pages asked for earlier as they are.
    m->page_loads_stall = stalled;
}

void FakeBackend::finish_page_load(const std::string& label)
{
    (void)m->with_window(label, [](FakeWindowState& w) -> Status {
        // Also set directly, without an event. An unknown or destroyed window is ignored.
        w.page_loaded = true;
        return {};
    });
}

void FakeBackend::deliver_window_event(const std::string& label, WindowEventKind kind)
{
    // Uses the same path as events posted by the handles, so they run in the order posted.
    // CloseRequested reaches the app followed by Destroyed.
    m->post([shared = m, label, kind] { shared->window_event(label, kind); });
}

std::vector<std::string> FakeBackend::window_labels() const
{
    std::lock_guard lock(m->mutex);
    return m->order;
}

std::optional<FakeWindowState> FakeBackend::window_state(const std::string& label) const
{
    std::lock_guard lock(m->mutex);
    auto it = m->windows.find(label);
    // Destroyed windows are still returned, with `destroyed` set, so a test can examine them
    // afterwards.
    if (it == m->windows.end())
        return std::nullopt;
    return it->second;
}

}
