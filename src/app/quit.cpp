#include "app/quit.h"

#include "runtime/task_pool.h"
#include "session/presence.h"
#include "session/quit_stop.h"
#include "session/state.h"

namespace app {

namespace {

// Whether a session is recorded; a poisoned lock counts as none.
bool has_session(const host::AppHandle& app)
{
    auto sessions = app->try_state<session::SessionState>();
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
    if (started.exchange(true))
        return;
    event.prevent_exit = true;
    const bool had_session = has_session(app);
    // Its own thread rather than a pool worker: it waits for seconds, and it
    // must not hold up (or be the last owner inside) the pool it would run on.
    runtime::spawn_thread("quit-cleanup", [app, had_session] { quit_cleanup(app, had_session); });
}

void quit_cleanup(const host::AppHandle& app, bool had_session)
{
    if (had_session)
        (void)session::idle_watchdog::stop_for_quit(app);
    (void)session::presence::say_closed(app);
    app->exit(0);
}

}
