#pragma once
// The presence heartbeat: keeps the service told, per workspace, that the
// desktop app is running (also when no timer runs), and says goodbye at quit.
//
// The loop reports alive for one workspace at most every 30 s, looking every
// 5 s and at once when the web interface selects another workspace. The
// workspace is the active session's, else the selected one, else the first of
// the user's workspaces (fetched only when needed, dropped when the service
// refuses it with 403 or 404).

#include "coaching/state.h"
#include "host/app.h"
#include "runtime/clock.h"
#include "runtime/signal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace coaching::presence {

inline constexpr std::chrono::seconds SPACING { 30 };
inline constexpr std::chrono::seconds LOOK_EVERY { 5 };
inline constexpr std::chrono::milliseconds FAREWELL_LIMIT { 2500 };

// --- decisions, free of time and I/O ---

// Whether the loop reports now: never yet, the wall clock went back, or at
// least 30 whole seconds since the last attempt.
bool attempt_due(std::optional<runtime::WallTime> last_attempt, runtime::WallTime now);

struct SayInputs {
    bool signed_in { false };
    std::optional<std::string> active_workspace;
    std::optional<std::string> selected_workspace;
    std::optional<std::string> fallback_workspace;
    // The workspace list was already asked for during this attempt.
    bool list_fetched { false };
};

struct SayAction {
    enum class Kind { Nothing, FetchList, Report };
    Kind kind { Kind::Nothing };
    std::string workspace; // for Report
    bool operator==(const SayAction&) const = default;
};

// The next step of one attempt.
SayAction next_say_action(const SayInputs& inputs);

// The first text "id" among the elements of the list reply's "data" array.
std::optional<std::string> first_workspace_id(const host::Json& list_reply);

// A report's answer (none: no answer at all) applied to the fallback workspace;
// true when the service accepted the report.
bool after_report(std::optional<std::uint16_t> status, std::optional<std::string>& fallback);

// --- the loop ---

// Thin driver around the decisions; waits only through the clock.
class HeartbeatLoop {
public:
    // One attempt; may fetch, drop or keep the fallback workspace.
    using Say = std::function<void(std::optional<std::string>& fallback)>;

    HeartbeatLoop(runtime::Clock& clock, runtime::Notify wake, Say say)
        : m_clock(clock)
        , m_wake(std::move(wake))
        , m_say(std::move(say))
    {
    }

    // Runs until `stop` is set (the program's loop: never).
    void run(const runtime::StopSignal& stop);

    // How many times the loop has gone to wait; lets a test know where it is.
    std::uint64_t waits() const { return m_waits.load(); }

private:
    runtime::Clock& m_clock;
    runtime::Notify m_wake;
    Say m_say;
    std::atomic<std::uint64_t> m_waits { 0 };
};

enum class Said { NotSent, Accepted, Refused, NoAnswer };

// One attempt to report alive.
Said say(const host::AppHandle& app, std::optional<std::string>& fallback);

// Starts the loop on its own thread; it runs until the process exits.
void spawn(const host::AppHandle& app);

// The selection of the web interface; wakes the loop when it changes to a
// workspace. A workspace longer than runtime::MAX_IDENTIFIER_BYTES is refused
// and the selection kept.
std::expected<void, std::string> set_presence_workspace(
    PresenceState& state, const std::optional<std::string>& workspace_id);

enum class Farewell { NotSent, Told, Refused, Failed, TimedOut };

// Tells the service that the app is closing, for the last workspace reported
// alive or else the selected one; waits at most 2.5 s (through the app's clock)
// for the answer.
Farewell say_closed(const host::AppHandle& app);

}
