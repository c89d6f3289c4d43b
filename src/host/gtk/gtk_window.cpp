/*
 * Builds a GTK toplevel around one web view and carries its state changes back to the app as
 * window events. create() constructs the object, builds the widgets, connects the signals, then
 * starts the page load and shows the window if the config asks for it. The public calls after that
 * pass their work through on_ui(), while signal handlers reach the object through a heap-held weak
 * pointer. Closing has two routes: GTK's destroy signal ends in on_destroyed(), and dropping the
 * last owner runs the destructor, which destroys the widget if it still exists.
 */
#include "host/gtk/gtk_window_internal.h"

#include "host/gtk/pixbuf.h"
#include "host/gtk/view_trace.h"
#include "host/gtk/window_background.h"
#include "host/gtk/window_shape.h"
#include "host/window_memory.h"

#include <cmath>

namespace host::gtk {

std::string start_url(const std::string& url)
{
    if (url.starts_with(std::string(APP_SCHEME) + "://"))
        return url;
    std::string_view path = url;
    while (path.starts_with('/'))
        path.remove_prefix(1);
    return "tallomer://localhost/" + std::string(path);
}

// Each connection owns its own heap copy of the weak pointer. GLib calls the deleter when the
// closure goes, on disconnect or when the instance is finalized, so handlers must not free it.
gulong connect(gpointer instance, const char* signal, GCallback handler, const Weak& self)
{
    return g_signal_connect_data(
        instance, signal, handler, new Weak(self), +[](gpointer data, GClosure*) { delete static_cast<Weak*>(data); },
        GConnectFlags(0));
}

// Null once the window object is gone. The returned owner keeps the object alive until the handler
// ends, even if a callback drops the last other one.
std::shared_ptr<GtkWindowImpl> lock(gpointer data)
{
    return static_cast<Weak*>(data)->lock();
}

GtkWindowImpl::GtkWindowImpl(std::shared_ptr<BackendState> state, WindowConfig config)
    : m_state(std::move(state))
    , m_config(std::move(config))
{
}

Result<std::shared_ptr<GtkWindowImpl>> GtkWindowImpl::create(
    std::shared_ptr<BackendState> state, const WindowConfig& config, const std::string& bridge_script)
{
    if (!state->web_context)
        return std::unexpected("the web context is not ready: create windows once the event loop runs");
    // A shared_ptr must own the object before connect_signals(), which takes weak_from_this(); the
    // signals in turn come before the load so that its first events are seen.
    auto window = std::shared_ptr<GtkWindowImpl>(new GtkWindowImpl(state, config));
    window->build(bridge_script);
    window->connect_signals();
    if (config.label == "main")
        window->attach_app_menu(state->app_menu);

    window->load_start_page();
    if (config.visible) {
        // GTK reads this hint when the window is mapped, so it has to be set before the show
        // below.
        if (!config.focus || !config.focusable)
            gtk_window_set_focus_on_map(GTK_WINDOW(window->m_window.get()), FALSE);
        gtk_widget_show(window->m_window.get());
        if (config.focus && config.focusable)
            gtk_window_present(GTK_WINDOW(window->m_window.get()));
    }
    return window;
}

void GtkWindowImpl::build(const std::string& bridge_script)
{
    const WindowConfig& c = m_config;
    // GTK owns a new toplevel itself; the extra reference keeps the pointer valid after
    // gtk_widget_destroy().
    m_window = GObjectPtr<GtkWidget>::ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* window = GTK_WINDOW(m_window.get());

    gtk_window_set_title(window, c.title.c_str());
    m_opening_height = c.height;
    if (c.remember_height) {
        const auto remembered = remembered_height(m_state->window_memory_file, c.label);
        m_opening_height = opening_height(c.height, remembered, c.min_height, work_area_height());
    }
    const int height = int(std::lround(m_opening_height));
    gtk_window_set_default_size(window, int(std::lround(c.width)), height);
    GdkGeometry hints {};
    int hint_mask = 0;
    // One mask bit covers both dimensions, so a bound given for one needs a harmless value for the
    // other: min_width 400 alone becomes 400 by 1, and a missing maximum becomes G_MAXSHORT.
    if (c.min_width || c.min_height) {
        hints.min_width = int(std::lround(c.min_width.value_or(1)));
        hints.min_height = int(std::lround(c.min_height.value_or(1)));
        hint_mask |= GDK_HINT_MIN_SIZE;
    }
    if (c.max_width || c.max_height) {
        hints.max_width = int(std::lround(c.max_width.value_or(G_MAXSHORT)));
        hints.max_height = int(std::lround(c.max_height.value_or(G_MAXSHORT)));
        hint_mask |= GDK_HINT_MAX_SIZE;
    }
    if (hint_mask)
        gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(hint_mask));
    gtk_window_set_resizable(window, c.resizable);
    // GTK sizes a window that can't be resized by its content's request and not by the default
    // size, so the wanted size is requested here as well.
    if (!c.resizable)
        gtk_widget_set_size_request(m_window.get(), int(std::lround(c.width)), height);
    if (c.position)
        gtk_window_move(window, int(std::lround(c.position->x)), int(std::lround(c.position->y)));
    else
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(window, c.decorations);
    gtk_window_set_keep_above(window, c.always_on_top);
    if (!c.focusable) {
        gtk_window_set_accept_focus(window, FALSE);
        gtk_window_set_focus_on_map(window, FALSE);
    }
    if (c.visible_on_all_workspaces)
        gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, c.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, c.skip_taskbar);
    // GTK has no switch for the shadow: the window manager draws it or not.

    build_web_view(bridge_script);
    GtkWidget* web_view = m_web_view.get();
    if (c.background && !c.transparent)
        paint_ground(m_window.get(), web_view, *c.background);

    if (c.transparent) {
        // Without a compositor an RGBA window would show black; stay opaque then.
        GdkScreen* screen = gtk_widget_get_screen(m_window.get());
        GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
        if (visual && gdk_screen_is_composited(screen)) {
            // The visual can't change once the window is realized, so this has to happen before
            // the first show. App-paintable stops GTK from drawing the theme background, and the
            // web view needs its own clear colour because it paints an opaque one by default.
            gtk_widget_set_visual(m_window.get(), visual);
            gtk_widget_set_app_paintable(m_window.get(), TRUE);
            const GdkRGBA clear { 0, 0, 0, 0 };
            webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(web_view), &clear);
        } else if (c.shape_without_compositor) {
            // Reached when there is no RGBA visual or no compositor: the window stays opaque and
            // its outline is cut instead.
            cut_to_shape(m_window.get(), *c.shape_without_compositor);
        }
    }

    m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Packed at the end, the view fills the box and leaves the top to whatever is packed at the
    // start.
    gtk_box_pack_end(GTK_BOX(m_box), web_view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), m_box);
    // Shows the box and its contents but not the toplevel, which stays hidden until create() or
    // show().
    gtk_widget_show_all(m_box);
}

void GtkWindowImpl::connect_signals()
{
    // A strong pointer in the closures would form a cycle: this object holds the widgets, and the
    // widgets hold their closures.
    const Weak self = weak_from_this();
    connect_web_view_signals(self);

    GtkWidget* window = m_window.get();
    connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
        // Takes back the hint that request_attention() set.
        gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
        if (auto w = lock(data)) {
            w->m_focused = true;
            w->report(WindowEventKind::Focused);
        }
        return FALSE;
    }),
        self);
    connect(window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        if (auto w = lock(data)) {
            w->m_focused = false;
            w->report(WindowEventKind::Blurred);
        }
        return FALSE;
    }),
        self);
    connect(window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer data) -> gboolean {
        if (auto w = lock(data))
            w->on_configure(event);
        return FALSE;
    }),
        self);
    connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        if (auto w = lock(data))
            w->report(WindowEventKind::CloseRequested);
        // FALSE lets GTK go on to destroy the window, so CloseRequested is followed by Destroyed.
        return FALSE;
    }),
        self);
    connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        if (auto w = lock(data))
            w->on_destroyed();
    }),
        self);
    for (const char* signal : { "key-press-event", "key-release-event" })
        connect(window, signal, G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
            auto w = lock(data);
            return w ? w->on_key(event) : FALSE;
        }),
            self);
}

// The last owner may let go on any thread, but widgets may be touched on the UI thread only. The
// closure takes its own references and the members are cleared before it is posted, so the final
// unref happens there too. The weak pointers have expired by now, so a window destroyed this way
// reports no Destroyed event.
GtkWindowImpl::~GtkWindowImpl()
{
    // Handlers hold this object weakly, so from here on they do nothing.
    auto finish = [state = m_state, label = m_config.label, window = m_window, web_view = m_web_view,
                      content = m_content, destroyed = m_destroyed] {
        if (!destroyed && window)
            gtk_widget_destroy(window.get());
        // By the time a posted closure runs, a new window may have taken the label; its entry has
        // not expired and is kept.
        if (auto it = state->windows.find(label); it != state->windows.end() && it->second.expired())
            state->windows.erase(it);
    };
    m_window = {};
    m_web_view = {};
    m_content = {};
    if (m_state->on_ui_thread())
        finish();
    else
        m_state->post(std::move(finish));
}

Status GtkWindowImpl::alive() const
{
    if (m_destroyed)
        return std::unexpected("window `" + m_config.label + "` is closed");
    return {};
}

Status GtkWindowImpl::show()
{
    return on_ui([&]() -> Status {
        gtk_widget_show(m_window.get());
        return {};
    });
}

Status GtkWindowImpl::hide()
{
    return on_ui([&]() -> Status {
        gtk_widget_hide(m_window.get());
        return {};
    });
}

Status GtkWindowImpl::set_focus()
{
    return on_ui([&]() -> Status {
        // Presenting also shows a hidden window, besides raising it and asking for focus.
        gtk_window_present(GTK_WINDOW(m_window.get()));
        return {};
    });
}

Status GtkWindowImpl::unminimize()
{
    return on_ui([&]() -> Status {
        gtk_window_deiconify(GTK_WINDOW(m_window.get()));
        return {};
    });
}

Status GtkWindowImpl::destroy()
{
    return on_ui([&]() -> Status {
        // Skips delete-event, so no CloseRequested is reported. The destroy signal is emitted
        // within this call, and on_destroyed() has run when it returns.
        gtk_widget_destroy(m_window.get());
        return {};
    });
}

Status GtkWindowImpl::set_icon(const Image& icon)
{
    return on_ui([&]() -> Status { return set_window_icon(GTK_WINDOW(m_window.get()), icon); });
}

Status GtkWindowImpl::request_attention()
{
    return on_ui([&]() -> Status {
        // A focused window has the user's attention already; the hint would only linger.
        if (!gtk_window_is_active(GTK_WINDOW(m_window.get())))
            gtk_window_set_urgency_hint(GTK_WINDOW(m_window.get()), TRUE);
        return {};
    });
}

Status GtkWindowImpl::set_visible_on_all_workspaces(bool on)
{
    return on_ui([&]() -> Status {
        if (on)
            gtk_window_stick(GTK_WINDOW(m_window.get()));
        else
            gtk_window_unstick(GTK_WINDOW(m_window.get()));
        return {};
    });
}

Result<bool> GtkWindowImpl::is_minimized() const
{
    return on_ui([&]() -> Result<bool> {
        // There is no GdkWindow until the widget is realized; a window never shown counts as not
        // minimized.
        GdkWindow* gdk = gtk_widget_get_window(m_window.get());
        return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
    });
}

Result<bool> GtkWindowImpl::is_visible() const
{
    // This is the widget's own visible flag, so a minimized window still answers true.
    return on_ui([&]() -> Result<bool> { return bool(gtk_widget_get_visible(m_window.get())); });
}

Result<bool> GtkWindowImpl::is_focused() const
{
    // The focus-in handler sets m_focused before GTK's default handler updates the active state,
    // so a query made from the Focused callback already answers true.
    return on_ui([&]() -> Result<bool> { return m_focused || gtk_window_is_active(GTK_WINDOW(m_window.get())); });
}

void GtkWindowImpl::on_destroyed()
{
    // Set first, so code called from here on sees the window as closed; gtk_window() returns null
    // from now on.
    m_destroyed = true;
    view_trace(m_config.label, "window destroyed");
    // The menu bar is a plain pointer without a reference of ours, so it must not be used after
    // the widgets are destroyed.
    m_menu_bar = nullptr;
    // The label is erased only while it still leads to this object, so a newer window under the
    // same label keeps its entry.
    if (auto it = m_state->windows.find(m_config.label);
        it != m_state->windows.end() && it->second.lock().get() == this)
        m_state->windows.erase(it);
    // Comes last, so the callback no longer finds this window in the map.
    report(WindowEventKind::Destroyed);
}

void GtkWindowImpl::report(WindowEventKind kind)
{
    if (m_state->callbacks.window_event)
        m_state->callbacks.window_event(m_config.label, WindowEvent { kind });
}

}
