#pragma once
// What the parts of GtkWindowImpl (window, web view, app menu, geometry) share; private to them.

#include "host/gtk/gtk_window.h"

namespace host::gtk {

using Weak = std::weak_ptr<GtkWindowImpl>;

// Signal handlers hold the window weakly: a handler that fires after the
// window object is gone does nothing.
gulong connect(gpointer instance, const char* signal, GCallback handler, const Weak& self);
std::shared_ptr<GtkWindowImpl> lock(gpointer data);

// The address a window's view loads for its configured `url`: an app address
// as it stands, a path under the app's origin otherwise.
std::string start_url(const std::string& url);

// The height of the primary screen's work area in logical points; none without a screen.
std::optional<double> work_area_height();

// Resizes `window`, and its size request too where the user may not resize it.
void resize_to(GtkWindow* window, int width, int height);

template<typename F> auto GtkWindowImpl::on_ui(F&& f) const -> decltype(f())
{
    return m_state->call([self = shared_from_this(), &f]() -> decltype(f()) {
        if (auto status = self->alive(); !status)
            return std::unexpected(status.error());
        return f();
    });
}

}
