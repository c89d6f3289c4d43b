#pragma once
// The compiled-in values and the environment overrides that fill host::Settings.

#include "host/settings.h"

#include <string>

namespace config {

inline constexpr const char* RELEASE_POLICY
    = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; img-src 'self' "
      "data: blob: https:; media-src 'self' data: blob: https:; font-src 'self' data:; worker-src 'self' blob:; "
      "connect-src 'self' ipc: http://ipc.localhost https: wss:";

// The build's service addresses (with the development overrides applied).
host::BuildSettings build_settings();

// Builds the whole record.
host::Settings build();

// Points the updater at the release feed: sets "endpoints" of the "updater"
// entry to [RELEASES_BASE + "/latest.json"]; without that entry nothing changes.
void point_updater(host::Settings& settings);

}
