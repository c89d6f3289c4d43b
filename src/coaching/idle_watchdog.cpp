/*
 * Runs one watchdog tick at a time on a background thread: run_tick copies the active session
 * under its lock and branches on whether there is one. With a session, the tick compares it with
 * the service, measures idleness and may stop the timer; without one it may adopt a timer from
 * elsewhere or let the coach act. An idle stop passes through the handshake in CoachState, which
 * is set to pending before the service is asked, because idle_stop_heard can reach the same stop
 * from the web interface during that call. Locks are held for short state changes and released
 * before service calls, windows and notifications. Outside calls go through WatchdogIo, where an
 * empty function means the step is skipped or the tick ends early.
 */
#include "coaching/idle_watchdog.h"

#include "auth/token_read.h"
#include "coaching/coach.h"
#include "coaching/idle_detector.h"
#include "coaching/nudge_popup.h"
#include "host/raise_main.h"
#include "notify/native_notify.h"
#include "runtime/log.h"
#include "runtime/task_pool.h"
#include "timer/session_record.h"

#include <utility>

namespace coaching::idle_watchdog {

namespace {

namespace log = runtime::log;

template<typename F, typename... Args> void call_if(const F& f, Args&&... args)
{
    if (f)
        f(std::forward<Args>(args)...);
}

void emit(const WatchdogIo& io, std::string_view event, const host::Json& payload)
{
    call_if(io.emit, event, payload);
}

}

// --- decisions ---

runtime::Instant next_due(runtime::Instant due, runtime::Instant fired)
{
    // With the 30 s period, a tick due at 60 and fired at 75 puts the next at 105, while one fired
    // on time puts it at 90.
    return (fired > due ? fired : due) + PERIOD;
}

std::uint64_t counted_idle(runtime::WallTime tracking_since, runtime::WallTime now, std::uint64_t idle)
{
    const auto tracked = std::chrono::duration_cast<std::chrono::seconds>(now - tracking_since).count();
    // This must come before the cast below: a negative span turned unsigned would be huge, and the
    // minimum would then pick the full idle time.
    if (tracked <= 0)
        return 0;
    // A user idle for 900 s whose tracking began 120 s ago counts as 120 s idle, so a timer
    // started while away from the keyboard is not stopped at once.
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(tracked), idle);
}

timer::UnixSeconds unix_seconds(runtime::WallTime t)
{
    return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

bool confirms(const std::optional<std::string>& sid, const std::expected<timer::EndedSession, std::string>& stop)
{
    if (!stop)
        return false;
    // A session without an identifier has nothing to compare, so any successful reply confirms it.
    // With one, a reply that names no session or a different one does not.
    if (!sid)
        return true;
    return stop->session_id && *stop->session_id == *sid;
}

host::Json auto_stopped_idle_payload(const IdleStop& stop)
{
    host::Json payload = host::Json::object();
    payload["idleSeconds"] = stop.idle_secs;
    payload["reason"] = "idle";
    // The key is present even without an identifier, holding null, so readers of the event can
    // rely on its being there.
    payload["sessionId"] = stop.session_id ? host::Json(*stop.session_id) : host::Json(nullptr);
    return payload;
}

host::Json auto_stopped_remote_payload(
    const std::string& session_id, runtime::WallTime started_at, runtime::WallTime seen_ended_at)
{
    host::Json payload = host::Json::object();
    payload["reason"] = "remote";
    payload["sessionId"] = session_id;
    payload["startedAt"] = runtime::to_rfc3339(started_at);
    payload["endedAt"] = runtime::to_rfc3339(seen_ended_at);
    return payload;
}

host::Json back_from_idle_payload(const BackFromIdle& event)
{
    host::Json payload = host::Json::object();
    // The away time can be negative if the wall clock was set back, so it is reported as 0 then.
    payload["awaySeconds"] = event.away_secs < 0 ? 0 : event.away_secs;
    payload["sessionId"] = event.session_id;
    payload["workspaceId"] = event.workspace_id;
    return payload;
}

// --- steps ---

bool still_current(timer::SessionState& sessions, const std::optional<std::string>& sid)
{
    // Two layers are tested: the lock may fail, and the locked value may hold no session. Both
    // answer false, even when `sid` is absent too.
    auto active = sessions.active.lock();
    if (!active || !**active)
        return false;
    return timer::same_session((**active)->session_id, sid);
}

bool still_current(const host::AppHandle& app, const std::optional<std::string>& sid)
{
    auto sessions = app->try_state<timer::SessionState>();
    return sessions && still_current(*sessions, sid);
}

void finish_idle_stop(const WatchdogIo& io, const IdleStop& stop)
{
    // Forgetting comes first and decides the rest: without it there is no greeting kept, no
    // notification and no event. A missing forget_if counts as not forgotten.
    const bool forgotten = io.forget_if && io.forget_if(stop.session_id, true);
    if (!forgotten) {
        if (io.coach) {
            if (auto state = io.coach->idle_stop.lock())
                **state = IdleStopState {};
        }
        return;
    }
    // A stop without an identifier is still announced below, but leaves nothing for a later
    // greeting. The idle seconds are taken off the current time to find when the user went away:
    // at 10000 with 600 s idle, that is 9400. Clearing no_timer_since keeps activity from before
    // the stop out of the count towards a nudge.
    if (stop.session_id && io.coach) {
        const timer::UnixSeconds now = unix_seconds(io.clock->now());
        if (auto coach = io.coach->coach.lock()) {
            (*coach)->away = Away { stop.workspace_id, *stop.session_id,
                now - static_cast<timer::UnixSeconds>(stop.idle_secs), now };
            (*coach)->no_timer_since.reset();
        }
    }
    call_if(io.notify, std::string(AUTO_STOPPED_TEXT));
    call_if(io.request_attention);
    emit(io, AUTO_STOPPED_EVENT, auto_stopped_idle_payload(stop));
}

void coach_tick(const WatchdogIo& io)
{
    if (!io.coach || !io.idle_seconds)
        return;
    auto idle = io.idle_seconds();
    if (!idle)
        return;
    // A failed token read is kept apart from having no token: it blocks nudges for this tick
    // through `allowed`, but does not sign the coach out or close an open nudge.
    const TokenKind token = io.token ? io.token() : TokenKind::Failed;
    if (token == TokenKind::NoToken) {
        io.coach->signed_out();
        call_if(io.close_nudge);
    }
    const bool allowed = token == TokenKind::Token && coach::nudge_enabled(*io.coach);

    std::optional<CoachEvent> event;
    {
        // The lock covers just the decision. What follows can query the service or move windows,
        // and would otherwise keep other users of the coach waiting.
        auto coach = io.coach->coach.lock();
        if (!coach)
            return;
        event = coach::tick(**coach, unix_seconds(io.clock->now()), *idle, false, allowed);
    }
    if (!event)
        return;
    if (std::holds_alternative<NudgeToStart>(*event)) {
        // The coach has counted the nudge already; one skipped here waits its full spacing.
        if (io.timer_running_anywhere && !io.timer_running_anywhere())
            call_if(io.show_nudge);
        return;
    }
    const auto& back = std::get<BackFromIdle>(*event);
    // The mark is set before the window is raised, so that focus changes caused by the raise
    // already find it.
    coach::raise(*io.coach, *io.clock);
    call_if(io.raise_main);
    emit(io, BACK_FROM_IDLE_EVENT, back_from_idle_payload(back));
}

void tick_without_session(const WatchdogIo& io, bool& look_elsewhere_flag)
{
    // The flag flips before the search, whatever its result. Starting from false, the first tick
    // without a session searches, the second does not, the third does again. A successful adoption
    // ends the tick; a failed search or adoption still gives the coach its turn.
    const bool look = !look_elsewhere_flag;
    look_elsewhere_flag = !look_elsewhere_flag;
    if (look && io.find_running) {
        auto found = io.find_running();
        if (found && *found && io.adopt && io.adopt(**found, std::nullopt))
            return;
    }
    coach_tick(io);
}

void tick_with_session(const WatchdogIo& io, const TickSession& session)
{
    if (io.coach) {
        // Called for its reset alone: the running timer ends the stretch without one and drops a
        // kept idle stop. The idle value and permission play no part, and the answer is discarded.
        if (auto coach = io.coach->coach.lock())
            (void)coach::tick(**coach, unix_seconds(io.clock->now()), 0, true, false);
    }

    const auto& sid = session.session_id;
    if (sid && io.check_held) {
        auto held = io.check_held(session.workspace_id, *sid);
        switch (held.kind) {
        // The tick ends here whether or not the adoption works, because the idle check below would
        // act on a session the service no longer runs.
        case running::HeldCheck::Kind::Replaced:
            if (held.running && io.adopt)
                (void)io.adopt(*held.running, sid);
            return;
        case running::HeldCheck::Kind::NowhereRunning:
            // The event goes out only if this call did the forgetting, so a session already
            // replaced or ended locally is not announced as stopped remotely.
            if (io.forget_if && io.forget_if(sid, false)) {
                log::info(LOG_TARGET, "Timer watchdog: session " + *sid + " ended elsewhere \u2014 stopped locally");
                emit(io, AUTO_STOPPED_EVENT, auto_stopped_remote_payload(*sid, session.started_at, io.clock->now()));
            }
            return;
        case running::HeldCheck::Kind::Held:
        // No answer is treated like a held session: losing the service neither ends local tracking
        // nor holds off the idle check.
        case running::HeldCheck::Kind::NoAnswer:
            break;
        }
    }

    if (!io.idle_seconds)
        return;
    auto idle = io.idle_seconds();
    if (!idle) {
        log::warn(LOG_TARGET, "Idle watchdog: idle probe failed: " + idle.error());
        return;
    }
    const std::uint64_t counted = counted_idle(session.tracking_since, io.clock->now(), *idle);
    // 599 counted seconds leave the timer running; 600 stop it.
    if (counted < IDLE_STOP_SECS)
        return;
    log::info(
        LOG_TARGET, "Idle watchdog: " + std::to_string(counted) + "s idle with a running session \u2014 auto-stopping");
    // The service check and idle probe take time, during which the user may have stopped or
    // switched timers. The copy from the start of the tick is therefore compared with the active
    // session once more before anything is stopped.
    if (!io.sessions || !still_current(*io.sessions, sid))
        return;

    const IdleStop stop { session.workspace_id, sid, counted };
    if (io.coach) {
        // Pending has to be in place before the request goes out: the web interface may report the
        // end of the session before stop_timer returns, and that report must find the stop it
        // belongs to.
        if (auto state = io.coach->idle_stop.lock())
            (*state)->value = IdleStopState::Pending { stop };
    }
    if (!io.stop_timer)
        return;
    const bool confirmed = confirms(sid, io.stop_timer(session.workspace_id, counted));

    std::optional<IdleStop> finish;
    {
        if (!io.coach)
            return;
        auto state = io.coach->idle_stop.lock();
        if (!state)
            return;
        // Empty when the stop was not confirmed, or when idle_stop_heard got there first and has
        // taken over the finishing.
        finish = coach::answered(**state, confirmed);
    }
    // Runs after the lock above is released, since finish_idle_stop locks the same handshake when
    // the session could not be forgotten.
    if (finish)
        finish_idle_stop(io, *finish);
}

void run_tick(const WatchdogIo& io, bool& look_elsewhere_flag)
{
    if (!io.sessions)
        return;
    std::optional<TickSession> session;
    {
        // The copy lets the rest of the tick run without this lock, which the steps take again
        // when they need it. If locking fails, the tick is skipped and the search flag keeps its
        // value.
        auto active = io.sessions->active.lock();
        if (!active)
            return;
        if (**active)
            session = TickSession { (**active)->workspace_id, (**active)->session_id, (**active)->tracking_since,
                (**active)->started_at };
    }
    if (session)
        tick_with_session(io, *session);
    else
        tick_without_session(io, look_elsewhere_flag);
}

bool idle_stop_heard(const WatchdogIo& io, const std::string& session_id)
{
    if (!io.coach)
        return false;
    coach::Heard heard;
    {
        auto state = io.coach->idle_stop.lock();
        if (!state)
            return false;
        heard = coach::heard(**state, session_id);
    }
    // True tells the caller that the report belongs to an idle stop of this watchdog, even if that
    // stop was heard before. The finishing happens after the handshake lock is released, for the
    // same reason as in tick_with_session.
    switch (heard.kind) {
    case coach::Heard::Kind::FinishNow:
        finish_idle_stop(io, *heard.stop);
        return true;
    case coach::Heard::Kind::AlreadyHeard:
        return true;
    case coach::Heard::Kind::NotThisStop:
        break;
    }
    return false;
}

bool idle_stop_heard(const host::AppHandle& app, const std::string& session_id)
{
    return idle_stop_heard(io_for(app), session_id);
}

// --- the running app ---

WatchdogIo io_for(const host::AppHandle& app)
{
    WatchdogIo io;
    io.clock = &app->clock();
    auto sessions = app->try_state<timer::SessionState>();
    auto coach = app->try_state<CoachState>();
    // Managed states live as long as the app; the handle captured below keeps it.
    io.sessions = sessions.get();
    io.coach = coach.get();

    io.idle_seconds = [app] { return coaching::idle_detector::idle_seconds(app); };
    io.token = [app] {
        auto read = auth::read_token(app);
        if (read.token())
            return TokenKind::Token;
        return read.failed() ? TokenKind::Failed : TokenKind::NoToken;
    };
    io.find_running = [app] { return running::find_running(app); };
    io.adopt = [app](const running::Running& found, const std::optional<std::string>& previous) {
        return running::adopt(app, found, previous);
    };
    io.check_held = [app](const std::string& workspace, const std::string& session) {
        return running::check_held(app, workspace, session);
    };
    io.forget_if = [app, sessions](const std::optional<std::string>& session, bool when_none) {
        return sessions && timer::forget_if(*sessions, session, when_none, app);
    };
    io.stop_timer = [app](const std::string& workspace, std::uint64_t idle) {
        return timer::stop_server_timer_ending(app, workspace, "idle", idle);
    };
    // Doubt counts as running, so the nudge is withheld: a failed workspace list, a list without
    // identifiers and a failed search all give true. False needs a search that succeeded and found
    // nothing.
    io.timer_running_anywhere = [app] {
        auto list = timer::get_json(app, "/workspaces");
        if (!list)
            return true;
        std::vector<std::string> ids;
        if (list->is_object()) {
            if (auto data = list->find("data"); data != list->end())
                ids = running::workspace_ids(*data);
        }
        if (ids.empty())
            return true;
        auto found = running::find_running_in(app, ids);
        return !found || found->has_value();
    };
    io.show_nudge = [app] { nudge_popup::show(app); };
    io.close_nudge = [app] { nudge_popup::close(app); };
    io.raise_main = [app] { host::raise_main(app); };
    io.request_attention = [app] {
        if (auto main = app->window("main"))
            (void)main->request_attention();
    };
    io.notify = [app](const std::string& body) { notify(app, body); };
    io.emit = [app](std::string_view event, const host::Json& payload) { app->emit(std::string(event), payload); };
    return io;
}

void notify(const host::AppHandle& app, const std::string& body)
{
    (void)notify::native_notify::send(app, NOTIFICATION_TITLE, body, true);
}

void WatchdogLoop::run(const runtime::StopSignal& stop)
{
    bool look_elsewhere_flag = false;
    // Due at the moment of starting, so the first tick does not wait a period.
    runtime::Instant due = m_clock.monotonic();
    while (!stop.stop_requested()) {
        const runtime::Instant now = m_clock.monotonic();
        if (now < due) {
            // Rounding up avoids zero-length waits when less than a millisecond is left. After
            // waking, the loop reads the clock and the stop signal again, so an early wake causes
            // no early tick.
            m_clock.wait_for(std::chrono::ceil<runtime::Millis>(due - now), stop);
            continue;
        }
        m_tick(look_elsewhere_flag);
        m_ticks.fetch_add(1);
        // Counted from when the tick began, not when it ended. A tick that starts on time at 0 and
        // takes 10 s is followed by one at 30; if it takes 45 s the next starts at once and the
        // one after is due at 75.
        due = next_due(due, now);
    }
}

void spawn(const host::AppHandle& app)
{
    // The closure's copy of the handle keeps the app, and with it the raw state pointers in `io`,
    // alive for the thread. `io` is declared before the loop that refers to it and so outlives it.
    runtime::spawn_thread("idle-watchdog", [app] {
        const WatchdogIo io = io_for(app);
        WatchdogLoop loop(app->clock(), [&io](bool& flag) { run_tick(io, flag); });
        loop.run(runtime::StopSignal::never());
    });
}

}
