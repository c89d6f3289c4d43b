#pragma once
// An in-process backend for tests: a plain work queue stands in for the UI
// loop, windows and the tray are records, and the test drives the app the way
// a page, the window manager or the user would.
//
// Threading: run() makes the calling thread the UI thread, like the real
// backend. Every test method below may be called from any thread; the ones
// that act (invoke, deliver_*, click_*, request_exit) post to the loop, the
// readers take a snapshot under a lock.

#include "host/backend.h"

#include <chrono>
#include <future>
#include <memory>

namespace host::fake {

namespace detail {
struct Shared;
}

struct FakeWindowState {
    WindowConfig config;
    std::string bridge_script;
    bool visible { false };
    bool focused { false };
    bool minimized { false };
    bool destroyed { false };
    bool on_all_workspaces { false };
    // Asked for the user's attention and not focused since.
    bool attention_requested { false };
    PhysicalSize size;
    PhysicalPosition position;
    std::optional<Image> icon;
    // Every script handed to eval(), in order.
    std::vector<std::string> scripts;
    // The page has finished loading since it was last asked for.
    bool page_loaded { true };
    // How often the page was asked for: once when the window was built, then once per load_page_again().
    int page_loads { 1 };
};

struct FakeTrayState {
    TrayConfig config;
    std::optional<Menu> menu;
    std::optional<std::string> title;
    std::optional<std::string> tooltip;
    bool menu_on_left_click { true };
    // A tray host holds the icon; the title is shown only then.
    bool hosted { true };
};

struct DeliveredEvent {
    std::string event;
    Json payload;
    bool operator==(const DeliveredEvent&) const = default;
};

struct FakeBackendOptions {
    // False: the desktop has no tray, create_tray answers null.
    bool tray_available { true };
    // False: the tray starts with no tray host holding its icon.
    bool tray_hosted { true };
    double scale_factor { 1.0 };
    Monitor monitor { "FAKE-1", { 1920, 1080 }, { 0, 0 }, 1.0, { 0, 0 }, { 1920, 1050 } };
};

class FakeBackend final : public Backend {
public:
    explicit FakeBackend(FakeBackendOptions options = {});
    ~FakeBackend() override;

    // --- Backend ---
    void run(BackendCallbacks callbacks) override;
    void quit() override;
    void post(std::function<void()> work) override;
    bool on_ui_thread() const override;
    Result<std::shared_ptr<Window>> create_window(
        const WindowConfig& config, const std::string& bridge_script) override;
    std::shared_ptr<Tray> create_tray(const TrayConfig& config) override;
    Status set_app_menu(const Menu& menu) override;
    void show_about(const AboutInfo& about) override;

    // --- acting as the outside world ---
    // A page in window `label` calls `name`; the future holds its reply.
    std::future<Reply> invoke(
        const std::string& label, const std::string& name, Json args = Json::object(), bool from_app_origin = true);
    // A page in window `label` posts the bridge message `text` as it stands.
    std::future<Reply> post_message(const std::string& label, std::string_view text);
    void deliver_window_event(const std::string& label, WindowEventKind kind);
    void click_tray(TrayEvent event, const std::string& tray_id = "main");
    void click_tray_menu(const std::string& item_id, const std::string& tray_id = "main");
    // A tray host takes the icon or lets it go (a panel starting or ending).
    void set_tray_hosted(bool hosted, const std::string& tray_id = "main");
    void click_app_menu(const std::string& item_id);
    // A signal or the session ending.
    void request_exit(int code);
    // A page navigates (or opens a window) to `url`; refused when outside the app's origin.
    void navigate(const std::string& label, const std::string& url);
    // From now on pages asked for never finish loading, as a stalled load, until switched off.
    void stall_page_loads(bool stalled);
    // The page of window `label` finishes loading.
    void finish_page_load(const std::string& label);
    // Asks the app's origin for `path`, as the web view would.
    std::future<std::optional<Asset>> fetch(const std::string& path);

    // Runs `work` on the UI thread and waits for it.
    void run_on_ui(std::function<void()> work);
    // Waits until everything posted so far has run.
    void wait_idle();
    // Waits until run() has called `ready` (false on timeout).
    bool wait_ready(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // --- what happened ---
    std::vector<std::string> window_labels() const; // in creation order, destroyed ones too
    std::optional<FakeWindowState> window_state(const std::string& label) const;
    // The events that reached the window through eval of the delivery script.
    std::vector<DeliveredEvent> events_delivered(const std::string& label) const;
    std::optional<FakeTrayState> tray_state(const std::string& tray_id = "main") const;
    std::optional<Menu> app_menu() const;
    // Every about dialog shown, in order.
    std::vector<AboutInfo> abouts_shown() const;
    std::vector<std::string> refused_navigations() const;
    bool running() const;

private:
    std::shared_ptr<detail::Shared> m;
};

// The event a delivery script (host::deliver_event_script) hands to the page;
// none for any other script.
std::optional<DeliveredEvent> parse_delivery_script(std::string_view script);

}
