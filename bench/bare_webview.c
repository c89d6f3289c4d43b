/* The yardstick: a plain WebKitGTK window with a blank page (about:blank: no
 * text, so no fonts to load and lay out, which a page of text would add).
 * Writes "mapped <ms since the epoch>" to standard error when the window maps. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static gboolean on_map(GtkWidget* window, GdkEvent* event, gpointer data)
{
    (void)window, (void)event, (void)data;
    fprintf(stderr, "mapped %.3f\n", g_get_real_time() / 1000.0);
    fflush(stderr);
    return FALSE;
}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare WebKit");
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 640);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank");
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
