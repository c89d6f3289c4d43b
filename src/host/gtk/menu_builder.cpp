/*
 * Builds GTK menu widgets from the menu model and turns shortcut texts into key and modifier
 * pairs. fill_menu walks the entries, calling itself for submenus, and passes each item's shortcut
 * text to parse_accelerator, which leaves the last part to key_from_name. A parsed shortcut goes
 * to the item's label for display and to the caller's list for matching key presses. A text that
 * does not parse leaves the item in place, just without a shortcut.
 */
#include "host/gtk/menu_builder.h"

#include <algorithm>
#include <cctype>

namespace host::gtk {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    // std::tolower needs a value in unsigned char range, so the lambda takes its argument as one;
    // a plain char may be negative.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

guint key_from_name(std::string_view name)
{
    // Letters are lowered, so "Z" and "z" give the same key and Shift counts only when it is
    // written as a modifier.
    if (name.size() == 1)
        return gdk_unicode_to_keyval(gunichar(std::tolower(static_cast<unsigned char>(name[0]))));
    const std::string l = lower(name);
    // GDK's key names are case-sensitive, so lower-cased spellings are mapped to the exact names.
    static const std::pair<const char*, const char*> aliases[] = {
        { "enter", "Return" },
        { "return", "Return" },
        { "esc", "Escape" },
        { "escape", "Escape" },
        { "space", "space" },
        { "plus", "plus" },
        { "minus", "minus" },
        { "tab", "Tab" },
        { "backspace", "BackSpace" },
        { "delete", "Delete" },
        { "home", "Home" },
        { "end", "End" },
        { "pageup", "Page_Up" },
        { "pagedown", "Page_Down" },
        { "up", "Up" },
        { "down", "Down" },
        { "left", "Left" },
        { "right", "Right" },
    };
    for (auto [alias, keyval_name] : aliases)
        if (l == alias)
            return gdk_keyval_from_name(keyval_name);
    // "F12" arrives here as "f12" and is looked up as "F12". A number GDK has no key for gives
    // GDK_KEY_VoidSymbol, which parse_accelerator refuses. A lone "f" was handled above as a
    // letter.
    if (l.size() >= 2 && l[0] == 'f' && std::all_of(l.begin() + 1, l.end(), ::isdigit))
        return gdk_keyval_from_name(("F" + l.substr(1)).c_str());
    return GDK_KEY_VoidSymbol;
}

// What one item's "activate" handler needs. It holds copies, since the menu model and the callback
// passed to fill_menu may be gone when the user chooses the item.
struct ItemBinding {
    MenuActivated activated;
    std::string id;
};

}

std::optional<Accelerator> parse_accelerator(std::string_view text)
{
    Accelerator accelerator;
    std::size_t start = 0;
    // The bound includes text.size() so that an empty last part is still looked at: "Ctrl+" leaves
    // start at 5, the part is "", and the result is none. For "Ctrl++" the second plus is found at
    // 5, equal to start and last in the text, so it is read as the key.
    while (start <= text.size()) {
        std::size_t plus = text.find('+', start);
        // A trailing "+" is the key itself ("Ctrl++").
        if (plus == start && plus + 1 == text.size())
            plus = std::string_view::npos;
        const std::string_view part
            = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        if (plus == std::string_view::npos) {
            const guint key = key_from_name(part);
            if (key == GDK_KEY_VoidSymbol || key == 0)
                return std::nullopt;
            accelerator.key = key;
            return accelerator;
        }
        const std::string m = lower(part);
        if (m == "ctrl" || m == "control" || m == "cmdorctrl" || m == "commandorcontrol")
            accelerator.modifiers = GdkModifierType(accelerator.modifiers | GDK_CONTROL_MASK);
        else if (m == "shift")
            accelerator.modifiers = GdkModifierType(accelerator.modifiers | GDK_SHIFT_MASK);
        else if (m == "alt" || m == "option")
            accelerator.modifiers = GdkModifierType(accelerator.modifiers | GDK_MOD1_MASK);
        else if (m == "super" || m == "cmd" || m == "command" || m == "meta")
            accelerator.modifiers = GdkModifierType(accelerator.modifiers | GDK_SUPER_MASK);
        else
            return std::nullopt;
        start = plus + 1;
    }
    return std::nullopt;
}

void fill_menu(
    GtkMenuShell* shell, const Menu& menu, const MenuActivated& activated, std::vector<MenuBinding>* bindings)
{
    for (const auto& entry : menu) {
        GtkWidget* widget = nullptr;
        switch (entry.kind) {
        case MenuItem::Kind::Separator:
            widget = gtk_separator_menu_item_new();
            break;
        case MenuItem::Kind::Submenu: {
            widget = gtk_menu_item_new_with_label(entry.text.c_str());
            GtkWidget* submenu = gtk_menu_new();
            // The same list goes down the recursion, so shortcuts of nested items end up in one
            // flat list in menu order.
            fill_menu(GTK_MENU_SHELL(submenu), entry.children, activated, bindings);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
            break;
        }
        case MenuItem::Kind::Item: {
            widget = gtk_menu_item_new_with_label(entry.text.c_str());
            gtk_widget_set_sensitive(widget, entry.enabled);
            if (entry.accelerator) {
                if (auto accelerator = parse_accelerator(*entry.accelerator)) {
                    // This only draws the shortcut beside the text and makes no key work, which is
                    // why the pair is also handed out through bindings.
                    if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget)); GTK_IS_ACCEL_LABEL(label))
                        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), accelerator->key, accelerator->modifiers);
                    if (bindings)
                        bindings->push_back({ *accelerator, entry.id });
                }
            }
            // Owned by the signal connection: the destroy notify deletes it when the handler is
            // disconnected, at the latest when the widget is destroyed.
            auto* binding = new ItemBinding { activated, entry.id };
            g_signal_connect_data(
                widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                    auto* b = static_cast<ItemBinding*>(data);
                    b->activated(b->id);
                }),
                binding, +[](gpointer data, GClosure*) { delete static_cast<ItemBinding*>(data); }, GConnectFlags(0));
            break;
        }
        }
        // GTK 3 widgets start hidden, so each one must be shown. Appending gives the shell
        // ownership of it.
        gtk_widget_show(widget);
        gtk_menu_shell_append(shell, widget);
    }
}

}
