#pragma once

#include "host/types.h"

namespace app {

// The application icon, compiled in as RGBA pixels.
host::Image window_icon(); // 512 × 512, for the main window
host::Image tray_icon(); // 512 × 512

}
