#pragma once
// RGBA images as GdkPixbufs.

#include "host/gtk/gobject_ptr.h"
#include "host/types.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <filesystem>

namespace host::gtk {

Result<GObjectPtr<GdkPixbuf>> pixbuf_from_image(const Image& image);
Status save_png(GdkPixbuf* pixbuf, const std::filesystem::path& path);
// Gives `window` the icon in the sizes a window manager can take.
void set_window_icon(GtkWindow* window, GdkPixbuf* icon);

}
