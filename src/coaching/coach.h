#pragma once
// The coach: decides, once per watchdog tick, whether to nudge the user to
// start a timer or to greet the user back after an idle stop, and keeps the
// small pieces of CoachState that the window and the idle-stop handshake need.
//
// Everything here is free of I/O. The tick only changes the Coach it is given;
// the idle watchdog acts on what it answers.

#include "coaching/state.h"
#include "coaching/types.h"
#include "runtime/clock.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace coaching::coach {

// Idle time from which the user counts as away on a tick.
inline constexpr std::uint64_t ACTIVE_BELOW_SECS = 60;
// Activity without a timer before the first nudge.
inline constexpr std::int64_t NUDGE_AFTER_SECS = 300;
// Least time between two nudges (a greeting counts as one).
inline constexpr std::int64_t NUDGE_SPACING_SECS = 3600;
// How long an idle stop stays worth a greeting.
inline constexpr std::int64_t AWAY_KEPT_SECS = 43200;
// How long a raise of the main window keeps the window behind from being peeked.
inline constexpr std::chrono::seconds RAISE_HOLDS { 120 };
// Focus changes this soon after a raise are the raise's own and keep the mark.
inline constexpr std::chrono::seconds RAISE_SETTLES { 2 };

// One coach decision. `reset` (a timer runs here) ends any stretch of activity
// without a timer and drops a kept idle stop; otherwise `idle` and `allowed`
// (signed in and nudges switched on) decide. A clock that went backwards makes
// every difference negative, which counts as not yet due.
std::optional<CoachEvent> tick(Coach& coach, timer::UnixSeconds now, std::uint64_t idle, bool reset, bool allowed);

// Marks that the greeting raised the main window now (monotonic).
void raise(CoachState& state, const runtime::Clock& clock);
// True while the mark is younger than RAISE_HOLDS; false on a poisoned lock.
bool raised(CoachState& state, const runtime::Clock& clock);
// The main window lost focus: a mark at least RAISE_SETTLES old is dropped.
void blurred(CoachState& state, const runtime::Clock& clock);

// The nudge switch of the web interface. A poisoned lock leaves it.
void set_nudge_enabled(CoachState& state, bool enabled);
// The switch; false on a poisoned lock.
bool nudge_enabled(CoachState& state);

// What the web interface's report of an idle stop means for the handshake.
struct Heard {
    enum class Kind { NotThisStop, AlreadyHeard, FinishNow };
    Kind kind { Kind::NotThisStop };
    // The stop to finish, with FinishNow.
    std::optional<IdleStop> stop;
    bool operator==(const Heard&) const = default;
};

// The web interface heard the service end session `session_id` for idleness.
// Only a stop with that session identifier moves from pending to heard.
Heard heard(IdleStopState& state, const std::string& session_id);

// The service answered the watchdog's stop: confirmed moves a pending stop to
// heard and hands it back to be finished; unconfirmed drops it. A stop already
// heard (or none) is left alone.
std::optional<IdleStop> answered(IdleStopState& state, bool confirmed);

}
