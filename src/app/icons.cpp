#include "app/icons.h"

#include <png.h>

#include <cstddef>

// PNG files drawn at build time, embedded by the assembler; each ends where its `_end` label is.
extern "C" const std::uint8_t tallomer_icon_512[];
extern "C" const std::uint8_t tallomer_icon_512_end[];
extern "C" const std::uint8_t tallomer_icon_32[];
extern "C" const std::uint8_t tallomer_icon_32_end[];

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

}

host::Image window_icon()
{
    return decode(tallomer_icon_32, tallomer_icon_32_end, 32);
}
host::Image tray_icon()
{
    return decode(tallomer_icon_512, tallomer_icon_512_end, 512);
}

}
