#include "host/gtk/window_background.h"

#include "host/gtk/gobject_ptr.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <string_view>

namespace host::gtk {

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
}

}
