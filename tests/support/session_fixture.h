#pragma once
// An app over the fake backend with a manual clock, pointed at the shared fake
// service, with the session side's state objects in place.

#include "app_harness.h"
#include "coaching/state.h"
#include "eventually.h"
#include "service_fixture.h"
#include "sync/sync_state.h"
#include "timer/session_state.h"
#include "tracking/tracker_state.h"

#include <gtest/gtest.h>

namespace session_it {

class SessionTest : public commands_it::ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        tallomer::testing::HarnessOptions options;
        options.site_origin = service->origin();
        options.releases_base = service->releases_base();
        options.clock = &clock;
        harness = std::make_unique<tallomer::testing::AppHarness>(options);
        app = harness->app;
        std::filesystem::create_directories(harness->data_dir);
        sessions = std::make_shared<timer::SessionState>();
        presence = std::make_shared<coaching::PresenceState>();
        tracker = std::make_shared<tracking::TrackerState>();
        sync = std::make_shared<activity_sync::ActivitySyncState>();
        app->manage(sessions);
        app->manage(presence);
        app->manage(tracker);
        app->manage(sync);
    }

    // Signs the app in as the seeded demo user.
    std::string sign_in()
    {
        auto token = service->issue_token();
        EXPECT_TRUE(token.has_value());
        harness->keychain->put("Hourlooms", "Hourlooms/auth_token", token.value_or(""));
        return token.value_or("");
    }

    // A timer running on the service, recorded as this app's session since `started_at`.
    std::string record_running_timer(const std::string& workspace, runtime::WallTime started_at)
    {
        auto started = service->start_timer_elsewhere(workspace, "WEB", "WEB-14", std::string("sec_web14_design"));
        EXPECT_TRUE(started.has_value()) << (started ? "" : started.error());
        const std::string id = started ? started->at("id").get<std::string>() : "";
        **sessions->active.lock() = timer::ActiveSession { workspace, id, started_at, started_at };
        return id;
    }

    void set_presence(std::optional<std::string> last_said, std::optional<std::string> selected)
    {
        **presence->last_said_workspace.lock() = std::move(last_said);
        **presence->selected_workspace.lock() = std::move(selected);
    }

    // Waits until `n` threads wait on the manual clock.
    bool clock_waiters(std::size_t n)
    {
        return tallomer::testing::eventually([&] { return clock.waiters() == n; });
    }

    std::size_t count(const std::string& path) const { return received(path).size(); }

    runtime::ManualClock clock;
    std::unique_ptr<tallomer::testing::AppHarness> harness;
    host::AppHandle app;
    std::shared_ptr<timer::SessionState> sessions;
    std::shared_ptr<coaching::PresenceState> presence;
    std::shared_ptr<tracking::TrackerState> tracker;
    std::shared_ptr<activity_sync::ActivitySyncState> sync;
};

}
