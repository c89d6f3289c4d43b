/*
 * Connects the backend's event loop to the app's windows, tray, listeners and page commands. run()
 * hands the backend a set of callbacks and blocks; on_ready() then creates the main window and the
 * tray before the setup hook runs. Page requests enter through handle_ipc(), which checks them and
 * sends them to a framework service or to the registered command handler. Every way out meets in
 * request_exit(), which asks the run callback first and stores the exit code before it stops the
 * loop. m_mutex guards the windows, trays, tray listeners and exit state, and is released before
 * listeners or the run callback are called.
 */
#include "host/app.h"

#include "host/bridge_script.h"
#include "host/startup_trace.h"
#include "host/updater/updater.h"
#include "platform/platform.h"

#include <cstdlib>
#include <future>
#include <iostream>

namespace host {

namespace {

// Calls a copy of the list taken under the lock, so that a listener may add another.
template<typename Listener, typename... Args>
void call_listeners(std::mutex& mutex, const std::vector<Listener>& list, const AppHandle& self, const Args&... args)
{
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex);
        listeners = list;
    }
    // The mutex is free by now: a listener that calls window() or tray() locks it again, which
    // would deadlock otherwise. A listener added during this round is first called at the next
    // event.
    for (auto& listener : listeners)
        listener(self, args...);
}

}

AppHandle App::create(Context context, std::unique_ptr<Backend> backend, std::shared_ptr<platform::Platform> platform,
    runtime::Clock& clock)
{
    // The constructor is private, which rules out std::make_shared. The app must live in a
    // shared_ptr, because the callbacks use shared_from_this().
    return AppHandle(new App(std::move(context), std::move(backend), std::move(platform), clock));
}

App::App(Context context, std::unique_ptr<Backend> backend, std::shared_ptr<platform::Platform> platform,
    runtime::Clock& clock)
    : m_context(std::move(context))
    , m_backend(std::move(backend))
    , m_platform(std::move(platform))
    , m_clock(clock)
{
}

App::~App() = default;

void App::set_setup(SetupHook hook)
{
    m_setup = std::move(hook);
}
void App::set_command_handler(CommandHandler handler)
{
    m_commands = std::move(handler);
}
void App::add_window_listener(WindowListener listener)
{
    // No lock is taken: on_window_event() walks this list directly, so adding to it while events
    // are running could invalidate that loop.
    m_window_listeners.push_back(std::move(listener));
}
void App::add_menu_listener(MenuListener listener)
{
    m_menu_listeners.push_back(std::move(listener));
}

int App::run(RunCallback callback)
{
    m_run_callback = std::move(callback);
    BackendCallbacks cb;
    // The callbacks capture a plain pointer, since the app owns the backend and a shared handle
    // stored in it would keep both alive for good. The caller of run() must therefore hold its
    // handle until run() returns.
    cb.ready = [this] { on_ready(); };
    cb.ipc = [this](IpcRequest request) { handle_ipc(std::move(request)); };
    cb.window_event = [this](const std::string& label, WindowEvent event) { on_window_event(label, event); };
    cb.menu_event = [this](const std::string& id) {
        // The platform's own entry, as "hide" is: the app's listeners never see it.
        if (id == ABOUT_MENU_ID) {
            m_backend->show_about(about());
            return;
        }
        auto self = shared_from_this();
        for (auto& listener : m_menu_listeners)
            listener(self, id);
    };
    cb.tray_event = [this](const std::string&, TrayEvent event) {
        call_listeners(m_mutex, m_tray_listeners, shared_from_this(), event);
    };
    cb.tray_menu_event = [this](const std::string&, const std::string& id) {
        call_listeners(m_mutex, m_tray_menu_listeners, shared_from_this(), id);
    };
    cb.tray_host_changed = [this](const std::string&, bool hosted) {
        call_listeners(m_mutex, m_tray_host_listeners, shared_from_this(), hosted);
    };
    cb.exit_requested = [this](int code) { request_exit(code); };
    cb.serve = [this](const std::string& path) -> std::optional<Asset> {
        if (!m_context.assets)
            return std::nullopt;
        return serve_asset(*m_context.assets, path, served_policy(*m_context.settings));
    };
    cb.navigation_refused = [this](const std::string& url) {
        // The opener is waited for: never on the UI thread.
        if (shell_may_open(*m_context.settings, url) && m_platform && m_platform->desktop)
            m_tasks.spawn([desktop = m_platform->desktop, url] { (void)desktop->open_url(url); });
    };
    m_backend->run(std::move(cb));
    std::lock_guard lock(m_mutex);
    // The code stays unset when the loop ends without request_exit(); the result is then 0.
    return m_exit_code.value_or(0);
}

void App::on_ready()
{
    startup_mark("event loop ready");
    auto self = shared_from_this();
    // A failure is only reported: the tray and the setup hook still get their turn, and window()
    // finds nothing under the main label.
    if (auto created = create_window(m_context.settings->main_window); !created)
        std::cerr << "failed to create the main window: " << created.error() << "\n";
    startup_mark("main window created");

    TrayConfig tray_config = m_context.settings->tray;
    tray_config.icon = m_context.tray_icon;
    if (auto tray = m_backend->create_tray(tray_config)) {
        std::lock_guard lock(m_mutex);
        m_trays.emplace(tray->id(), std::move(tray));
    }

    startup_mark("tray created");
    if (m_setup) {
        // The window and the tray are registered before the hook runs, so it can look them up
        // through window() and tray().
        if (auto status = m_setup(self); !status) {
            std::cerr << "Failed to setup app: error encountered during setup hook: " << status.error() << "\n";
            std::cerr.flush();
            // This ends the process at once, without destructors or exit handlers, and the run
            // callback never sees Ready or Exit.
            std::_Exit(101);
        }
    }
    RunEvent ready { RunEvent::Kind::Ready, std::nullopt, false };
    if (m_run_callback)
        m_run_callback(self, ready);
}

void App::post(std::function<void()> work)
{
    m_backend->post(std::move(work));
}

std::shared_ptr<Window> App::window(std::string_view label) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    // The caller shares ownership, so the window object outlives its removal from the map for as
    // long as the pointer is held.
    return it == m_windows.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> App::windows() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<Window>> all;
    for (auto& [label, window] : m_windows)
        all.push_back(window);
    // A copy, so that emit() can call into each window without holding the mutex.
    return all;
}

std::string App::bridge_script_for(const std::string& label) const
{
    return bridge_script(label);
}

Result<std::shared_ptr<Window>> App::create_window(WindowConfig config)
{
    // Another thread hands the work to the UI thread and waits for it, which keeps the reference
    // to `done` valid. The wait needs a running event loop, and the caller must not hold a lock
    // that the UI thread may want, or both stand still.
    if (!m_backend->on_ui_thread()) {
        std::promise<Result<std::shared_ptr<Window>>> done;
        auto future = done.get_future();
        post([this, &done, config = std::move(config)]() mutable { done.set_value(create_window(std::move(config))); });
        return future.get();
    }
    {
        std::lock_guard lock(m_mutex);
        // The lock ends before the backend is called, since window events take the same mutex. The
        // label stays free in between as far as other threads go, because creation happens on the
        // UI thread alone.
        if (m_windows.contains(config.label))
            return std::unexpected("a window with label `" + config.label + "` already exists");
    }
    // Appended to a script the config already has, on a new line, so that a line comment at the
    // end of the first cannot swallow the second.
    if (m_context.test_script)
        config.init_script = config.init_script.value_or("") + "\n" + *m_context.test_script;
    auto window = m_backend->create_window(config, bridge_script_for(config.label));
    if (!window)
        return window;
    // Every window of the app carries its icon, as the desktop shows one app.
    if (!m_context.window_icon.rgba.empty())
        (void)(*window)->set_icon(m_context.window_icon);
    std::lock_guard lock(m_mutex);
    // Until here window() does not find the label, so an event raised during creation reaches no
    // window listener.
    m_windows.emplace(config.label, *window);
    return window;
}

std::shared_ptr<Tray> App::tray(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_trays.find(id);
    return it == m_trays.end() ? nullptr : it->second;
}

void App::on_tray_event(TrayListener listener)
{
    std::lock_guard lock(m_mutex);
    m_tray_listeners.push_back(std::move(listener));
}

void App::on_tray_menu_event(TrayMenuListener listener)
{
    std::lock_guard lock(m_mutex);
    m_tray_menu_listeners.push_back(std::move(listener));
}

void App::on_tray_host_changed(TrayHostListener listener)
{
    std::lock_guard lock(m_mutex);
    m_tray_host_listeners.push_back(std::move(listener));
}

Status App::set_app_menu(const Menu& menu)
{
    if (!m_backend->on_ui_thread()) {
        std::promise<Status> done;
        auto future = done.get_future();
        // Capturing `menu` by reference works only because the caller waits below until the work
        // is done.
        post([&] { done.set_value(m_backend->set_app_menu(menu)); });
        return future.get();
    }
    return m_backend->set_app_menu(menu);
}

AboutInfo App::about() const
{
    const auto& settings = *m_context.settings;
    return { settings.identity.product_name, settings.identity.version, settings.build.site_origin,
        m_context.window_icon };
}

Result<Menu> App::default_app_menu() const
{
    const auto& name = m_context.settings->identity.product_name;
    // These ids are what menu listeners receive, apart from ABOUT_MENU_ID, which run() answers
    // itself. A changed id has to be changed in the listeners too.
    return Menu {
        MenuItem::submenu(name,
            {
                MenuItem::item(ABOUT_MENU_ID, "About " + name),
                MenuItem::separator(),
                MenuItem::item("hide", "Hide " + name, true, "Ctrl+H"),
                MenuItem::separator(),
                MenuItem::item("quit", "Quit " + name, true, "Ctrl+Q"),
            }),
        MenuItem::submenu("Edit",
            {
                MenuItem::item("undo", "Undo", true, "Ctrl+Z"),
                MenuItem::item("redo", "Redo", true, "Ctrl+Shift+Z"),
                MenuItem::separator(),
                MenuItem::item("cut", "Cut", true, "Ctrl+X"),
                MenuItem::item("copy", "Copy", true, "Ctrl+C"),
                MenuItem::item("paste", "Paste", true, "Ctrl+V"),
                MenuItem::item("select-all", "Select All", true, "Ctrl+A"),
            }),
        MenuItem::submenu("Window",
            {
                MenuItem::item("minimize", "Minimize", true, "Ctrl+M"),
                MenuItem::item("close-window", "Close Window", true, "Ctrl+W"),
            }),
    };
}

void App::emit(const std::string& event, const Json& payload)
{
    // The payload is serialised once and the same script goes to every window.
    const std::string script = deliver_event_script(event, payload.dump());
    for (auto& window : windows())
        window->eval(script);
}

void App::emit_to(const std::string& label, const std::string& event, const Json& payload)
{
    // With no window under this label the event is dropped without a word.
    if (auto target = window(label))
        target->eval(deliver_event_script(event, payload.dump()));
}

void App::exit(int code)
{
    // Weak: posted after the run loop has ended, the request never runs and
    // must not keep the app alive from inside its own backend.
    post([weak = weak_from_this(), code] {
        if (auto self = weak.lock())
            self->request_exit(code);
    });
}

void App::restart()
{
    // A restart travels as an ordinary exit with a reserved code, so the run callback can hold it
    // back like any other.
    exit(RESTART_EXIT_CODE);
}

void App::request_exit(std::optional<int> code)
{
    auto self = shared_from_this();
    RunEvent request { RunEvent::Kind::ExitRequested, code, false };
    // The callback gets the event by reference and may set prevent_exit, which is read right
    // after. It runs without the mutex and may call back into the app.
    if (m_run_callback)
        m_run_callback(self, request);
    if (request.prevent_exit) {
        // A restart that was held back (for the quit clean-up) still happens
        // when the app later exits with a plain code.
        if (code == RESTART_EXIT_CODE) {
            std::lock_guard lock(m_mutex);
            m_restart = true;
        }
        return;
    }
    // Nothing can stop the exit from here on: prevent_exit is not read after this event.
    RunEvent exiting { RunEvent::Kind::Exit, code, false };
    if (m_run_callback)
        m_run_callback(self, exiting);
    {
        std::lock_guard lock(m_mutex);
        // A restart held back earlier wins over the later code: restart() is held back and sets
        // m_restart, then exit(0) arrives and the stored code is RESTART_EXIT_CODE, not 0. Without
        // a restart, a request with no code gives 0.
        m_restart = m_restart || code == RESTART_EXIT_CODE;
        m_exit_code = m_restart ? RESTART_EXIT_CODE : code.value_or(0);
    }
    // Comes last, because run() reads the stored code as soon as the loop returns.
    m_backend->quit();
}

Result<std::filesystem::path> App::app_data_dir() const
{
    // Used exactly as given; the identifier is not appended to it.
    if (m_context.data_dir)
        return *m_context.data_dir;
    std::filesystem::path base;
    // An empty or relative XDG_DATA_HOME counts as unset. With HOME at "/home/u" the result is
    // then "/home/u/.local/share/" plus the identifier. The directory is not created here.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else
        return std::unexpected("unknown path: neither XDG_DATA_HOME nor HOME is set");
    return base / m_context.settings->identity.identifier;
}

void App::on_window_event(const std::string& label, WindowEvent event)
{
    auto self = shared_from_this();
    // This handle keeps the window alive for the listeners below, even while it is being
    // destroyed.
    auto target = window(label);
    if (event.kind == WindowEventKind::Focused)
        emit_to(label, "tallomer://focus", nullptr);
    else if (event.kind == WindowEventKind::Blurred)
        emit_to(label, "tallomer://blur", nullptr);
    if (target) {
        // Listeners hear of a destroyed window before it leaves the map, so window() still finds
        // it during their call.
        for (auto& listener : m_window_listeners)
            listener(self, *target, event);
    }
    if (event.kind == WindowEventKind::Destroyed) {
        bool none_left = false;
        {
            // The block releases the mutex before request_exit(), which locks it again.
            std::lock_guard lock(m_mutex);
            m_windows.erase(label);
            none_left = m_windows.empty();
        }
        // Closing the last window asks to end the app, like every other way out.
        if (none_left)
            request_exit(std::nullopt);
    }
}

void App::handle_ipc(IpcRequest request)
{
    // Whichever thread has the reply, the responder runs on the UI thread. The responder is moved
    // out of the request here, so later code must answer through `respond`. The plain backend
    // pointer is good while the app lives; m_tasks is declared after m_backend and is thus
    // destroyed before it.
    auto respond = [backend = m_backend.get(), responder = std::move(request.respond)](Reply reply) {
        if (backend->on_ui_thread())
            responder(std::move(reply));
        else
            backend->post([responder, reply = std::move(reply)]() mutable { responder(std::move(reply)); });
    };
    // Stands before the split by name, so it also covers the dispatcher's commands, which the
    // access table does not check.
    if (!request.from_app_origin) {
        respond(std::unexpected("Command " + request.name + " not allowed: the page is not the app's own"));
        return;
    }
    if (request.name.starts_with("plugin:")) {
        // The window's label serves as the webview's label too, and the page counts as local
        // because other origins were turned away above.
        if (auto refused = m_context.access->check(request.name, request.window_label, request.window_label, true)) {
            respond(std::unexpected(*refused));
            return;
        }
        // A payload that is not JSON gives null here, and JSON other than an object, such as [1],
        // is replaced by an empty object, so the services can rely on an object.
        const Json* args = std::get_if<Json>(&request.payload);
        static const Json empty = Json::object();
        if (updater::Updater::serves(request.name)) {
            // The feed and the download take network time: never on the UI thread.
            m_tasks.spawn(
                [service = updater::Updater::of(*this), name = request.name,
                    args = args && args->is_object() ? *args : empty, respond] { respond(service->call(name, args)); });
            return;
        }
        // The task holds a shared handle, because it calls back into the app after this function
        // has returned.
        if (request.name == "plugin:shell|open") {
            // The opener is waited for, to tell whether it failed: never on the UI thread.
            m_tasks.spawn([self = shared_from_this(), label = request.window_label, name = request.name,
                              args = args && args->is_object() ? *args : empty,
                              respond] { respond(self->call_framework(label, name, args)); });
            return;
        }
        respond(call_framework(request.window_label, request.name, args && args->is_object() ? *args : empty));
        return;
    }
    // The payload is moved, but the name is copied, as the refusal below still needs it. A handler
    // that returns false must not have answered, or the page's request would get two replies.
    Invocation invocation { request.name, std::move(request.payload), request.window_label, respond };
    if (!m_commands || !m_commands(shared_from_this(), invocation))
        respond(std::unexpected("Command " + request.name + " not found"));
}

}
