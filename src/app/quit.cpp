#include "app/quit.h"

#include "coaching/presence.h"
#include "runtime/task_pool.h"
#include "timer/quit_stop.h"
#include "timer/session_state.h"

namespace app {

namespace {

// Whether a session is recorded; a poisoned lock counts as none.
bool has_session(const host::AppHandle& app)
{
    auto sessions = app->try_state<timer::SessionState>();
    if (!sessions)
        return false;
    auto active = sessions->active.read();
    return active && active->has_value();
}

}

void hold_exit_for_cleanup(const host::AppHandle& app, host::RunEvent& event, std::atomic<bool>& started)
{
    if (event.kind != host::RunEvent::Kind::ExitRequested)
        return;
    if (started.exchange(true)) {
        // Exit requests reach the callback on the UI thread one at a time, so
        // the first one has stored its progress before any later one looks.
        auto progress = app->try_state<QuitProgress>();
        if (progress && !progress->finished.load()) {
            event.prevent_exit = true;
            progress->hurry.request_stop();
        }
        return;
    }
    event.prevent_exit = true;
    const bool had_session = has_session(app);
    auto progress = std::make_shared<QuitProgress>();
    app->manage(progress);
    // Its own thread rather than a pool worker: it waits for seconds, and it
    // must not hold up (or be the last owner inside) the pool it would run on.
    runtime::spawn_thread("quit-cleanup", [app, had_session, progress] { quit_cleanup(app, had_session, *progress); });
}

void quit_cleanup(const host::AppHandle& app, bool had_session, QuitProgress& progress)
{
    if (had_session)
        (void)timer::stop_for_quit(app, progress.hurry.signal());
    (void)coaching::presence::say_closed(app);
    progress.finished.store(true);
    app->exit(0);
}

}
