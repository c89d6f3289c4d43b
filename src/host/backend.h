#pragma once
// The seam between the host's shared logic (App) and a windowing toolkit.
//
// Threading: run() turns the calling thread into the UI thread. Every callback
// below is called on the UI thread. post() may be called from any thread; the
// other methods only on the UI thread.

#include "host/window.h"

#include <memory>

namespace host {

struct IpcRequest {
    std::string window_label;
    // False when the call came from a page or frame outside the app's own origin.
    bool from_app_origin { false };
    std::string name;
    Payload payload;
    Responder respond; // called on the UI thread
};

struct BackendCallbacks {
    // The event loop is ready; called once, first.
    std::function<void()> ready;
    std::function<void(IpcRequest)> ipc;
    std::function<void(const std::string& label, WindowEvent)> window_event;
    std::function<void(const std::string& menu_id)> menu_event;
    std::function<void(const std::string& tray_id, TrayEvent)> tray_event;
    std::function<void(const std::string& tray_id, const std::string& menu_id)> tray_menu_event;
    // A tray host took the icon or let it go.
    std::function<void(const std::string& tray_id, bool hosted)> tray_host_changed;
    // The outside world asks the app to end: a signal, the desktop session ending.
    std::function<void(int code)> exit_requested;
    // Looks up an asset of the app's own origin by request path.
    std::function<std::optional<Asset>(const std::string& path)> serve;
    // A page tried to leave the app's origin for this address.
    std::function<void(const std::string& url)> navigation_refused;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Runs the UI loop until quit(). Returns when the loop has ended.
    virtual void run(BackendCallbacks callbacks) = 0;
    virtual void quit() = 0;
    virtual void post(std::function<void()> work) = 0;
    virtual bool on_ui_thread() const = 0;

    // The bridge script and `config.init_script` are installed by the backend.
    virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config, const std::string& bridge_script)
        = 0;
    // Null when the desktop offers no tray at all.
    virtual std::shared_ptr<Tray> create_tray(const TrayConfig& config) = 0;
    virtual Status set_app_menu(const Menu& menu) = 0;
    // The desktop's about dialog for the app; one at a time.
    virtual void show_about(const AboutInfo& about) = 0;
};

}
