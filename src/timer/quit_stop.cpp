#include "timer/quit_stop.h"

#include "runtime/log.h"
#include "timer/ledger_credit.h"
#include "timer/local_tracking_stop.h"
#include "timer/service_client.h"
#include "timer/session_record.h"
#include "timer/session_state.h"

namespace timer {

namespace {

constexpr const char* TARGET = "coaching::idle_watchdog";

}

std::optional<std::uint64_t> seconds_to_credit(runtime::WallTime started_at, runtime::WallTime now)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - started_at).count();
    if (seconds <= 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(seconds);
}

QuitStop stop_for_quit(const host::AppHandle& app, const runtime::StopSignal& hurry)
{
    QuitStop outcome;
    auto sessions = app->try_state<SessionState>();
    if (!sessions)
        return outcome;
    auto record = sessions->active.read();
    if (!record || !*record)
        return outcome;
    const std::string workspace_id = (*record)->workspace_id;
    const std::optional<std::string> session_id = (*record)->session_id;
    const runtime::WallTime started_at = (*record)->started_at;
    outcome.stopped = true;

    runtime::log::info(TARGET, "Quit: active session \u2014 stopping timer before exit");
    stop_local_tracking(app);

    auto& clock = app->clock();
    // From before the service can know of the stop until the credit is in,
    // so that no page write counts the session first.
    hold_page_ledger_writes(app);
    // The session ends here; the hold below is for the eye, not the user's time.
    const runtime::WallTime stopped_at = clock.now();
    const auto t0 = clock.monotonic();
    auto ended = stop_server_timer_ending(app, workspace_id, "quit", 0);
    if (!ended)
        runtime::log::warn(TARGET, "Quit: server stop failed \u2014 the server will close it at its last heartbeat");
    outcome.server_stopped = ended.has_value();
    timer::forget_active_session(app);

    const auto elapsed = clock.monotonic() - t0;
    if (elapsed < QUIT_STOP_MINIMUM)
        clock.wait_for(std::chrono::ceil<runtime::Millis>(QUIT_STOP_MINIMUM - elapsed), hurry);

    if (auto seconds = seconds_to_credit(started_at, stopped_at)) {
        // The page may have heard the service's stop and counted the session already.
        auto credited = credit_ledger(app, *seconds, session_id);
        if (!credited)
            runtime::log::warn(TARGET, "Quit: ledger update failed: " + credited.error());
        else if (*credited == Credit::Credited)
            outcome.credited = *seconds;
    }
    release_page_ledger_writes(app);
    return outcome;
}

}
