#pragma once

#include "platform/platform.h"

namespace platform {

// The real facilities of a Linux desktop.
std::shared_ptr<Platform> linux_platform();

}
