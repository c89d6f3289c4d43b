#pragma once
// Ending tracking and uploading on this side, without a word to the service:
// used when the session's record is forgotten and by the quit clean-up.

#include "commands/sync_state.h"
#include "commands/tracker_state.h"
#include "host/app.h"

namespace session::idle_watchdog {

// Tracking flag off, then the stop signal to the tracking task and to the
// upload loop. Takes the three locks one after the other, never two at once,
// so it may run under the SessionState lock; a poisoned lock skips its step.
// The senders stay stored.
void stop_local_tracking(commands::tracker::TrackerState* tracker, commands::tracker::ActivitySyncState* sync);
void stop_local_tracking(const host::AppHandle& app);

}
