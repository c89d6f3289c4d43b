#include "timer/local_tracking_stop.h"

namespace timer {

void stop_local_tracking(tracking::TrackerState* tracker, activity_sync::ActivitySyncState* sync)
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
    auto tracker = app->try_state<tracking::TrackerState>();
    auto sync = app->try_state<activity_sync::ActivitySyncState>();
    stop_local_tracking(tracker.get(), sync.get());
}

}
