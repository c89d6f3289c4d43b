/*
 * Decides when to nudge someone who works without a timer, and keeps two small records beside
 * that. tick is a step function over Coach: the caller passes in the time and idle seconds, and
 * gets at most one event back. The raise functions share one time mark behind a lock, and heard
 * and answered move an idle stop from Pending to Heard or None.
 */
#include "coaching/coach.h"

namespace coaching::coach {

namespace {

// Time from `mark` to `now`, zero when the mark is later.
std::chrono::steady_clock::duration since(runtime::Instant mark, runtime::Instant now)
{
    return now > mark ? now - mark : std::chrono::steady_clock::duration::zero();
}

}

std::optional<CoachEvent> tick(Coach& coach, timer::UnixSeconds now, std::uint64_t idle, bool reset, bool allowed)
{
    if (reset) {
        coach.no_timer_since.reset();
        coach.away.reset();
        return std::nullopt;
    }

    if (coach.away) {
        // While the away record is fresh, it holds back the nudge logic below; once too old, it is
        // dropped without an event and the tick carries on.
        if (now - coach.away->stopped_at <= AWAY_KEPT_SECS) {
            if (idle >= ACTIVE_BELOW_SECS)
                return std::nullopt;
            Away away = std::move(*coach.away);
            coach.away.reset();
            // Coming back counts as a nudge for the spacing, so a real one cannot follow right
            // after.
            coach.last_nudge_at = now;
            const std::int64_t away_secs = now - away.idle_since;
            return BackFromIdle { std::move(away.workspace_id), std::move(away.session_id),
                away_secs < 0 ? 0 : away_secs };
        }
        coach.away.reset();
    }

    if (!(idle < ACTIVE_BELOW_SECS && allowed)) {
        coach.no_timer_since.reset();
        return std::nullopt;
    }
    // The stretch is measured from the first active, allowed tick. If it is long enough but the
    // last nudge is too recent, the mark stays, so the nudge comes once the spacing is met.
    if (!coach.no_timer_since)
        coach.no_timer_since = now;
    const bool active_long_enough = now - *coach.no_timer_since >= NUDGE_AFTER_SECS;
    const bool spaced = !coach.last_nudge_at || now - *coach.last_nudge_at >= NUDGE_SPACING_SECS;
    if (active_long_enough && spaced) {
        coach.last_nudge_at = now;
        coach.no_timer_since.reset();
        return NudgeToStart {};
    }
    return std::nullopt;
}

void raise(CoachState& state, const runtime::Clock& clock)
{
    const auto now = clock.monotonic();
    if (auto mark = state.raised_at.lock())
        **mark = now;
}

bool raised(CoachState& state, const runtime::Clock& clock)
{
    const auto now = clock.monotonic();
    auto mark = state.raised_at.lock();
    if (!mark || !**mark)
        return false;
    return since(***mark, now) < RAISE_HOLDS;
}

void blurred(CoachState& state, const runtime::Clock& clock)
{
    const auto now = clock.monotonic();
    auto mark = state.raised_at.lock();
    if (!mark || !**mark)
        return;
    // A blur that comes sooner than RAISE_SETTLES after the raise leaves the mark in place, so
    // raised can still answer true.
    if (since(***mark, now) >= RAISE_SETTLES)
        **mark = std::nullopt;
}

void set_nudge_enabled(CoachState& state, bool enabled)
{
    if (auto value = state.nudge_enabled.lock())
        **value = enabled;
}

bool nudge_enabled(CoachState& state)
{
    return state.nudge_enabled.read().value_or(false);
}

Heard heard(IdleStopState& state, const std::string& session_id)
{
    if (auto* pending = std::get_if<IdleStopState::Pending>(&state.value)) {
        if (pending->stop.session_id && *pending->stop.session_id == session_id) {
            // Copied first, because assigning state.value destroys the Pending that `pending`
            // points to. Moving to Heard makes a second call for the same session answer
            // AlreadyHeard, so FinishNow is given once per stop.
            IdleStop stop = pending->stop;
            state.value = IdleStopState::Heard { stop };
            return { Heard::Kind::FinishNow, std::move(stop) };
        }
        return {};
    }
    if (auto* done = std::get_if<IdleStopState::Heard>(&state.value)) {
        if (done->stop.session_id && *done->stop.session_id == session_id)
            return { Heard::Kind::AlreadyHeard, std::nullopt };
    }
    return {};
}

std::optional<IdleStop> answered(IdleStopState& state, bool confirmed)
{
    auto* pending = std::get_if<IdleStopState::Pending>(&state.value);
    if (!pending)
        return std::nullopt;
    if (!confirmed) {
        state.value = IdleStopState::None {};
        return std::nullopt;
    }
    IdleStop stop = pending->stop;
    // Confirming also ends in Heard, so a later heard call for this session does not finish it
    // again.
    state.value = IdleStopState::Heard { stop };
    return stop;
}

}
