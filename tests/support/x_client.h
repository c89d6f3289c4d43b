#pragma once
// A test's own connection to the X display: opens it (waiting for a display
// that is still starting), closes it on the way out, and reads the window
// lists a window manager keeps on the root window. Header-only so that only
// the tests that talk to X link X11.

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tallomer::testing {

class XClient {
public:
    XClient()
    {
        for (int attempt = 0; attempt < 100 && !m_display; ++attempt) {
            m_display = XOpenDisplay(nullptr);
            if (!m_display)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~XClient()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool ok() const { return m_display != nullptr; }
    Display* display() const { return m_display; }
    Window root() const { return DefaultRootWindow(m_display); }
    Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

    // The 32-bit items of `window`'s property `name` when it has type `wanted`; empty otherwise.
    std::vector<unsigned long> cardinals(Window window, const char* name, Atom wanted) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> values;
        if (XGetWindowProperty(
                m_display, window, atom(name), 0, 1 << 20, False, wanted, &type, &format, &count, &after, &data)
                == Success
            && data && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            values.assign(items, items + count);
        }
        if (data)
            XFree(data);
        return values;
    }

    // A list of windows the root carries, such as "_NET_CLIENT_LIST" or "_NET_ACTIVE_WINDOW".
    std::vector<unsigned long> window_list(const char* property) const
    {
        return cardinals(root(), property, XA_WINDOW);
    }

    bool listed(const char* property, Window window) const
    {
        const auto windows = window_list(property);
        return std::find(windows.begin(), windows.end(), window) != windows.end();
    }

    // A window manager runs when it names its check window on the root.
    // A window manager that has left keeps its mark on the root window, pointing at a
    // window that is gone: only a mark whose window still exists counts.
    bool managed() const
    {
        const auto check = window_list("_NET_SUPPORTING_WM_CHECK");
        if (check.empty())
            return false;
        Window root_return = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, root(), &root_return, &parent, &children, &count))
            return false;
        const bool alive = std::find(children, children + count, check.front()) != children + count;
        if (children)
            XFree(children);
        return alive;
    }

    // Asks the window manager to make `window` the active one, as a pager does for the user.
    void request_activation(Window window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager: the user's own choice
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(m_display, False);
    }

    // Waits until the manager lists `window`, asks for it to be activated and waits until
    // it is the active one; false when the manager never made it active.
    bool activate_managed(Window window) const
    {
        using namespace std::chrono_literals;
        for (int i = 0; i < 200; ++i) {
            if (listed("_NET_CLIENT_LIST", window))
                break;
            std::this_thread::sleep_for(25ms);
        }
        request_activation(window);
        for (int i = 0; i < 200; ++i) {
            if (listed("_NET_ACTIVE_WINDOW", window))
                return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }

private:
    Display* m_display { nullptr };
};

}
