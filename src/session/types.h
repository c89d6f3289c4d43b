#pragma once
// Value types of the session side: the session this app tracks, the coach's
// bookkeeping and the idle-stop handshake. Plain data; the state objects that
// guard them live in session/state.h.

#include "runtime/clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace session {

// Unix seconds of the wall clock, fraction dropped.
using UnixSeconds = std::int64_t;

// The service timer session this app is tracking.
struct ActiveSession {
    std::string workspace_id;
    std::optional<std::string> session_id;
    // When the session began: the service's start when taken over, else when recorded.
    runtime::WallTime started_at;
    // When this app began tracking it; idle time before it never counts.
    runtime::WallTime tracking_since;

    bool operator==(const ActiveSession&) const = default;
};

// Two optional session identifiers are the same session when both are none or
// both texts are byte-equal. Workspaces never take part.
inline bool same_session(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    return a == b;
}

// The last idle stop, kept for the back-from-idle greeting.
struct Away {
    std::string workspace_id;
    std::string session_id;
    UnixSeconds idle_since { 0 };
    UnixSeconds stopped_at { 0 };

    bool operator==(const Away&) const = default;
};

struct Coach {
    // Start of the current stretch of activity without a timer while nudges are allowed.
    std::optional<UnixSeconds> no_timer_since;
    // When the coach last nudged or greeted.
    std::optional<UnixSeconds> last_nudge_at;
    std::optional<Away> away;

    bool operator==(const Coach&) const = default;
};

// One idle auto-stop.
struct IdleStop {
    std::string workspace_id;
    std::optional<std::string> session_id;
    // The idle seconds sent to the service with the stop.
    std::uint64_t idle_secs { 0 };

    bool operator==(const IdleStop&) const = default;
};

// The idle-stop handshake: none in flight, asked of the service, or finished locally.
struct IdleStopState {
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Pending {
        IdleStop stop;
        bool operator==(const Pending&) const = default;
    };
    struct Heard {
        IdleStop stop;
        bool operator==(const Heard&) const = default;
    };

    std::variant<None, Pending, Heard> value { None {} };

    bool is_none() const { return std::holds_alternative<None>(value); }
    bool operator==(const IdleStopState&) const = default;
};

// What a coach tick asks for.
struct NudgeToStart {
    bool operator==(const NudgeToStart&) const = default;
};
struct BackFromIdle {
    std::string workspace_id;
    std::string session_id;
    std::int64_t away_secs { 0 };
    bool operator==(const BackFromIdle&) const = default;
};
using CoachEvent = std::variant<NudgeToStart, BackFromIdle>;

}
