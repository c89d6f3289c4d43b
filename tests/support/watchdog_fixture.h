#pragma once
// The session fixture with the coach, the store and the dispatcher in place and
// the app running, for the idle watchdog and takeover tests.

#include "app/dispatcher.h"
#include "coaching/idle_watchdog.h"
#include "coaching/running.h"
#include "db/activity_store.h"
#include "db/db_state.h"
#include "session_fixture.h"
#include "sync/activity_sync.h"
#include "timer/local_tracking_stop.h"
#include "tracking/tracker.h"

#include <thread>

namespace session_it {

class WatchdogTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (HasFatalFailure())
            return;
        coach = std::make_shared<coaching::CoachState>();
        app->manage(coach);
        auto connection = db::init_db(harness->data_dir);
        ASSERT_TRUE(connection) << connection.error();
        app->manage(std::make_shared<db::DbState>(std::move(*connection)));
        app->set_command_handler(app::dispatch);
        harness->start();
    }

    void TearDown() override
    {
        coaching::RECORDING_ALLOWED = false;
        timer::stop_local_tracking(app);
        // Stopped upload loops make their last pass 2 s later on the manual clock.
        for (int i = 0; i < 5000 && (activity_sync::live_loops() > 0 || tracking::live_tracking_tasks() > 0); ++i) {
            clock.advance(std::chrono::milliseconds(500));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(activity_sync::live_loops(), 0u);
        EXPECT_EQ(tracking::live_tracking_tasks(), 0u);
    }

    void tick()
    {
        coaching::idle_watchdog::run_tick(coaching::idle_watchdog::io_for(app), look_flag);
        harness->fake->wait_idle();
    }

    // Payloads of the events `name` that reached the main window, in plain JSON.
    std::vector<nlohmann::json> events(const std::string& name)
    {
        harness->fake->wait_idle();
        std::vector<nlohmann::json> out;
        for (const auto& event : harness->fake->events_delivered("main"))
            if (event.event == name)
                out.push_back(nlohmann::json::parse(event.payload.dump()));
        return out;
    }

    std::optional<timer::ActiveSession> active() { return sessions->active.read().value(); }

    // Stop senders of a tracking task and an upload loop that "run" for the recorded session.
    void pretend_tracking()
    {
        tracking_signal = tracker->stop_tx.replace().value();
        uploading_signal = sync->stop_tx.replace().value();
        **tracker->running.lock() = true;
    }

    std::shared_ptr<coaching::CoachState> coach;
    bool look_flag { false };
    runtime::StopSignal tracking_signal = runtime::StopSignal::never();
    runtime::StopSignal uploading_signal = runtime::StopSignal::never();
};

}
