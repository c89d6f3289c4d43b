#pragma once
// Managed state of the upload loop: the stop sender of the running loop. A
// sender that is replaced or dropped stops the loop holding its signal. Where
// held together with TrackerState, that comes first.

#include "runtime/signal.h"

namespace activity_sync {

struct ActivitySyncState {
    // The current upload loop's stop sender; kept after a stop.
    runtime::StopSlot stop_tx;
};

}
