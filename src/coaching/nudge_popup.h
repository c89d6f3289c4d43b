#pragma once
// The nudge popup: a small borderless window in the top-right corner that asks
// the user to start a timer. There is at most one at a time; `NUDGES` holds the
// current popup's generation and phase, and every delayed step checks that its
// generation is still the current one, so leftovers of an older popup never
// touch a newer one.

#include "host/app.h"
#include "runtime/clock.h"
#include "runtime/guarded.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace coaching::nudge_popup {

enum class NudgePhase { None, Building, Shown };

struct Nudges {
    std::uint64_t generation { 0 };
    NudgePhase phase { NudgePhase::None };
};

// Process-wide: one popup per process, whichever app shows it.
inline runtime::Guarded<Nudges> NUDGES;

inline constexpr std::string_view LABEL_PREFIX = "nudge-";
inline constexpr double WIDTH = 340;
inline constexpr double HEIGHT = 116;
// Gap between the popup and the work area's top-right corner, in logical points.
inline constexpr double MARGIN = 8;
// The card the nudge view draws: 12 points inside the window's edges, corners of 16.
inline constexpr host::RoundedInset CARD { 12, 16 };
inline constexpr auto READY_LIMIT = std::chrono::seconds(5);
// A page that has not loaded this long after it was asked for is asked for
// again: a load can stall in the web view and never end by itself.
inline constexpr auto LOAD_LIMIT = std::chrono::seconds(2);
inline constexpr auto LIFETIME = std::chrono::seconds(60);
inline constexpr auto CLOSE_SOON_DELAY = std::chrono::milliseconds(600);
inline constexpr const char* VIEW_SCRIPT = "window.__HOURLOOMS_VIEW__='nudge';";
inline constexpr const char* FALLBACK_TEXT = "You're working with no timer running. Start one?";

// Opens a new popup (closing any other) and starts its timers. Any thread.
// The timers are threads that wait on the app's clock and hold the app; with a
// manual clock, advance it past LIFETIME so that they end.
void show(const host::AppHandle& app);
// The nudge page of `window` has loaded: shows it when it is the current popup
// and still waiting for its page. Any other window does nothing.
void nudge_ready(host::Window& window);
// Forgets the popup and destroys every popup window.
void close(const host::AppHandle& app);
// Closes the current popup 600 ms from now, unless it has been replaced by then.
void close_soon(const host::AppHandle& app);
// Destroys every window whose label starts with "nudge-"; `NUDGES` is untouched.
void destroy_all(const host::AppHandle& app);

// The app's listener of main-window events: the popup goes with the main
// window, and shortly after the user turns to the main window.
void on_main_window_event(const host::AppHandle& app, host::Window& window, host::WindowEvent event);

// Bodies of the commands `nudge_open` (close, then raise the main window) and
// `nudge_close` (close).
void nudge_open(const host::AppHandle& app);
void nudge_close(const host::AppHandle& app);

// How many popup and close timers are still alive; lets a test wait for them.
std::size_t timers_alive();

// The answer of `check`.
enum class Check { Stale, Building, Shown };

// Ends popup `generation` if it is still open; true when it did.
bool take(Nudges& nudges, std::uint64_t generation);
// Where popup `generation` stands at its ready limit; a popup still building is ended.
Check check(Nudges& nudges, std::uint64_t generation);
// Where popup `generation` stands; changes nothing.
Check standing(Nudges& nudges, std::uint64_t generation);

// What the popup's timer does next.
enum class TimerAction {
    End, // the popup is closed or replaced
    Wait, // until `TimerStep::until`, then decide again
    LoadAgain, // ask for the page again: its load has stalled
    ReadyLimit, // the page never reported ready: end a popup still building
    LifeOver, // end the shown popup
};

struct TimerStep {
    TimerAction action { TimerAction::End };
    runtime::Instant until {};
    bool operator==(const TimerStep&) const = default;
};

// When the popup was built and when its page was last asked for, on the clock's monotonic scale.
struct PopupTimes {
    runtime::Instant built_at;
    runtime::Instant asked_at;
};

// The timer's next step for a popup standing at `standing` whose page has
// loaded or not, at `now`. Its limits count from the build, so a timer that
// wakes late does not keep a popup longer.
TimerStep next_step(Check standing, bool page_loaded, const PopupTimes& times, runtime::Instant now);

// Runs `step(nudges, generation)` under the lock of `NUDGES`; none when an
// earlier holder failed while holding it.
template<typename Step>
auto with(std::uint64_t generation, Step step) -> std::optional<std::invoke_result_t<Step, Nudges&, std::uint64_t>>
{
    auto locked = NUDGES.lock();
    if (!locked)
        return std::nullopt;
    return step(**locked, generation);
}

// "nudge-{generation}".
std::string label_for(std::uint64_t generation);
// The generation named by a popup label ("nudge-" and an unsigned 64-bit
// decimal, a leading "+" allowed); none for any other label.
std::optional<std::uint64_t> generation_of(std::string_view label);
// Where the popup goes: its right and top edges 8 points inside the top-right
// corner of `monitor`'s work area; none without a monitor.
std::optional<host::LogicalPosition> placement(const std::optional<host::Monitor>& monitor);
// The window settings of popup `generation`.
host::WindowConfig window_config(std::uint64_t generation, std::optional<host::LogicalPosition> position);

}
