#pragma once
// The session fixture with the coach, the store and the dispatcher in place and
// the app running, for the idle watchdog and takeover tests.

#include "app/dispatcher.h"
#include "commands/tracker.h"
#include "db/activity_store.h"
#include "db/db_state.h"
#include "session/activity_sync.h"
#include "session/idle_watchdog.h"
#include "session/local_tracking_stop.h"
#include "session/running.h"
#include "session_fixture.h"

#include <thread>

namespace session_it {

class WatchdogTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (HasFatalFailure())
            return;
        coach = std::make_shared<session::CoachState>();
        app->manage(coach);
        auto connection = db::init_db(harness->data_dir);
        ASSERT_TRUE(connection) << connection.error();
        app->manage(std::make_shared<db::DbState>(std::move(*connection)));
        app->set_command_handler(app::dispatch);
        harness->start();
    }

    void TearDown() override
    {
        session::RECORDING_ALLOWED = false;
        session::idle_watchdog::stop_local_tracking(app);
        // Stopped upload loops make their last pass 2 s later on the manual clock.
        for (int i = 0;
             i < 5000 && (session::activity_sync::live_loops() > 0 || commands::tracker::live_tracking_tasks() > 0);
             ++i) {
            clock.advance(std::chrono::milliseconds(500));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(session::activity_sync::live_loops(), 0u);
        EXPECT_EQ(commands::tracker::live_tracking_tasks(), 0u);
    }

    void tick()
    {
        session::idle_watchdog::run_tick(session::idle_watchdog::io_for(app), look_flag);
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

    std::optional<session::ActiveSession> active() { return sessions->active.read().value(); }

    // Stop senders of a tracking task and an upload loop that "run" for the recorded session.
    void pretend_tracking()
    {
        tracking_signal = tracker->stop_tx.replace().value();
        uploading_signal = sync->stop_tx.replace().value();
        **tracker->running.lock() = true;
    }

    std::shared_ptr<session::CoachState> coach;
    bool look_flag { false };
    runtime::StopSignal tracking_signal = runtime::StopSignal::never();
    runtime::StopSignal uploading_signal = runtime::StopSignal::never();
};

}
