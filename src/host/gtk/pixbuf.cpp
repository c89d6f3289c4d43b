#include "host/gtk/pixbuf.h"

#include <vector>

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

Status save_png(GdkPixbuf* pixbuf, const std::filesystem::path& path, bool fast)
{
    GError* error = nullptr;
    if (!gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, "compression", fast ? "1" : "6", nullptr)) {
        std::string message = error ? error->message : "unknown error";
        if (error)
            g_error_free(error);
        return std::unexpected("failed to write " + path.string() + ": " + message);
    }
    return {};
}

namespace {

// The toolkit drops icons that do not fit one X request, so a window carries
// the image and its smaller sizes, smallest first: the manager picks the
// largest that arrived.
std::vector<GObjectPtr<GdkPixbuf>> icon_sizes(GdkPixbuf* icon)
{
    std::vector<GObjectPtr<GdkPixbuf>> sizes;
    for (const int side : { 16, 32, 48, 64, 128, 256 }) {
        if (side < gdk_pixbuf_get_width(icon))
            if (auto scaled
                = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(icon, side, side, GDK_INTERP_BILINEAR)))
                sizes.push_back(std::move(scaled));
    }
    sizes.push_back(GObjectPtr<GdkPixbuf>::ref(icon));
    return sizes;
}

void set_icon_list(GtkWindow* window, const std::vector<GObjectPtr<GdkPixbuf>>& sizes)
{
    GList* list = nullptr;
    for (const auto& size : sizes)
        list = g_list_append(list, size.get());
    gtk_window_set_icon_list(window, list);
    g_list_free(list);
}

}

Status set_window_icon(GtkWindow* window, const Image& icon)
{
    // The last picture and its sizes; pixbufs are immutable, so windows share them.
    static Image made_from;
    static std::vector<GObjectPtr<GdkPixbuf>> made;
    if (made.empty() || made_from.width != icon.width || made_from.height != icon.height
        || made_from.rgba != icon.rgba) {
        auto pixbuf = pixbuf_from_image(icon);
        if (!pixbuf)
            return std::unexpected(pixbuf.error());
        made = icon_sizes(pixbuf->get());
        made_from = icon;
    }
    set_icon_list(window, made);
    return {};
}

}
