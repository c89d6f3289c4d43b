#pragma once
// The idle watchdog: the session side's background loop, waking every 30 s for
// the whole run.
//
// Without a timer here it looks, every other tick, for a timer the same user
// runs elsewhere and takes it over; otherwise it lets the coach nudge the user
// to start one or greet the user back after an idle stop. With a timer here it
// checks that the service still runs exactly that timer (taking over one that
// replaced it, ending the local session when it ended on the service) and stops
// it on the service once the user has been idle for 600 s since tracking began.
//
// An idle stop is finished locally exactly once: by whichever of the service's
// reply and the web interface's report (idle_stop_heard) moves the handshake in
// CoachState from pending to heard.
//
// The tick is a driver over WatchdogIo, so tests replace every reach outside
// (service, idle probe, keychain, popup, notification, windows) with fakes and
// run it without threads; the decisions themselves are the pure functions
// below and coaching::coach::tick.

#include "coaching/running.h"
#include "coaching/state.h"
#include "host/app.h"
#include "runtime/clock.h"
#include "runtime/signal.h"
#include "timer/service_client.h"
#include "timer/session_state.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace coaching::idle_watchdog {

inline constexpr std::string_view LOG_TARGET = "coaching::idle_watchdog";
inline constexpr std::chrono::seconds PERIOD { 30 };
inline constexpr std::uint64_t IDLE_STOP_SECS = 600;
inline constexpr std::string_view AUTO_STOPPED_EVENT = "hourloom:auto-stopped";
inline constexpr std::string_view BACK_FROM_IDLE_EVENT = "hourloom:back-from-idle";
inline constexpr const char* NOTIFICATION_TITLE = "Tallomer";
inline constexpr const char* AUTO_STOPPED_TEXT = "Timer auto-stopped \u2014 you were idle for 10 minutes";

// --- decisions, free of time and I/O ---

// When the next tick is due after one that was due at `due` fired at `fired`:
// a late tick moves the rhythm, missed ticks are never made up.
runtime::Instant next_due(runtime::Instant due, runtime::Instant fired);

// Idle seconds that count for a stop: the whole seconds since tracking began
// (0 when negative), but at most the measured idle time.
std::uint64_t counted_idle(runtime::WallTime tracking_since, runtime::WallTime now, std::uint64_t idle);

// Unix seconds of the wall clock, fraction dropped.
timer::UnixSeconds unix_seconds(runtime::WallTime t);

// Whether the service's answer to an idle stop confirms the stop of `sid`.
bool confirms(const std::optional<std::string>& sid, const std::expected<timer::EndedSession, std::string>& stop);

// The event payloads.
host::Json auto_stopped_idle_payload(const IdleStop& stop);
// The stop of a session that ended elsewhere, with its run as this side saw it
// (from its start to when its end was seen): a page that hears it late credits
// that run rather than its own count up to when it heard.
host::Json auto_stopped_remote_payload(
    const std::string& session_id, runtime::WallTime started_at, runtime::WallTime seen_ended_at);
host::Json back_from_idle_payload(const BackFromIdle& event);

// --- the tick's reach outside ---

enum class TokenKind { Token, NoToken, Failed };

struct WatchdogIo {
    runtime::Clock* clock { &runtime::system_clock() };
    timer::SessionState* sessions { nullptr };
    CoachState* coach { nullptr };

    std::function<std::expected<std::uint64_t, std::string>()> idle_seconds;
    std::function<TokenKind()> token;
    std::function<running::Lookup()> find_running;
    std::function<bool(const running::Running&, const std::optional<std::string>& previous)> adopt;
    std::function<running::HeldCheck(const std::string& workspace, const std::string& session)> check_held;
    // forget_if of the session commands: forgets the session and ends local tracking.
    std::function<bool(const std::optional<std::string>& session, bool when_none)> forget_if;
    std::function<std::expected<timer::EndedSession, std::string>(const std::string& workspace, std::uint64_t idle)>
        stop_timer;
    // For the nudge: true unless the service says plainly that no timer runs anywhere.
    std::function<bool()> timer_running_anywhere;
    std::function<void()> show_nudge;
    std::function<void()> close_nudge;
    std::function<void()> raise_main;
    // Asks for the user's attention on the main window, the urgent kind.
    std::function<void()> request_attention;
    // The system notification; returns once it has been handed over.
    std::function<void(const std::string& body)> notify;
    std::function<void(std::string_view event, const host::Json& payload)> emit;
};

// The running app's reach.
WatchdogIo io_for(const host::AppHandle& app);

// --- the steps ---

// True when the active session's identifier is `sid` (both absent counts).
bool still_current(timer::SessionState& sessions, const std::optional<std::string>& sid);
bool still_current(const host::AppHandle& app, const std::optional<std::string>& sid);

// The local end of an idle stop: forget the session, keep it for the greeting,
// notify and tell the web interface. Nothing but a reset of the handshake when
// another session is active by now.
void finish_idle_stop(const WatchdogIo& io, const IdleStop& stop);

// The coach's part of a tick without a session.
void coach_tick(const WatchdogIo& io);

// Ticks start with a copy of the active session taken under its lock.
struct TickSession {
    std::string workspace_id;
    std::optional<std::string> session_id;
    runtime::WallTime tracking_since;
    runtime::WallTime started_at {};
};

void tick_without_session(const WatchdogIo& io, bool& look_elsewhere_flag);
void tick_with_session(const WatchdogIo& io, const TickSession& session);

// One whole tick. `look_elsewhere_flag` is the alternation flag that makes the
// search for a timer elsewhere run on every other tick without a session.
void run_tick(const WatchdogIo& io, bool& look_elsewhere_flag);

// The body of the command idle_stop_heard.
bool idle_stop_heard(const WatchdogIo& io, const std::string& session_id);
bool idle_stop_heard(const host::AppHandle& app, const std::string& session_id);

// --- the loop ---

class WatchdogLoop {
public:
    using Tick = std::function<void(bool& look_elsewhere_flag)>;

    WatchdogLoop(runtime::Clock& clock, Tick tick)
        : m_clock(clock)
        , m_tick(std::move(tick))
    {
    }

    // Ticks at once, then every PERIOD, until `stop` is set (the program's loop: never).
    void run(const runtime::StopSignal& stop);

    std::uint64_t ticks() const { return m_ticks.load(); }

private:
    runtime::Clock& m_clock;
    Tick m_tick;
    std::atomic<std::uint64_t> m_ticks { 0 };
};

// Starts the loop on its own thread; it runs until the process exits.
void spawn(const host::AppHandle& app);

// Sends the system notification "Tallomer" / body with sound and returns once
// it has been handed over; its result is ignored.
void notify(const host::AppHandle& app, const std::string& body);

}
