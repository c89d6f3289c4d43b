#include "x11.h"

#include "app_process.h"
#include "x_client.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <regex>

using tallomer::testing::XClient;

namespace tallomer::bench {

namespace {

// The X window id of the client window titled `title`.
std::optional<unsigned long> window_id(const std::string& title)
{
    const std::string out = tallomer::testing::run_command("xwininfo -name '" + title + "' 2>/dev/null");
    std::smatch match;
    static const std::regex id(R"(Window id: (0x[0-9a-f]+))");
    if (!std::regex_search(out, match, id))
        return std::nullopt;
    return std::stoul(match[1], nullptr, 16);
}

// Runs `act` on the client window titled `title` over a connection of its own; false without either.
bool on_window(const std::string& title, const std::function<void(const XClient&, Window)>& act)
{
    const auto id = window_id(title);
    if (!id)
        return false;
    const XClient x;
    if (!x.ok())
        return false;
    act(x, *id);
    return true;
}

}

bool set_minimised(const std::string& title, bool minimised)
{
    return on_window(title, [minimised](const XClient& x, Window id) {
        if (minimised)
            XIconifyWindow(x.display(), id, DefaultScreen(x.display()));
        else
            XMapRaised(x.display(), id);
        XSync(x.display(), False);
    });
}

bool activate(const std::string& title)
{
    return on_window(title, [](const XClient& x, Window id) { x.request_activation(id); });
}

void nudge_pointer()
{
    const XClient x;
    if (!x.ok())
        return;
    XTestFakeRelativeMotionEvent(x.display(), 1, 0, CurrentTime);
    XTestFakeRelativeMotionEvent(x.display(), -1, 0, CurrentTime);
    XSync(x.display(), False);
}

bool window_viewable(const std::string& title)
{
    return tallomer::testing::find_window(title, std::chrono::milliseconds(0)).has_value();
}

}
