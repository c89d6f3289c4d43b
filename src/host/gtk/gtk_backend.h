#pragma once
// The real backend: GTK 3 windows with WebKitGTK web views and an Ayatana
// AppIndicator tray icon. Toolkit headers stay inside src/host/gtk/.

#include "host/backend.h"

#include <filesystem>
#include <future>

namespace host::gtk {

struct BackendState;

struct GtkBackendOptions {
    // Where the web views keep localStorage and the rest of their website data.
    // Empty: $XDG_DATA_HOME/com.wrenfold.tallomer/webview.
    std::filesystem::path website_data_dir;
    // Where the tray icon image is written. Empty: $XDG_RUNTIME_DIR/com.wrenfold.tallomer.
    std::filesystem::path runtime_dir;
    // Where windows keep the height their page last set.
    // Empty: "window-memory.json" beside the website data folder.
    std::filesystem::path window_memory_file;
};

class GtkBackend final : public Backend {
public:
    explicit GtkBackend(GtkBackendOptions options = {});
    GtkBackend(const GtkBackend&) = delete;
    GtkBackend& operator=(const GtkBackend&) = delete;
    ~GtkBackend() override;

    void run(BackendCallbacks callbacks) override;
    void quit() override;
    void post(std::function<void()> work) override;
    bool on_ui_thread() const override;

    Result<std::shared_ptr<Window>> create_window(
        const WindowConfig& config, const std::string& bridge_script) override;
    std::shared_ptr<Tray> create_tray(const TrayConfig& config) override;
    Status set_app_menu(const Menu& menu) override;
    void show_about(const AboutInfo& about) override;

    // For tests and diagnostics, from any thread: runs `body` as an async
    // function in the window's top frame and answers its result as JSON text.
    std::future<Result<std::string>> evaluate(const std::string& label, const std::string& body);
    // For tests, from any thread: from now on a request of the app's origin for
    // which `hold` answers true, given its window's label and its path, is never
    // answered, as a load that stalls. None: every request is answered.
    void hold_requests(std::function<bool(const std::string& label, const std::string& path)> hold);
    // For tests, from any thread: saves what the screen shows as a PNG file.
    std::future<Status> save_screenshot(const std::filesystem::path& png);

private:
    std::shared_ptr<BackendState> m_state;
};

}
