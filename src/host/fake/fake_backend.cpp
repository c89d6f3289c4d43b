#include "host/fake/fake_backend.h"

#include "host/bridge_message.h"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace host::fake {

namespace {

constexpr std::string_view APP_ORIGIN = "tallomer://localhost/";

Status window_gone(const std::string& label)
{
    return std::unexpected("window `" + label + "` was destroyed");
}

}

namespace detail {

struct Shared {
    explicit Shared(FakeBackendOptions o)
        : options(std::move(o))
    {
    }

    const FakeBackendOptions options;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    bool quitting { false };
    bool ready { false };
    bool finished { false };
    std::thread::id ui_thread;
    // Written once by run() before the loop starts; read on the UI thread only.
    BackendCallbacks callbacks;

    std::vector<std::string> order;
    std::map<std::string, FakeWindowState, std::less<>> windows;
    std::map<std::string, FakeTrayState, std::less<>> trays;
    std::optional<Menu> app_menu;
    std::vector<AboutInfo> abouts;
    std::vector<std::string> refused;

    void post(std::function<void()> work)
    {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(work));
        }
        changed.notify_all();
    }

    bool on_ui_thread() const
    {
        std::lock_guard lock(mutex);
        return ui_thread == std::this_thread::get_id();
    }

    template<typename F>
    auto with_window(const std::string& label, F&& f) -> decltype(f(std::declval<FakeWindowState&>()))
    {
        std::lock_guard lock(mutex);
        auto it = windows.find(label);
        if (it == windows.end() || it->second.destroyed)
            return window_gone(label);
        return f(it->second);
    }

    // On the UI thread: record what the window manager did, then tell the app.
    void window_event(const std::string& label, WindowEventKind kind)
    {
        std::vector<WindowEventKind> reported { kind };
        {
            std::lock_guard lock(mutex);
            auto it = windows.find(label);
            if (it == windows.end() || it->second.destroyed)
                return;
            auto& w = it->second;
            switch (kind) {
            case WindowEventKind::Focused:
                w.focused = true;
                // Like the urgency hint, the request ends when the window gets focus.
                w.attention_requested = false;
                break;
            case WindowEventKind::Blurred:
                w.focused = false;
                break;
            case WindowEventKind::CloseRequested:
                // Closing a window ends it, as with the real toolkit.
                reported.push_back(WindowEventKind::Destroyed);
                [[fallthrough]];
            case WindowEventKind::Destroyed:
                w.destroyed = true;
                w.visible = false;
                w.focused = false;
                break;
            case WindowEventKind::Moved:
            case WindowEventKind::Resized:
                break;
            }
        }
        if (callbacks.window_event)
            for (auto k : reported)
                callbacks.window_event(label, WindowEvent { k });
    }
};

}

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
            if (auto* logical = std::get_if<LogicalSize>(&size))
                w.size = { std::llround(logical->width * scale), std::llround(logical->height * scale) };
            else
                w.size = std::get<PhysicalSize>(size);
        });
        if (status)
            post_event(WindowEventKind::Resized);
        return status;
    }
    Status set_position(const Position& position) override
    {
        const double scale = m_shared->options.scale_factor;
        auto status = set([&](FakeWindowState& w) {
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
    Result<PhysicalSize> inner_size() const override { return outer_size(); }
    Result<PhysicalPosition> outer_position() const override
    {
        return get<PhysicalPosition>([](const FakeWindowState& w) { return w.position; });
    }
    Result<double> scale_factor() const override
    {
        return get<double>([&](const FakeWindowState&) { return m_shared->options.scale_factor; });
    }
    Result<std::optional<Monitor>> current_monitor() const override
    {
        return get<std::optional<Monitor>>([&](const FakeWindowState&) { return m_shared->options.monitor; });
    }
    Result<std::optional<Monitor>> primary_monitor() const override { return current_monitor(); }

    void eval(std::string script) override
    {
        (void)set([&](FakeWindowState& w) { w.scripts.push_back(std::move(script)); });
    }

private:
    template<typename F> Status set(F&& f)
    {
        return m_shared->with_window(m_label, [&](FakeWindowState& w) -> Status {
            f(w);
            return {};
        });
    }

    template<typename T, typename F> Result<T> get(F&& f) const
    {
        std::lock_guard lock(m_shared->mutex);
        auto it = m_shared->windows.find(m_label);
        if (it == m_shared->windows.end() || it->second.destroyed)
            return std::unexpected(window_gone(m_label).error());
        return f(it->second);
    }

    void post_event(WindowEventKind kind)
    {
        m_shared->post([shared = m_shared, label = m_label, kind] { shared->window_event(label, kind); });
    }

    std::shared_ptr<Shared> m_shared;
    std::string m_label;
};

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

private:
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

FakeBackend::FakeBackend(FakeBackendOptions options)
    : m(std::make_shared<Shared>(std::move(options)))
{
}

FakeBackend::~FakeBackend() = default;

void FakeBackend::run(BackendCallbacks callbacks)
{
    {
        std::lock_guard lock(m->mutex);
        m->ui_thread = std::this_thread::get_id();
        m->callbacks = std::move(callbacks);
    }
    if (m->callbacks.ready)
        m->callbacks.ready();
    {
        std::lock_guard lock(m->mutex);
        m->ready = true;
    }
    m->changed.notify_all();

    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m->mutex);
            m->changed.wait(lock, [&] { return m->quitting || !m->queue.empty(); });
            if (m->quitting)
                break;
            work = std::move(m->queue.front());
            m->queue.pop_front();
        }
        work();
    }

    std::lock_guard lock(m->mutex);
    m->finished = true;
    m->ui_thread = {};
    m->queue.clear();
    m->changed.notify_all();
}

void FakeBackend::quit()
{
    {
        std::lock_guard lock(m->mutex);
        m->quitting = true;
    }
    m->changed.notify_all();
}

void FakeBackend::post(std::function<void()> work)
{
    m->post(std::move(work));
}

bool FakeBackend::on_ui_thread() const
{
    return m->on_ui_thread();
}

Result<std::shared_ptr<Window>> FakeBackend::create_window(const WindowConfig& config, const std::string& bridge_script)
{
    const double scale = m->options.scale_factor;
    {
        std::lock_guard lock(m->mutex);
        auto it = m->windows.find(config.label);
        if (it != m->windows.end() && !it->second.destroyed)
            return std::unexpected("a window with label `" + config.label + "` already exists");
        FakeWindowState state;
        state.config = config;
        state.bridge_script = bridge_script;
        state.visible = config.visible;
        state.on_all_workspaces = config.visible_on_all_workspaces;
        state.size = { std::llround(config.width * scale), std::llround(config.height * scale) };
        if (config.position)
            state.position = { std::llround(config.position->x * scale), std::llround(config.position->y * scale) };
        m->windows.insert_or_assign(config.label, std::move(state));
        m->order.push_back(config.label);
    }
    return std::make_shared<FakeWindow>(m, config.label);
}

std::shared_ptr<Tray> FakeBackend::create_tray(const TrayConfig& config)
{
    if (!m->options.tray_available)
        return nullptr;
    {
        std::lock_guard lock(m->mutex);
        FakeTrayState state;
        state.config = config;
        state.tooltip = config.tooltip.empty() ? std::nullopt : std::optional(config.tooltip);
        state.menu_on_left_click = config.menu_on_left_click;
        m->trays.insert_or_assign(config.id, std::move(state));
    }
    return std::make_shared<FakeTray>(m, config.id);
}

Status FakeBackend::set_app_menu(const Menu& menu)
{
    std::lock_guard lock(m->mutex);
    m->app_menu = menu;
    return {};
}

void FakeBackend::show_about(const AboutInfo& about)
{
    std::lock_guard lock(m->mutex);
    m->abouts.push_back(about);
}

std::future<Reply> FakeBackend::invoke(
    const std::string& label, const std::string& name, Json args, bool from_app_origin)
{
    auto answer = std::make_shared<std::promise<Reply>>();
    auto future = answer->get_future();
    m->post([shared = m, answer, label, name, args = std::move(args), from_app_origin]() mutable {
        {
            std::lock_guard lock(shared->mutex);
            auto it = shared->windows.find(label);
            if (it == shared->windows.end() || it->second.destroyed) {
                answer->set_value(std::unexpected("no window `" + label + "` to call from"));
                return;
            }
        }
        auto answered = std::make_shared<std::atomic<bool>>(false);
        IpcRequest request { label, from_app_origin, name, Payload(std::move(args)), [answer, answered](Reply reply) {
                                // A second answer would be a fault of the host; the page sees only the first.
                                if (!answered->exchange(true))
                                    answer->set_value(std::move(reply));
                            } };
        shared->callbacks.ipc(std::move(request));
    });
    return future;
}

std::future<Reply> FakeBackend::post_message(const std::string& label, std::string_view text)
{
    auto message = parse_bridge_message(text);
    if (message)
        return invoke(label, message->name, std::move(message->payload));
    std::promise<Reply> refused;
    refused.set_value(std::unexpected(message.error()));
    return refused.get_future();
}

void FakeBackend::deliver_window_event(const std::string& label, WindowEventKind kind)
{
    m->post([shared = m, label, kind] { shared->window_event(label, kind); });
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

void FakeBackend::click_app_menu(const std::string& item_id)
{
    m->post([shared = m, item_id] {
        if (shared->callbacks.menu_event)
            shared->callbacks.menu_event(item_id);
    });
}

void FakeBackend::request_exit(int code)
{
    m->post([shared = m, code] {
        if (shared->callbacks.exit_requested)
            shared->callbacks.exit_requested(code);
    });
}

void FakeBackend::navigate(const std::string& label, const std::string& url)
{
    m->post([shared = m, label, url] {
        if (url.starts_with(APP_ORIGIN))
            return;
        {
            std::lock_guard lock(shared->mutex);
            shared->refused.push_back(url);
        }
        if (shared->callbacks.navigation_refused)
            shared->callbacks.navigation_refused(url);
    });
}

std::future<std::optional<Asset>> FakeBackend::fetch(const std::string& path)
{
    auto answer = std::make_shared<std::promise<std::optional<Asset>>>();
    auto future = answer->get_future();
    m->post([shared = m, answer, path] {
        answer->set_value(shared->callbacks.serve ? shared->callbacks.serve(path) : std::nullopt);
    });
    return future;
}

void FakeBackend::run_on_ui(std::function<void()> work)
{
    if (m->on_ui_thread()) {
        work();
        return;
    }
    {
        std::lock_guard lock(m->mutex);
        if (m->finished) {
            // No loop any more: nothing else can race with the caller.
            work();
            return;
        }
    }
    std::promise<void> done;
    auto future = done.get_future();
    m->post([&] {
        work();
        done.set_value();
    });
    future.get();
}

void FakeBackend::wait_idle()
{
    run_on_ui([] {});
}

bool FakeBackend::wait_ready(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m->mutex);
    return m->changed.wait_for(lock, timeout, [&] { return m->ready; });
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
    if (it == m->windows.end())
        return std::nullopt;
    return it->second;
}

std::vector<DeliveredEvent> FakeBackend::events_delivered(const std::string& label) const
{
    std::vector<DeliveredEvent> events;
    if (auto state = window_state(label))
        for (const auto& script : state->scripts)
            if (auto event = parse_delivery_script(script))
                events.push_back(std::move(*event));
    return events;
}

std::optional<FakeTrayState> FakeBackend::tray_state(const std::string& tray_id) const
{
    std::lock_guard lock(m->mutex);
    auto it = m->trays.find(tray_id);
    if (it == m->trays.end())
        return std::nullopt;
    return it->second;
}

std::optional<Menu> FakeBackend::app_menu() const
{
    std::lock_guard lock(m->mutex);
    return m->app_menu;
}

std::vector<AboutInfo> FakeBackend::abouts_shown() const
{
    std::lock_guard lock(m->mutex);
    return m->abouts;
}

std::vector<std::string> FakeBackend::refused_navigations() const
{
    std::lock_guard lock(m->mutex);
    return m->refused;
}

bool FakeBackend::running() const
{
    std::lock_guard lock(m->mutex);
    return m->ready && !m->finished;
}

std::optional<DeliveredEvent> parse_delivery_script(std::string_view script)
{
    // The form host::deliver_event_script writes:
    //   <guard>.deliver({event:<JSON string>,payload:<JSON>});
    constexpr std::string_view head = "window.__TALLOMER_IPC__&&window.__TALLOMER_IPC__.deliver({event:";
    constexpr std::string_view middle = ",payload:";
    constexpr std::string_view tail = "});";
    if (!script.starts_with(head) || !script.ends_with(tail))
        return std::nullopt;
    std::string_view rest = script.substr(head.size(), script.size() - head.size() - tail.size());
    if (rest.empty() || rest.front() != '"')
        return std::nullopt;
    std::size_t end = 1;
    while (end < rest.size() && rest[end] != '"')
        end += rest[end] == '\\' ? 2 : 1;
    if (end >= rest.size())
        return std::nullopt;
    const Json event = Json::parse(rest.substr(0, end + 1), nullptr, false);
    rest.remove_prefix(end + 1);
    if (!event.is_string() || !rest.starts_with(middle))
        return std::nullopt;
    rest.remove_prefix(middle.size());
    Json payload = Json::parse(rest, nullptr, false);
    if (payload.is_discarded())
        return std::nullopt;
    return DeliveredEvent { event.get<std::string>(), std::move(payload) };
}

}
