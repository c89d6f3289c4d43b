#pragma once
// What the parts of FakeBackend (loop, windows, tray, app menu, page) share; private to them.

#include "host/fake/fake_backend.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace host::fake {

inline Status window_gone(const std::string& label)
{
    return std::unexpected("window `" + label + "` was destroyed");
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
    // Pages asked for now do not finish loading.
    bool page_loads_stall { false };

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

}
