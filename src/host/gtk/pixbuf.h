#pragma once
// RGBA images as GdkPixbufs.

#include "host/gtk/gobject_ptr.h"
#include "host/types.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>

namespace host::gtk {

Result<GObjectPtr<GdkPixbuf>> pixbuf_from_image(const Image& image);
Status save_png(GdkPixbuf* pixbuf, const std::filesystem::path& path);

}
