/*
 * Ends tracking in a fixed order, the running flag first, then the tracker's stop signal, then the
 * upload loop's; a null state or a failed flag lock skips just its own step.
 */
#include "session/local_tracking_stop.h"

namespace session::idle_watchdog {

void stop_local_tracking(commands::tracker::TrackerState* tracker, commands::tracker::ActivitySyncState* sync)
{
    if (tracker) {
        if (auto running = tracker->running.lock())
            **running = false;
        (void)tracker->stop_tx.stop();
    }
    if (sync) {
        (void)sync->stop_tx.stop();
    }
}

void stop_local_tracking(const host::AppHandle& app)
{
    auto tracker = app->try_state<commands::tracker::TrackerState>();
    auto sync = app->try_state<commands::tracker::ActivitySyncState>();
    stop_local_tracking(tracker.get(), sync.get());
}

}
