#pragma once

#include <atomic>

namespace session {

// Whether the user has accepted that activity is recorded; a timer found
// running elsewhere is taken over only while this is set. Written by the page.
inline std::atomic<bool> RECORDING_ALLOWED { false };

}
