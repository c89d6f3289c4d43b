#include "app/icons.h"

extern "C" const std::uint8_t tallomer_icon_512[];
extern "C" const std::uint8_t tallomer_icon_32[];

namespace app {

namespace {

host::Image image(const std::uint8_t* pixels, std::uint32_t size)
{
    return host::Image { size, size, std::vector<std::uint8_t>(pixels, pixels + std::size_t { size } * size * 4) };
}

}

host::Image window_icon()
{
    return image(tallomer_icon_32, 32);
}
host::Image tray_icon()
{
    return image(tallomer_icon_512, 512);
}

}
