#pragma once

#include "host/types.h"

namespace app {

// The application icon, compiled in as PNG and decoded to RGBA pixels on each
// call; empty when it does not decode.
host::Image window_icon(); // 512 × 512, for the main window
host::Image tray_icon(); // 512 × 512

}
