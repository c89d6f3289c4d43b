#pragma once
// RGBA images as GdkPixbufs.

#include "host/gtk/gobject_ptr.h"
#include "host/types.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <filesystem>

namespace host::gtk {

Result<GObjectPtr<GdkPixbuf>> pixbuf_from_image(const Image& image);
// `fast`: the least compression, for files that only another process on this machine reads.
Status save_png(GdkPixbuf* pixbuf, const std::filesystem::path& path, bool fast = false);
// Gives `window` the icon in the sizes a window manager can take (UI thread
// only). The scaled sizes are made once per picture: every window carries the app's one icon, and scaling it
// down took tens of ms of the UI thread each time.
Status set_window_icon(GtkWindow* window, const Image& icon);

}
