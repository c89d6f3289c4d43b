// Taking over a timer started elsewhere, against the fake service over HTTP:
// only while recording is allowed, through sync_running_timer and through the
// watchdog's tick, and starting tracking for the new session.

#include "watchdog_fixture.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Adds timers that the service runs without this app having started them, the starting point for a
// takeover.
class Takeover : public session_it::WatchdogTest {
protected:
    // A timer the demo user started on the web; its identifier.
    std::string started_elsewhere(const std::string& workspace = "ws_acme")
    {
        // ws_north gets the task RES-2, and any other name gets WEB-14 with a section. A failed
        // start is reported with EXPECT, since ASSERT cannot be used in a function that returns a
        // value, and the caller then receives an empty identifier.
        auto started = workspace == "ws_north"
            ? service->start_timer_elsewhere(workspace, "RES", "RES-2")
            : service->start_timer_elsewhere(workspace, "WEB", "WEB-14", std::string("sec_web14_design"));
        EXPECT_TRUE(started) << (started ? "" : started.error());
        return started ? started->at("id").get<std::string>() : "";
    }
};

TEST_F(Takeover, NotAllowedAsksForTheNoticeAndChangesNothing)
{
    sign_in();
    const std::string id = started_elsewhere();
    auto reply = harness->invoke("sync_running_timer");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["holding"], false);
    // needsNotice tells the caller that a timer is running which may not be taken over yet; the
    // reply still describes that timer, while no session is set and no event is sent.
    EXPECT_EQ((*reply)["needsNotice"], true);
    EXPECT_EQ((*reply)["running"]["id"], id);
    EXPECT_EQ((*reply)["running"]["workspaceId"], "ws_acme");
    EXPECT_FALSE(active());
    EXPECT_TRUE(events("hourloom:timer-adopted").empty());

    // Nor does the watchdog take it over; the coach still runs.
    tick();
    EXPECT_FALSE(active());
}

TEST_F(Takeover, AllowedSyncTakesOverAndStartsTracking)
{
    sign_in();
    const std::string id = started_elsewhere();
    ASSERT_TRUE(harness->invoke("set_recording_allowed", json { { "allowed", true } }));
    auto reply = harness->invoke("sync_running_timer");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["holding"], true);
    EXPECT_EQ((*reply)["needsNotice"], false);
    const auto& running = (*reply)["running"];
    EXPECT_EQ(running["taskCode"], "WEB-14");
    EXPECT_EQ(running["projectCode"], "WEB");
    EXPECT_TRUE(running["elapsed"].is_number_integer());
    EXPECT_GE(running["elapsed"].get<std::int64_t>(), 0);

    const auto session = active();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->session_id, id);
    EXPECT_EQ(session->workspace_id, "ws_acme");
    // The session keeps two times: started_at is the server's start of the timer, while
    // tracking_since is the app's clock at the takeover.
    EXPECT_EQ(session->started_at, coaching::running::parse_rfc3339(running["startedAt"].get<std::string>()));
    EXPECT_EQ(session->tracking_since, clock.now());
    EXPECT_TRUE(tracker->running.read().value()) << "tracking started for the new session";
    EXPECT_EQ(events("hourloom:timer-adopted"), (std::vector<json> { json(id) }));

    // Asked again: already held, no second takeover.
    auto again = harness->invoke("sync_running_timer");
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)["holding"], true);
    EXPECT_EQ(events("hourloom:timer-adopted").size(), 1u);
}

TEST_F(Takeover, WatchdogTakesOverOnItsFirstTickWithoutASession)
{
    sign_in();
    const std::string id = started_elsewhere("ws_north");
    // Sets the flag directly instead of through set_recording_allowed, so the tick is the first
    // thing that can act on it.
    coaching::RECORDING_ALLOWED = true;
    tick();
    const auto session = active();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->session_id, id);
    EXPECT_EQ(session->workspace_id, "ws_north");
    EXPECT_TRUE(tracker->running.read().value());
    EXPECT_EQ(events("hourloom:timer-adopted"), (std::vector<json> { json(id) }));
}

TEST_F(Takeover, WatchdogTakesOverATimerThatReplacedTheSession)
{
    sign_in();
    // The app holds a session for the old timer, which is then stopped and replaced on the server.
    // The two identifiers must differ, as that is how the replacement shows.
    const std::string old_id = record_running_timer("ws_acme", clock.now() - 60s);
    ASSERT_TRUE(service->stop_timer_elsewhere("ws_acme"));
    const std::string new_id = started_elsewhere();
    ASSERT_NE(old_id, new_id);
    coaching::RECORDING_ALLOWED = true;
    // The idle time is set high so that the absence of a stop request below comes from the
    // takeover and not from a user who is active.
    harness->idle_time->set_seconds(5000);
    tick();
    ASSERT_TRUE(active());
    EXPECT_EQ(active()->session_id, new_id);
    EXPECT_EQ(count("/api/workspaces/ws_acme/time/timer/stop"), 0u) << "no idle check on the takeover tick";
}

TEST_F(Takeover, SessionWithoutIdentifierIsNeverReplaced)
{
    // A timer runs on the server and recording is allowed, so the missing identifier in the held
    // session is what prevents the takeover.
    sign_in();
    started_elsewhere();
    coaching::RECORDING_ALLOWED = true;
    **sessions->active.lock() = timer::ActiveSession { "ws_acme", std::nullopt, clock.now(), clock.now() };
    auto reply = harness->invoke("sync_running_timer");
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["holding"], false);
    // No notice is asked for either: permission is already given, so holding is false here for a
    // different reason than in the first test.
    EXPECT_EQ((*reply)["needsNotice"], false);
    EXPECT_FALSE(active()->session_id);
}

TEST_F(Takeover, SignedOutSyncCannotAskTheServer)
{
    // The command fails with an error text instead of replying that nothing is held, so a caller
    // can tell "no timer" from "not known".
    EXPECT_EQ(harness->invoke("sync_running_timer"), std::unexpected(std::string("Could not ask the server.")));
}

}
