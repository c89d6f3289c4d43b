#pragma once
// Ending tracking and uploading on this side, without a word to the service:
// used when the session's record is forgotten and by the quit clean-up.

#include "host/app.h"
#include "sync/sync_state.h"
#include "tracking/tracker_state.h"

namespace timer {

// Tracking flag off, then the stop signal to the tracking task and to the
// upload loop. Takes the three locks one after the other, never two at once,
// so it may run under the SessionState lock; a poisoned lock skips its step.
// The senders stay stored.
void stop_local_tracking(tracking::TrackerState* tracker, activity_sync::ActivitySyncState* sync);
void stop_local_tracking(const host::AppHandle& app);

}
