#pragma once
// Turns the host's menu model into GTK menus.

#include "host/types.h"

#include <gtk/gtk.h>

namespace host::gtk {

struct Accelerator {
    guint key { 0 };
    GdkModifierType modifiers { GdkModifierType(0) };
    bool operator==(const Accelerator&) const = default;
};

// "CmdOrCtrl+Shift+Z", "Alt+F4", "Ctrl+Q"; none when the text names no key we know.
std::optional<Accelerator> parse_accelerator(std::string_view text);

struct MenuBinding {
    Accelerator accelerator;
    std::string id;
};

using MenuActivated = std::function<void(const std::string& id)>;

// Appends `menu` to `shell`; choosing an item calls `activated` with its id.
// Accelerator texts are shown next to the items; the bindings of those that
// parse are appended to `bindings` when given.
void fill_menu(GtkMenuShell* shell, const Menu& menu, const MenuActivated& activated,
    std::vector<MenuBinding>* bindings = nullptr);

}
