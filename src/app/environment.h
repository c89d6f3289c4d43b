#pragma once

#include "host/settings.h"
#include "host/types.h"

namespace app {

// {"name", "wsBase", "updates"}: what the page needs to know of this build.
host::Json environment_json(const host::BuildSettings& build);

}
