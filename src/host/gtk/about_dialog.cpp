/*
 * Builds one GTK about dialog from the app's details and keeps its widget pointer in the shared
 * state for as long as it is open. That pointer decides whether a call builds a dialog or raises
 * the existing one, and the destroy handler resets it. The signal handlers hold the state by raw
 * pointer, so the state must outlive the dialog.
 */
#include "host/gtk/about_dialog.h"

#include "host/gtk/gtk_window.h"
#include "host/gtk/pixbuf.h"

namespace host::gtk {

namespace {

// The logo's side in the dialog, in pixels.
constexpr int LOGO_SIZE = 128;

}

void show_about_dialog(BackendState& state, const AboutInfo& about)
{
    // The details passed in a repeated call are ignored; the open dialog keeps its first contents.
    if (state.about_dialog) {
        gtk_window_present(GTK_WINDOW(state.about_dialog));
        return;
    }
    GtkWidget* dialog = gtk_about_dialog_new();
    auto* box = GTK_ABOUT_DIALOG(dialog);
    gtk_about_dialog_set_program_name(box, about.name.c_str());
    gtk_about_dialog_set_version(box, about.version.c_str());
    if (!about.website.empty()) {
        gtk_about_dialog_set_website(box, about.website.c_str());
        // The address itself, without its scheme, rather than a bare "Website".
        const std::string_view shown = about.website;
        // With "://" found at index 5, the label starts at index 8; without a scheme the whole
        // text is shown.
        const auto scheme = shown.find("://");
        const std::string label(scheme == std::string_view::npos ? shown : shown.substr(scheme + 3));
        gtk_about_dialog_set_website_label(box, label.c_str());
    }
    if (auto icon = pixbuf_from_image(about.icon)) {
        auto logo = GObjectPtr<GdkPixbuf>::adopt(
            gdk_pixbuf_scale_simple(icon->get(), LOGO_SIZE, LOGO_SIZE, GDK_INTERP_BILINEAR));
        gtk_about_dialog_set_logo(box, logo.get());
        (void)set_window_icon(GTK_WINDOW(dialog), about.icon);
    }
    if (auto it = state.windows.find("main"); it != state.windows.end())
        if (auto main = it->second.lock(); main && main->gtk_window())
            gtk_window_set_transient_for(GTK_WINDOW(dialog), main->gtk_window());
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);

    // The link leaves through the app's one door to the browser, as a page's links do.
    g_signal_connect(dialog, "activate-link", G_CALLBACK(+[](GtkAboutDialog*, gchar* uri, gpointer data) -> gboolean {
        // Returning TRUE, even with no callback set, keeps GTK's own handler from opening the
        // link.
        auto* state = static_cast<BackendState*>(data);
        if (state->callbacks.navigation_refused && uri)
            state->callbacks.navigation_refused(uri);
        return TRUE;
    }),
        &state);
    // Any response destroys the dialog, which in turn fires the handler below and clears the
    // stored pointer.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    g_signal_connect(dialog, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<BackendState*>(data)->about_dialog = nullptr; }),
        &state);
    state.about_dialog = dialog;
    gtk_window_present(GTK_WINDOW(dialog));
}

}
