#include "host/gtk/pixbuf.h"

namespace host::gtk {

Result<GObjectPtr<GdkPixbuf>> pixbuf_from_image(const Image& image)
{
    if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4)
        return std::unexpected("invalid icon image: expected width × height RGBA pixels");
    // The pixbuf gets its own copy; the image may go away first.
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width), int(image.height), int(image.width) * 4));
    g_bytes_unref(bytes);
    if (!pixbuf)
        return std::unexpected("could not make an image of the icon");
    return pixbuf;
}

Status save_png(GdkPixbuf* pixbuf, const std::filesystem::path& path)
{
    GError* error = nullptr;
    if (!gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr)) {
        std::string message = error ? error->message : "unknown error";
        if (error)
            g_error_free(error);
        return std::unexpected("failed to write " + path.string() + ": " + message);
    }
    return {};
}

}
