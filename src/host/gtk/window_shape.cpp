/*
 * Cuts a window to a rounded rectangle for both drawing and input. cut_to_shape applies the shape
 * at once if a default size is known, then again on size allocations; apply_shape skips a size it
 * has already done, and rounded_region builds the region.
 */
#include "host/gtk/window_shape.h"

#include <algorithm>
#include <cmath>

namespace host::gtk {

namespace {

void apply_shape(GtkWidget* window, int width, int height, const RoundedInset& shape)
{
    // Reshaping to the same size again would only send the same region to the server.
    static const char* const SHAPED_SIZE = "tallomer-shaped-size";
    // Width and height share one int, so the size fits in the pointer slot without an allocation:
    // 800 × 600 is stored as 52429400. A window not shaped yet reads as 0.
    const int size = (width << 16) | (height & 0xffff);
    if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), SHAPED_SIZE)) == size)
        return;
    g_object_set_data(G_OBJECT(window), SHAPED_SIZE, GINT_TO_POINTER(size));
    cairo_region_t* region = rounded_region(width, height, shape);
    gtk_widget_shape_combine_region(window, region);
    gtk_widget_input_shape_combine_region(window, region);
    cairo_region_destroy(region);
}

}

cairo_region_t* rounded_region(int width, int height, const RoundedInset& shape)
{
    cairo_region_t* region = cairo_region_create();
    const int inset = static_cast<int>(std::lround(shape.inset));
    const int left = inset;
    const int top = inset;
    const int right = width - inset;
    const int bottom = height - inset;
    // At most half the shorter side, so opposite arcs cannot overlap: with no inset, 100 × 40
    // turns a radius of 30 into 20.
    const double radius = std::clamp(shape.radius, 0.0, std::min(right - left, bottom - top) / 2.0);
    for (int y = top; y < bottom; ++y) {
        // How far this row's middle lies inside a corner's arc, and so how much the arc takes off its ends.
        const double middle = y + 0.5;
        double into_corner = 0;
        if (middle < top + radius)
            into_corner = top + radius - middle;
        else if (middle > bottom - radius)
            into_corner = middle - (bottom - radius);
        // With radius 10 and no inset, row 0 has its middle at 0.5 and lies 9.5 into the corner,
        // so 10 - sqrt(9.75) is about 6.88 and 7 pixels go from each end. Row 9 loses none.
        const double taken
            = into_corner > 0 ? radius - std::sqrt(std::max(0.0, radius * radius - into_corner * into_corner)) : 0;
        const int cut = static_cast<int>(std::lround(taken));
        const cairo_rectangle_int_t row { left + cut, y, right - left - 2 * cut, 1 };
        if (row.width > 0)
            cairo_region_union_rectangle(region, &row);
    }
    return region;
}

void cut_to_shape(GtkWidget* window, const RoundedInset& shape)
{
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(GTK_WINDOW(window), &width, &height);
    // GTK gives -1 for a default size that was not set; the first allocation then does the
    // shaping.
    if (width > 0 && height > 0)
        apply_shape(window, width, height, shape);
    g_signal_connect_data(
        window, "size-allocate", G_CALLBACK(+[](GtkWidget* widget, GdkRectangle* area, gpointer data) {
            apply_shape(widget, area->width, area->height, *static_cast<RoundedInset*>(data));
        }),
        new RoundedInset(shape), +[](gpointer data, GClosure*) { delete static_cast<RoundedInset*>(data); },
        GConnectFlags(0));
}

}
