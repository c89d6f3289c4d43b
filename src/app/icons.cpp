#include "app/icons.h"

#include <png.h>

#include <cstddef>

// The PNG drawn at build time, embedded by the assembler; it ends where its `_end` label is.
extern "C" const std::uint8_t tallomer_icon_512[];
extern "C" const std::uint8_t tallomer_icon_512_end[];

namespace app {

namespace {

// The square RGBA picture, or an empty one when the PNG does not decode to that size.
host::Image decode(const std::uint8_t* begin, const std::uint8_t* end, std::uint32_t size)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, begin, static_cast<std::size_t>(end - begin)))
        return {};
    if (png.width != size || png.height != size) {
        png_image_free(&png);
        return {};
    }
    png.format = PNG_FORMAT_RGBA;
    host::Image image { size, size, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png)) };
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr))
        return {};
    return image;
}

// Both uses show the one picture, decoded once: each decode cost the start ~6 ms.
const host::Image& icon_512()
{
    static const host::Image icon = decode(tallomer_icon_512, tallomer_icon_512_end, 512);
    return icon;
}

}

host::Image window_icon()
{
    // The full-size icon: window managers and task switchers scale it down as they need.
    return icon_512();
}
host::Image tray_icon()
{
    return icon_512();
}

}
