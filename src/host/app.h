#pragma once
// The application handle: our desktop web-view framework's shared logic.
//
// Threading rule, stated once: the backend's UI thread runs the event loop,
// windows, tray, menus and the run-loop callback. Every other thread reaches
// them through post() or through Window/Tray, whose methods marshal to the UI
// thread themselves. Managed state, emit(), exit() and the task pool may be
// used from any thread.

#include "host/access.h"
#include "host/assets.h"
#include "host/backend.h"
#include "host/settings.h"
#include "runtime/clock.h"
#include "runtime/task_pool.h"

#include <any>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace platform {
struct Platform;
}

namespace host {

class App;
using AppHandle = std::shared_ptr<App>;

// The application menu's entry that shows the about dialog.
inline constexpr const char* ABOUT_MENU_ID = "about";

// Exit code that asks for a restart rather than an exit.
inline constexpr int RESTART_EXIT_CODE = 0x7fffffff;

struct RunEvent {
    enum class Kind { Ready, ExitRequested, Exit };
    Kind kind { Kind::Ready };
    // The requested code; none when the request came from the last window closing.
    std::optional<int> code;
    // Set by the callback to hold an exit request back.
    bool prevent_exit { false };
};

struct Context {
    std::shared_ptr<Settings> settings;
    const AssetTable* assets { nullptr };
    std::shared_ptr<const AccessTable> access;
    Image window_icon;
    Image tray_icon;
    // Development and test builds only: a script added to every window after
    // its own start script, with which end-to-end tests drive the real binary.
    std::optional<std::string> test_script;
    // Where the app keeps its data; none: the desktop's usual place.
    std::optional<std::filesystem::path> data_dir;
};

using SetupHook = std::function<Status(const AppHandle&)>;
// Returns false when the name is not a command of the dispatcher; then the
// host answers "Command {} not found". When true, the handler owns `respond`.
using CommandHandler = std::function<bool(const AppHandle&, Invocation&)>;
using RunCallback = std::function<void(const AppHandle&, RunEvent&)>;
using WindowListener = std::function<void(const AppHandle&, Window&, WindowEvent)>;
using MenuListener = std::function<void(const AppHandle&, const std::string& id)>;
using TrayListener = std::function<void(const AppHandle&, const TrayEvent&)>;
using TrayMenuListener = std::function<void(const AppHandle&, const std::string& id)>;
using TrayHostListener = std::function<void(const AppHandle&, bool hosted)>;

class App : public std::enable_shared_from_this<App> {
public:
    static AppHandle create(Context context, std::unique_ptr<Backend> backend,
        std::shared_ptr<platform::Platform> platform, runtime::Clock& clock = runtime::system_clock());
    ~App();

    // --- registration, before run() ---
    void set_setup(SetupHook hook);
    void set_command_handler(CommandHandler handler);
    void add_window_listener(WindowListener listener);
    void add_menu_listener(MenuListener listener);

    // Runs the event loop on this thread until the app exits; returns the exit code.
    int run(RunCallback callback);

    // --- any thread ---
    void post(std::function<void()> work);

    template<typename T> void manage(std::shared_ptr<T> state)
    {
        std::lock_guard lock(m_state_mutex);
        m_states.emplace(std::type_index(typeid(T)), std::move(state));
    }
    template<typename T> std::shared_ptr<T> try_state() const
    {
        std::lock_guard lock(m_state_mutex);
        auto it = m_states.find(std::type_index(typeid(T)));
        if (it == m_states.end())
            return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

    std::shared_ptr<Window> window(std::string_view label) const;
    std::vector<std::shared_ptr<Window>> windows() const;
    // Creates a window (from any thread). Fails when the label is taken.
    Result<std::shared_ptr<Window>> create_window(WindowConfig config);

    std::shared_ptr<Tray> tray(std::string_view id) const;
    void on_tray_event(TrayListener listener);
    void on_tray_menu_event(TrayMenuListener listener);
    // Called on the UI thread when a tray host takes the icon or lets it go.
    void on_tray_host_changed(TrayHostListener listener);

    Status set_app_menu(const Menu& menu);
    // The platform's usual application menu: an application submenu first.
    Result<Menu> default_app_menu() const;
    // Name, version, the service's address and the icon, for the about dialog.
    AboutInfo about() const;

    // Sends an event to every window.
    void emit(const std::string& event, const Json& payload);
    void emit_to(const std::string& label, const std::string& event, const Json& payload);

    // Exit requests; both reach the run-loop callback, which may hold them back.
    void exit(int code);
    void restart();

    const Context& context() const { return m_context; }
    const Settings& settings() const { return *m_context.settings; }
    platform::Platform& platform() const { return *m_platform; }
    runtime::TaskPool& tasks() { return m_tasks; }
    runtime::Clock& clock() const { return m_clock; }
    Result<std::filesystem::path> app_data_dir() const;

    // Framework services that the host answers itself (plugin: commands).
    void handle_ipc(IpcRequest request);

private:
    App(Context context, std::unique_ptr<Backend> backend, std::shared_ptr<platform::Platform> platform,
        runtime::Clock& clock);

    void on_ready();
    void on_window_event(const std::string& label, WindowEvent event);
    void request_exit(std::optional<int> code);
    Reply call_framework(const std::string& label, const std::string& name, const Json& args);
    Reply call_window(Window& window, const std::string& command, const Json& args);
    std::string bridge_script_for(const std::string& label) const;

    Context m_context;
    std::unique_ptr<Backend> m_backend;
    std::shared_ptr<platform::Platform> m_platform;
    runtime::Clock& m_clock;
    runtime::TaskPool m_tasks;

    SetupHook m_setup;
    CommandHandler m_commands;
    RunCallback m_run_callback;
    std::vector<WindowListener> m_window_listeners;
    std::vector<MenuListener> m_menu_listeners;

    mutable std::mutex m_state_mutex;
    std::map<std::type_index, std::any> m_states;

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Window>, std::less<>> m_windows;
    std::map<std::string, std::shared_ptr<Tray>, std::less<>> m_trays;
    std::vector<TrayListener> m_tray_listeners;
    std::vector<TrayMenuListener> m_tray_menu_listeners;
    std::vector<TrayHostListener> m_tray_host_listeners;
    std::uint64_t m_next_listener_id { 1 };
    std::optional<int> m_exit_code;
    bool m_restart { false };
};

}
