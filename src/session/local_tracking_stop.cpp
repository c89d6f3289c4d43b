#include "session/local_tracking_stop.h"

namespace session::idle_watchdog {

void stop_local_tracking(commands::tracker::TrackerState* tracker, commands::tracker::ActivitySyncState* sync)
{
    if (tracker) {
        if (auto running = tracker->running.lock())
            **running = false;
        if (auto sender = tracker->stop_tx.lock(); sender && **sender)
            (**sender)->request_stop();
    }
    if (sync) {
        if (auto sender = sync->stop_tx.lock(); sender && **sender)
            (**sender)->request_stop();
    }
}

void stop_local_tracking(const host::AppHandle& app)
{
    auto tracker = app->try_state<commands::tracker::TrackerState>();
    auto sync = app->try_state<commands::tracker::ActivitySyncState>();
    stop_local_tracking(tracker.get(), sync.get());
}

}
