#pragma once
// Managed state of the tracking task: its stop sender and whether a run is on.
//
// Each field has its own lock, held only for a short read or write. Where two
// are held together the order is `running` before `stop_tx`; SessionState, when
// held, comes before both. A sender that is replaced or dropped stops the task
// holding its signal, just as request_stop() does.

#include "runtime/guarded.h"
#include "runtime/signal.h"
#include "tracking/held_entries.h"

#include <memory>
#include <optional>

namespace tracking {

using runtime::Guarded;

struct TrackerState {
    // True from a successful start of tracking until it is stopped. The task
    // never writes it, so a task that ended on its own leaves it true.
    Guarded<bool> running { false };
    // The current tracking task's stop sender; kept after a stop.
    runtime::StopSlot stop_tx;
    // Intervals a run could not save, for the next run, and whether the user
    // was told; shared by every run of this app. Taken alone, never with the
    // fields above.
    std::shared_ptr<PendingSaves> pending_saves = std::make_shared<PendingSaves>();
};

}
