/*
 * Sizes, moves and measures a GTK window and describes the monitors around it. The public queries
 * and setters run their bodies through on_ui, which returns an error instead when the window is no
 * longer alive. GTK counts in logical units, so setters divide physical input by the widget's
 * scale factor, while getters multiply GTK's numbers by it. set_size also keeps m_opening_height
 * in step with the height it hands to remember_height. on_configure works from GTK's events and
 * reports only what differs from m_last_geometry.
 */
#include "host/gtk/gtk_window_internal.h"

#include "host/window_memory.h"
#include "runtime/log.h"

#include <cmath>

namespace host::gtk {

namespace {

std::optional<Monitor> monitor_info(GdkMonitor* monitor)
{
    // Callers pass a lookup result straight in, so a missing monitor becomes an empty optional
    // here.
    if (!monitor)
        return std::nullopt;
    GdkRectangle geometry;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    // Both rectangles come in logical units: 1920 × 1080 at scale 2 is returned as 3840 × 2160.
    // The 64-bit factor makes the products 64-bit as well.
    const std::int64_t scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return Monitor {
        model ? model : "",
        { geometry.width * scale, geometry.height * scale },
        { geometry.x * scale, geometry.y * scale },
        double(scale),
        { work.x * scale, work.y * scale },
        { work.width * scale, work.height * scale },
    };
}

// A display may have no primary monitor set; monitor 0 then stands in, and null means the display
// has no monitors.
GdkMonitor* primary_or_first(GdkDisplay* display)
{
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display))
        return primary;
    return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

}

std::optional<double> work_area_height()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? primary_or_first(display) : nullptr;
    if (!monitor)
        return std::nullopt;
    // Not multiplied by the scale factor, unlike in monitor_info: the caller gets logical units.
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    return double(work.height);
}

void resize_to(GtkWindow* window, int width, int height)
{
    // A window the user may not resize keeps to its size request, so that is what moves.
    if (!gtk_window_get_resizable(window))
        gtk_widget_set_size_request(GTK_WIDGET(window), width, height);
    gtk_window_resize(window, width, height);
}

Status GtkWindowImpl::set_size(const Size& size)
{
    return on_ui([&]() -> Status {
        const double scale = gtk_widget_get_scale_factor(m_window.get());
        LogicalSize logical = std::holds_alternative<LogicalSize>(size)
            ? std::get<LogicalSize>(size)
            : LogicalSize { double(std::get<PhysicalSize>(size).width) / scale,
                  double(std::get<PhysicalSize>(size).height) / scale };
        // Written as a negation so that NaN, which fails both comparisons, is refused too. The
        // limit is on the logical size: a physical 1 × 1 at scale 2 becomes 0.5 × 0.5 and is
        // refused.
        if (!(logical.width >= 1 && logical.height >= 1))
            return std::unexpected("invalid window size");
        resize_to(GTK_WINDOW(m_window.get()), int(std::lround(logical.width)), int(std::lround(logical.height)));
        // A change of less than one logical unit is not stored: with 600 held, 600.5 is skipped
        // and 601 is kept. A failed write is only logged, because the window has already been
        // resized.
        if (m_config.remember_height && std::abs(logical.height - m_opening_height) >= 1) {
            m_opening_height = logical.height;
            if (auto kept = remember_height(m_state->window_memory_file, m_config.label, logical.height); !kept)
                runtime::log::warn("host", kept.error());
        }
        return {};
    });
}

Status GtkWindowImpl::set_position(const Position& position)
{
    return on_ui([&]() -> Status {
        const double scale = gtk_widget_get_scale_factor(m_window.get());
        LogicalPosition logical = std::holds_alternative<LogicalPosition>(position)
            ? std::get<LogicalPosition>(position)
            : LogicalPosition { double(std::get<PhysicalPosition>(position).x) / scale,
                  double(std::get<PhysicalPosition>(position).y) / scale };
        gtk_window_move(GTK_WINDOW(m_window.get()), int(std::lround(logical.x)), int(std::lround(logical.y)));
        return {};
    });
}

Result<PhysicalSize> GtkWindowImpl::outer_size() const
{
    return on_ui([&]() -> Result<PhysicalSize> {
        const std::int64_t scale = gtk_widget_get_scale_factor(m_window.get());
        // The GdkWindow exists only once the widget is realized. Before that there is no frame to
        // measure, so the size GTK holds for the window, without the manager's decorations, is the
        // answer.
        if (GdkWindow* gdk = gtk_widget_get_window(m_window.get())) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            return PhysicalSize { frame.width * scale, frame.height * scale };
        }
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(m_window.get()), &width, &height);
        return PhysicalSize { width * scale, height * scale };
    });
}

Result<PhysicalSize> GtkWindowImpl::inner_size() const
{
    return on_ui([&]() -> Result<PhysicalSize> {
        const std::int64_t scale = gtk_widget_get_scale_factor(m_window.get());
        int width = 0;
        int height = 0;
        gtk_window_get_size(GTK_WINDOW(m_window.get()), &width, &height);
        return PhysicalSize { width * scale, height * scale };
    });
}

Result<PhysicalPosition> GtkWindowImpl::outer_position() const
{
    return on_ui([&]() -> Result<PhysicalPosition> {
        const std::int64_t scale = gtk_widget_get_scale_factor(m_window.get());
        if (GdkWindow* gdk = gtk_widget_get_window(m_window.get())) {
            GdkRectangle frame;
            gdk_window_get_frame_extents(gdk, &frame);
            return PhysicalPosition { frame.x * scale, frame.y * scale };
        }
        int x = 0;
        int y = 0;
        gtk_window_get_position(GTK_WINDOW(m_window.get()), &x, &y);
        return PhysicalPosition { x * scale, y * scale };
    });
}

Result<double> GtkWindowImpl::scale_factor() const
{
    return on_ui([&]() -> Result<double> { return double(gtk_widget_get_scale_factor(m_window.get())); });
}

Result<std::optional<Monitor>> GtkWindowImpl::current_monitor() const
{
    return on_ui([&]() -> Result<std::optional<Monitor>> {
        GdkDisplay* display = gtk_widget_get_display(m_window.get());
        GdkWindow* gdk = gtk_widget_get_window(m_window.get());
        // An unrealized window is on no monitor yet, so the primary or first one is given. An
        // empty optional inside a successful result means no monitor was found, while an error
        // means the window is gone.
        return monitor_info(gdk ? gdk_display_get_monitor_at_window(display, gdk) : primary_or_first(display));
    });
}

Result<std::optional<Monitor>> GtkWindowImpl::primary_monitor() const
{
    return on_ui([&]() -> Result<std::optional<Monitor>> {
        return monitor_info(primary_or_first(gtk_widget_get_display(m_window.get())));
    });
}

void GtkWindowImpl::on_configure(const GdkEventConfigure* event)
{
    const GdkRectangle now { event->x, event->y, event->width, event->height };
    const GdkRectangle before = m_last_geometry;
    // Stored before reporting, so a configure event handled during report() is compared with the
    // new geometry. A move from 0,0 to 10,0 at the same size reports Moved alone; an event with
    // unchanged numbers reports nothing.
    m_last_geometry = now;
    if (now.x != before.x || now.y != before.y)
        report(WindowEventKind::Moved);
    if (now.width != before.width || now.height != before.height)
        report(WindowEventKind::Resized);
}

}
