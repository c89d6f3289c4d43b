#include "host/gtk/window_background.h"

#include "host/gtk/gobject_ptr.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

namespace host::gtk {

namespace {

// The part of a web view that may still show pixels its page has not painted
// at the view's current size. WebKit copies its last frame over the whole view
// with what lies outside that frame (or in a hole of it) made transparent, and
// an opaque X window shows transparent as black.
struct Cover {
    explicit Cover(const GdkRGBA& ground)
        : ground(ground)
    {
    }
    ~Cover() { cairo_region_destroy(unsure); }
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;

    GdkRGBA ground;
    cairo_region_t* unsure { cairo_region_create() };
    int width { 0 };
    int height { 0 };
};

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The bounds, in view coordinates, of the pixels of `layer` (covering `area` at
// `scale`) that are not fully opaque; none when every pixel is.
std::optional<GdkRectangle> see_through(cairo_surface_t* layer, const GdkRectangle& area, int scale)
{
    const int width = cairo_image_surface_get_width(layer);
    const int height = cairo_image_surface_get_height(layer);
    const int stride = cairo_image_surface_get_stride(layer);
    const unsigned char* data = cairo_image_surface_get_data(layer);
    int left = width;
    int top = height;
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            if ((row[x] >> 24) == 0xff)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return std::nullopt;
    const int x0 = left / scale;
    const int y0 = top / scale;
    return GdkRectangle { area.x + x0, area.y + y0, right / scale + 1 - x0, bottom / scale + 1 - y0 };
}

// Until the page has painted the whole view at its size, the view draws into a
// layer of its own laid over the ground, so what it leaves transparent shows the ground.
gboolean draw_over_ground(GtkWidget* view, cairo_t* cr, Cover* cover)
{
    // Every draw goes through the layer until then: a draw elsewhere may still copy from the frame of the old size.
    GdkRectangle area;
    if (cairo_region_is_empty(cover->unsure) || !gdk_cairo_get_clip_rectangle(cr, &area))
        return FALSE;
    const int scale = gtk_widget_get_scale_factor(view);
    Surface layer(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.width * scale, area.height * scale),
        cairo_surface_destroy);
    cairo_surface_set_device_scale(layer.get(), scale, scale);
    cairo_surface_set_device_offset(layer.get(), -area.x * scale, -area.y * scale);
    cairo_t* layer_cr = cairo_create(layer.get());
    GTK_WIDGET_GET_CLASS(view)->draw(view, layer_cr);
    cairo_destroy(layer_cr);
    cairo_surface_flush(layer.get());

    cairo_region_subtract_rectangle(cover->unsure, &area);
    if (const auto hole = see_through(layer.get(), area, scale))
        cairo_region_union_rectangle(cover->unsure, &*hole);

    cairo_save(cr);
    gdk_cairo_set_source_rgba(cr, &cover->ground);
    cairo_paint(cr);
    cairo_set_source_surface(cr, layer.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return TRUE;
}

// A new size leaves the whole view to be painted again.
void on_size_allocate(GtkWidget*, GdkRectangle* size, gpointer data)
{
    auto* cover = static_cast<Cover*>(data);
    if (size->width == cover->width && size->height == cover->height)
        return;
    cover->width = size->width;
    cover->height = size->height;
    const GdkRectangle whole { 0, 0, size->width, size->height };
    cairo_region_destroy(cover->unsure);
    cover->unsure = cairo_region_create_rectangle(&whole);
}

gboolean on_draw(GtkWidget* view, cairo_t* cr, gpointer data)
{
    return draw_over_ground(view, cr, static_cast<Cover*>(data));
}

void cover_while_unpainted(GtkWidget* web_view, const GdkRGBA& ground)
{
    auto* cover = new Cover(ground);
    g_object_set_data_full(
        G_OBJECT(web_view), "tallomer-cover", cover, +[](gpointer data) { delete static_cast<Cover*>(data); });
    g_signal_connect_after(web_view, "size-allocate", G_CALLBACK(on_size_allocate), cover);
    g_signal_connect(web_view, "draw", G_CALLBACK(on_draw), cover);
}

}

bool prefers_dark(GtkWidget* widget)
{
    GtkSettings* settings = gtk_widget_get_settings(widget);
    gboolean dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
    const std::string_view name = theme ? theme : "";
    const bool dark_variant = name.ends_with("-dark") || name.ends_with(":dark");
    g_free(theme);
    return dark || dark_variant;
}

void paint_ground(GtkWidget* window, GtkWidget* web_view, const GroundColours& colours)
{
    const Rgb& ground = prefers_dark(window) ? colours.dark : colours.light;
    // Through the window's style: GTK also gives the X window this background,
    // which the X server shows the moment the window maps, before GTK draws.
    char css[64];
    std::snprintf(css, sizeof css, "window { background-color: #%02x%02x%02x; }", ground.r, ground.g, ground.b);
    auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider.get()),
        GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    const GdkRGBA colour { ground.r / 255.0, ground.g / 255.0, ground.b / 255.0, 1.0 };
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(web_view), &colour);
    // The X window's own background, which the X server fills in the moment the
    // window maps, before GTK has drawn anything (else the screen shows black).
    // GTK keeps no colour there itself; the deprecated call is the one that sets it.
    g_signal_connect_data(
        window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gdk_window_set_background_rgba(gtk_widget_get_window(widget), static_cast<GdkRGBA*>(data));
            G_GNUC_END_IGNORE_DEPRECATIONS
        }),
        gdk_rgba_copy(&colour), +[](gpointer data, GClosure*) { gdk_rgba_free(static_cast<GdkRGBA*>(data)); },
        GConnectFlags(0));
    cover_while_unpainted(web_view, colour);
}

}
