// start_tracking, stop_tracking, clear_local_data and peek_window_behind as the
// page calls them: the product's dispatcher and setup over the fake backend,
// the fake window probes, and the real SQLite file in the data directory.

#include "app_harness.h"
#include "coaching/state.h"
#include "db/activity_store.h"
#include "eventually.h"
#include "platform/fake/front_process.h"
#include "platform/fake/scripts.h"
#include "platform/fake/window_list.h"
#include "tracking/tracker.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using host::Json;
using tallomer::testing::AppHarness;
using tallomer::testing::HarnessOptions;

namespace {

using tallomer::testing::eventually;

// Loops of the app (the presence heartbeat among them) keep waiting on the
// clock after a test ends, so it lives as long as the process.
runtime::ManualClock& shared_clock()
{
    static auto* clock = new runtime::ManualClock();
    return *clock;
}

class TrackingCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness = std::make_unique<AppHarness>(
            HarnessOptions { .setup = HarnessOptions::Setup::Product, .clock = &shared_clock() });
        front->set_answer("10|||Code|||main.rs - app");
        front->set_command_name(10, "code");
        front->set_command_name(11, "Finder");
        auto& platform = harness->app->platform();
        platform.front_process = front;
        platform.window_list = windows;
        platform.scripts = std::make_shared<platform::fake::FakeScriptRunner>();
        const auto waiting = shared_clock().waiters();
        harness->start();
        // The idle watchdog's first tick (which forgets a signed-out user's
        // coach state) and the presence loop both end in a wait on the clock:
        // past that, nothing but the test moves the state.
        EXPECT_TRUE(eventually([&] { return shared_clock().waiters() >= waiting + 2; }));
    }

    void TearDown() override
    {
        (void)harness->invoke("stop_tracking");
        EXPECT_TRUE(eventually([] { return tracking::live_tracking_tasks() == 0; }));
    }

    std::vector<db::ActivityEntry> rows()
    {
        auto connection = db::open(harness->data_dir / "hourlooms.db");
        EXPECT_TRUE(connection);
        auto fetched = db::fetch_unsent(**connection, 1000);
        EXPECT_TRUE(fetched);
        return fetched ? *fetched : std::vector<db::ActivityEntry> {};
    }

    std::vector<Json> window_events()
    {
        std::vector<Json> out;
        for (const auto& event : harness->fake->events_delivered("main"))
            if (event.event == "hourloom:window")
                out.push_back(event.payload);
        return out;
    }

    bool running() { return harness->app->try_state<tracking::TrackerState>()->running.read().value(); }

    std::shared_ptr<platform::fake::FakeFrontProcess> front = std::make_shared<platform::fake::FakeFrontProcess>();
    std::shared_ptr<platform::fake::FakeWindowList> windows = std::make_shared<platform::fake::FakeWindowList>();
    std::unique_ptr<AppHarness> harness;
};

TEST_F(TrackingCommands, StartSamplesAndStopWritesTheLastInterval)
{
    auto reply = harness->invoke(
        "start_tracking", Json { { "sessionId", "sess-1" }, { "taskId", "task-1" }, { "workspaceId", "ws-1" } });
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, nullptr);
    EXPECT_TRUE(running());
    ASSERT_TRUE(eventually([&] { return window_events().size() == 1; }));
    EXPECT_EQ(window_events()[0].dump(), R"({"app":"Code","title":"main.rs - app","url":null})");

    front->set_answer("11|||Finder|||Downloads");
    const auto probes = front->describe_calls();
    shared_clock().advance(3s);
    ASSERT_TRUE(eventually([&] { return rows().size() == 1; }));
    EXPECT_GT(front->describe_calls(), probes);
    const auto first = rows()[0];
    EXPECT_EQ(first.app_name, "Code");
    EXPECT_EQ(first.session_id, "sess-1");
    EXPECT_EQ(first.task_id, "task-1");
    EXPECT_EQ(first.duration, 3);
    EXPECT_EQ(nlohmann::json::parse(*first.metadata_json),
        nlohmann::json::parse(R"({"documents":["main.rs"],"exe_path":"code","workspace_id":"ws-1"})"));
    ASSERT_TRUE(eventually([&] { return window_events().size() == 2; }));

    EXPECT_EQ(harness->invoke("stop_tracking").value(), nullptr);
    EXPECT_FALSE(running());
    ASSERT_TRUE(eventually([] { return tracking::live_tracking_tasks() == 0; }));
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].app_name, "Finder");
    EXPECT_EQ(saved[1].window_title, "Downloads");
}

TEST_F(TrackingCommands, StartingAgainStopsTheRunningTaskFirst)
{
    ASSERT_TRUE(harness->invoke("start_tracking", Json { { "sessionId", "old" }, { "taskId", "t" } }));
    ASSERT_TRUE(eventually([&] { return window_events().size() == 1; }));

    // No workspace: the entries carry none.
    ASSERT_TRUE(harness->invoke(
        "start_tracking", Json { { "sessionId", "new" }, { "taskId", "t" }, { "workspaceId", nullptr } }));
    ASSERT_TRUE(eventually([&] { return rows().size() == 1 && window_events().size() == 2; }));
    EXPECT_EQ(rows()[0].session_id, "old");
    EXPECT_TRUE(eventually([] { return tracking::live_tracking_tasks() == 1; }));

    EXPECT_EQ(harness->invoke("stop_tracking").value(), nullptr);
    ASSERT_TRUE(eventually([] { return tracking::live_tracking_tasks() == 0; }));
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].session_id, "new");
    EXPECT_EQ(nlohmann::json::parse(*saved[1].metadata_json),
        nlohmann::json::parse(R"({"documents":["main.rs"],"exe_path":"code"})"));
}

TEST_F(TrackingCommands, StopWithoutAStartSucceedsEveryTime)
{
    EXPECT_EQ(harness->invoke("stop_tracking").value(), nullptr);
    EXPECT_EQ(harness->invoke("stop_tracking").value(), nullptr);
    EXPECT_FALSE(running());
    EXPECT_EQ(tracking::live_tracking_tasks(), 0u);
}

TEST_F(TrackingCommands, ArgumentsAreChecked)
{
    for (const auto& args : { Json { { "sessionId", "s" } }, Json { { "sessionId", 7 }, { "taskId", "t" } },
             Json { { "sessionId", "s" }, { "taskId", "t" }, { "workspaceId", 3 } } }) {
        auto reply = harness->invoke("start_tracking", args);
        ASSERT_FALSE(reply) << args.dump();
        EXPECT_FALSE(reply.error().empty());
    }
    EXPECT_FALSE(running());
    EXPECT_EQ(tracking::live_tracking_tasks(), 0u);
}

TEST_F(TrackingCommands, ClearLocalDataEmptiesTheStore)
{
    {
        auto connection = db::open(harness->data_dir / "hourlooms.db");
        ASSERT_TRUE(connection);
        for (const char* id : { "a", "b" }) {
            db::ActivityEntry entry;
            entry.id = id;
            entry.app_name = "App";
            entry.started_at = "2026-01-01T00:00:00+00:00";
            entry.created_at = entry.started_at;
            ASSERT_TRUE(db::insert_entry(**connection, entry));
        }
    }
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(harness->invoke("clear_local_data").value(), nullptr);
    EXPECT_TRUE(rows().empty());
}

TEST_F(TrackingCommands, PeekWindowBehindAnswersTheWindowOrRaised)
{
    const auto own = static_cast<std::int32_t>(::getpid());
    windows->set(
        std::vector<platform::WindowRecord> { { own, 0, "Tallomer", "tallomer" }, { 8, 0, "report.pdf", "Preview" } });
    EXPECT_EQ(harness->invoke("peek_window_behind").value(),
        Json::parse(R"({"app":"Preview","title":"report.pdf","url":null})"));

    auto coach = harness->app->try_state<coaching::CoachState>();
    **coach->raised_at.lock() = shared_clock().monotonic();
    EXPECT_EQ(harness->invoke("peek_window_behind"), std::unexpected(std::string("raised")));

    windows->set(std::vector<platform::WindowRecord> { { own, 0, "Tallomer", "tallomer" } });
    shared_clock().advance(120s);
    EXPECT_EQ(harness->invoke("peek_window_behind").value(), nullptr);
}

}
