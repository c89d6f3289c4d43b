#include "app/icons.h"

extern "C" const std::uint8_t tallomer_icon_512[];

namespace app {

namespace {

host::Image image(const std::uint8_t* pixels, std::uint32_t size)
{
    return host::Image { size, size, std::vector<std::uint8_t>(pixels, pixels + std::size_t { size } * size * 4) };
}

}

host::Image window_icon()
{
    // The full-size icon: window managers and task switchers scale it down as they need.
    return image(tallomer_icon_512, 512);
}
host::Image tray_icon()
{
    return image(tallomer_icon_512, 512);
}

}
