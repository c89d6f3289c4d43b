#include "host/gtk/gtk_window_internal.h"

namespace host::gtk {

namespace {

bool is_native_editing(const std::string& id)
{
    return id == "undo" || id == "redo" || id == "cut" || id == "copy" || id == "paste" || id == "select-all";
}

// The size the window was last asked to take. Where the user may not resize
// it, that is its size request, set at once; the size the window manager last
// reported may be an older one while a resize is still on its way.
void intended_size(GtkWindow* window, int* width, int* height)
{
    gtk_window_get_size(window, width, height);
    if (gtk_window_get_resizable(window))
        return;
    int asked_width = -1;
    int asked_height = -1;
    gtk_widget_get_size_request(GTK_WIDGET(window), &asked_width, &asked_height);
    if (asked_width > 0)
        *width = asked_width;
    if (asked_height > 0)
        *height = asked_height;
}

// Grows the window by the menu bar's height while the bar shows, and gives that height back when it hides.
void grow_for_menu_bar(GtkWindow* window, GtkWidget* bar, bool shown)
{
    static const char* const ADDED = "tallomer-menu-bar-height";
    int added = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(bar), ADDED));
    if (shown == (added > 0))
        return;
    if (shown) {
        gtk_widget_get_preferred_height(bar, nullptr, &added);
        if (added <= 0)
            return;
    }
    int width = 0;
    int height = 0;
    intended_size(window, &width, &height);
    resize_to(window, width, height + (shown ? added : -added));
    g_object_set_data(G_OBJECT(bar), ADDED, GINT_TO_POINTER(shown ? added : 0));
}

}

void GtkWindowImpl::attach_app_menu(const std::optional<Menu>& menu)
{
    if (m_menu_bar) {
        gtk_widget_destroy(m_menu_bar);
        m_menu_bar = nullptr;
        m_menu_bindings.clear();
    }
    if (!menu || m_destroyed)
        return;
    m_menu_bar = gtk_menu_bar_new();
    gtk_widget_set_no_show_all(m_menu_bar, TRUE);
    fill_menu(
        GTK_MENU_SHELL(m_menu_bar), *menu,
        [self = weak_from_this()](const std::string& id) {
            if (auto window = self.lock())
                window->on_menu_item(id);
        },
        &m_menu_bindings);
    // The web view handles its own editing keys; binding them here would take them away from it.
    std::erase_if(m_menu_bindings, [](const MenuBinding& b) { return is_native_editing(b.id); });
    g_signal_connect(m_menu_bar, "deactivate",
        G_CALLBACK(+[](GtkMenuShell* bar, gpointer) { gtk_widget_hide(GTK_WIDGET(bar)); }), nullptr);
    // The bar's height goes on top of the window's, so the page keeps its height and never scrolls for it.
    g_signal_connect(m_menu_bar, "show",
        G_CALLBACK(+[](GtkWidget* bar, gpointer window) { grow_for_menu_bar(GTK_WINDOW(window), bar, true); }),
        m_window.get());
    g_signal_connect(m_menu_bar, "hide",
        G_CALLBACK(+[](GtkWidget* bar, gpointer window) { grow_for_menu_bar(GTK_WINDOW(window), bar, false); }),
        m_window.get());
    gtk_box_pack_start(GTK_BOX(m_box), m_menu_bar, FALSE, FALSE, 0);
}

void GtkWindowImpl::on_menu_item(const std::string& id)
{
    WebKitWebView* view = WEBKIT_WEB_VIEW(m_web_view.get());
    // The platform's own entries act on this window; the rest are the app's.
    static const std::pair<const char*, const char*> editing[] = {
        { "undo", WEBKIT_EDITING_COMMAND_UNDO },
        { "redo", WEBKIT_EDITING_COMMAND_REDO },
        { "cut", WEBKIT_EDITING_COMMAND_CUT },
        { "copy", WEBKIT_EDITING_COMMAND_COPY },
        { "paste", WEBKIT_EDITING_COMMAND_PASTE },
        { "select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL },
    };
    for (auto [name, command] : editing) {
        if (id == name) {
            webkit_web_view_execute_editing_command(view, command);
            return;
        }
    }
    if (id == "minimize")
        gtk_window_iconify(GTK_WINDOW(m_window.get()));
    else if (id == "close-window")
        gtk_window_close(GTK_WINDOW(m_window.get()));
    else if (id == "hide" && m_state->tray_host)
        gtk_widget_hide(m_window.get());
    else if (id == "hide")
        // No tray to bring it back from: the window list keeps it.
        gtk_window_iconify(GTK_WINDOW(m_window.get()));
    else if (m_state->callbacks.menu_event)
        m_state->callbacks.menu_event(id);
}

gboolean GtkWindowImpl::on_key(const GdkEventKey* event)
{
    if (!m_menu_bar)
        return FALSE;
    const bool is_alt = event->keyval == GDK_KEY_Alt_L || event->keyval == GDK_KEY_Alt_R;
    if (event->type == GDK_KEY_RELEASE) {
        // A lone Alt press and release toggles the menu bar, as F10 opens it.
        if (is_alt && m_alt_alone) {
            m_alt_alone = false;
            if (gtk_widget_get_visible(m_menu_bar))
                gtk_widget_hide(m_menu_bar);
            else
                gtk_widget_show(m_menu_bar);
            return TRUE;
        }
        return FALSE;
    }
    m_alt_alone = is_alt;
    const auto modifiers = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
    if (event->keyval == GDK_KEY_F10 && modifiers == 0) {
        gtk_widget_show(m_menu_bar);
        gtk_menu_shell_select_first(GTK_MENU_SHELL(m_menu_bar), FALSE);
        return TRUE;
    }
    const guint key = gdk_keyval_to_lower(event->keyval);
    for (const auto& binding : m_menu_bindings) {
        if (binding.accelerator.key == key && binding.accelerator.modifiers == modifiers) {
            on_menu_item(binding.id);
            return TRUE;
        }
    }
    return FALSE;
}

}
