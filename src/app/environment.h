#pragma once

#include "config/config.h"
#include "host/types.h"

namespace app {

// {"name", "wsBase", "updates"}: what the page needs to know of this build.
host::Json environment_json(const config::BuildSettings& build);

}
