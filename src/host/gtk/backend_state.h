#pragma once
// What the backend, its windows and its tray share. UI-thread-only fields say so.

#include "host/backend.h"
#include "host/gtk/gobject_ptr.h"

#include <webkit2/webkit2.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>
#include <vector>

namespace host::gtk {

class GtkWindowImpl;

inline constexpr const char* APP_SCHEME = "tallomer";
inline constexpr const char* APP_START_URL = "tallomer://localhost/index.html";

// True for addresses of the app's own origin, tallomer://localhost.
bool is_app_uri(const char* uri);

struct BackendState {
    std::atomic<std::thread::id> ui_thread;
    std::atomic<bool> loop_running { false };

    std::filesystem::path website_data_dir;
    std::filesystem::path runtime_dir;
    std::filesystem::path window_memory_file;

    // --- UI thread only ---
    BackendCallbacks callbacks;
    GObjectPtr<WebKitWebContext> web_context;
    std::map<std::string, std::weak_ptr<GtkWindowImpl>, std::less<>> windows;
    std::optional<Menu> app_menu;
    // A tray host (a panel showing status icons) holds our tray icon.
    bool tray_host { false };
    // The about dialog while it is open.
    GtkWidget* about_dialog { nullptr };
    // A page has asked for one of the app's files (for the start-up's debug timeline).
    bool page_requested { false };
    // For tests: a request of the app's origin this answers true for (given its
    // window's label and its path) is kept unanswered, as a load that stalls.
    std::function<bool(const std::string& label, const std::string& path)> hold_request;
    std::vector<GObjectPtr<WebKitURISchemeRequest>> held_requests;

    bool on_ui_thread() const { return ui_thread.load() == std::this_thread::get_id(); }

    // The only door to the UI thread from elsewhere.
    void post(std::function<void()> work);

    // Runs `f` on the UI thread and waits for its result; `f` returns a
    // std::expected whose error is a text.
    template<typename F> auto call(F&& f) -> decltype(f())
    {
        using R = decltype(f());
        if (on_ui_thread())
            return f();
        if (!loop_running.load())
            return R(std::unexpect, "the UI event loop is not running");
        auto done = std::make_shared<std::promise<R>>();
        auto future = done->get_future();
        post([done, f = std::forward<F>(f)]() mutable { done->set_value(f()); });
        return future.get();
    }
};

}
