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
#include "read_only_folder.h"
#include "runtime/identifier.h"
#include "timer/session_state.h"
#include "tracking/tracker.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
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
    // The pointer is never deleted, so no destructor runs under a loop that still waits on the
    // clock. One clock serves each test of this fixture in the process and its time carries on
    // from one to the next, so a test must compare differences of time, never absolute values.
    static auto* clock = new runtime::ManualClock();
    return *clock;
}

// Runs the product's setup with fakes for the window probes. Tracking works on its own thread, so
// a test moves the shared clock, then polls the database rows or the delivered events until the
// effect shows.
class TrackingCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The harness is built here but started further down: the fakes have to be in the platform
        // before start(), so that whatever the setup launches finds them in place.
        harness = std::make_unique<AppHarness>(
            HarnessOptions { .setup = HarnessOptions::Setup::Product, .clock = &shared_clock() });
        // The answer carries the process id, the app name and the title, parted by `|||`. The
        // command name set for the same id, here "code" for 10, is what ends up as `exe_path` in
        // the metadata of a saved entry.
        front->set_answer("10|||Code|||main.rs - app");
        front->set_command_name(10, "code");
        front->set_command_name(11, "Finder");
        auto& platform = harness->app->platform();
        platform.front_process = front;
        platform.window_list = windows;
        platform.scripts = std::make_shared<platform::fake::FakeScriptRunner>();
        // Loops of earlier tests may still wait on the shared clock, so the count is taken before
        // the start and the condition is relative. With 2 waiters left over, the setup is done at
        // 4, whereas a fixed 2 would be met before this app had started anything.
        const auto waiting = shared_clock().waiters();
        harness->start();
        // The idle watchdog's first tick (which forgets a signed-out user's
        // coach state) and the presence loop both end in a wait on the clock:
        // past that, nothing but the test moves the state.
        EXPECT_TRUE(eventually([&] { return shared_clock().waiters() >= waiting + 2; }));
    }

    // The command asks the task to stop, and the task writes its last interval on its own thread
    // afterwards. Waiting for the count to reach zero keeps that write ahead of the harness's
    // destruction, and keeps the task out of the next test, which may expect no live task from its
    // first line.
    void TearDown() override
    {
        (void)harness->invoke("stop_tracking");
        EXPECT_TRUE(eventually([] { return tracking::live_tracking_tasks() == 0; }));
    }

    // Opens a connection of its own at each call, so it sees what has really reached the file and
    // can be polled while the task writes. Tests index the result by position and count on the
    // earlier interval coming first.
    std::vector<db::ActivityEntry> rows()
    {
        auto connection = db::open(harness->data_dir / "hourlooms.db");
        EXPECT_TRUE(connection);
        auto fetched = db::fetch_unsent(**connection, 1000);
        EXPECT_TRUE(fetched);
        return fetched ? *fetched : std::vector<db::ActivityEntry> {};
    }

    // Collects what the page received since the harness started. The count never drops when
    // tracking restarts, so a test with two runs has to add up the events of both.
    std::vector<Json> window_events()
    {
        std::vector<Json> out;
        for (const auto& event : harness->fake->events_delivered("main"))
            if (event.event == "hourloom:window")
                out.push_back(event.payload);
        return out;
    }

    // This is the app's own flag, not the state of the thread: after a stop it is false at once,
    // while live_tracking_tasks() can still count the task that is writing its last interval.
    bool running() { return harness->app->try_state<tracking::TrackerState>()->running.read().value(); }

    // The platform shares these fakes, and the test keeps its own handles to change their answers
    // during a run. They are declared before the harness, so the harness is destroyed first.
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
    // The first sample comes without a pause, so this event arrives although the clock has not
    // moved. Waiting for it also fixes the start of the Code interval before the window changes.
    ASSERT_TRUE(eventually([&] { return window_events().size() == 1; }));
    EXPECT_EQ(window_events()[0].dump(), R"({"app":"Code","title":"main.rs - app","url":null})");

    front->set_answer("11|||Finder|||Downloads");
    // Read before the clock moves, so a higher count afterwards shows that the tick probed again.
    const auto probes = front->describe_calls();
    // One pause of 3 s ends here. The tick sees Finder, closes the Code interval that began at the
    // first sample and saves it with a duration of 3.
    shared_clock().advance(3s);
    ASSERT_TRUE(eventually([&] { return rows().size() == 1; }));
    EXPECT_GT(front->describe_calls(), probes);
    const auto first = rows()[0];
    EXPECT_EQ(first.app_name, "Code");
    EXPECT_EQ(first.session_id, "sess-1");
    EXPECT_EQ(first.task_id, "task-1");
    EXPECT_EQ(first.duration, 3);
    // `documents` is drawn from the title "main.rs - app", and the workspace is kept in this JSON.
    // Both sides are parsed before they are compared, so the order of keys does not matter.
    EXPECT_EQ(nlohmann::json::parse(*first.metadata_json),
        nlohmann::json::parse(R"({"documents":["main.rs"],"exe_path":"code","workspace_id":"ws-1"})"));
    ASSERT_TRUE(eventually([&] { return window_events().size() == 2; }));

    EXPECT_EQ(harness->invoke("stop_tracking").value(), nullptr);
    EXPECT_FALSE(running());
    ASSERT_TRUE(eventually([] { return tracking::live_tracking_tasks() == 0; }));
    // The clock has stood still since Finder came to the front, so its interval is 0 s long. It is
    // written all the same, which makes the second row.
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
    // No time passes in this test. The row is the old run's interval of 0 s, written when the
    // second start stops it, and the second event is the new run's first sample, which announces
    // the same window again.
    ASSERT_TRUE(eventually([&] { return rows().size() == 1 && window_events().size() == 2; }));
    EXPECT_EQ(rows()[0].session_id, "old");
    EXPECT_TRUE(eventually([] { return tracking::live_tracking_tasks() == 1; }));

    EXPECT_EQ(harness->invoke("stop_tracking").value(), nullptr);
    ASSERT_TRUE(eventually([] { return tracking::live_tracking_tasks() == 0; }));
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].session_id, "new");
    // A null `workspaceId` is accepted like a missing one, and the key is left out of the
    // metadata, not stored as null or as an empty string.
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
    // In turn: a required argument is missing, a required one has the wrong type, and the optional
    // one has the wrong type. Being optional lets `workspaceId` be absent or null, but not a
    // number.
    for (const auto& args : { Json { { "sessionId", "s" } }, Json { { "sessionId", 7 }, { "taskId", "t" } },
             Json { { "sessionId", "s" }, { "taskId", "t" }, { "workspaceId", 3 } } }) {
        auto reply = harness->invoke("start_tracking", args);
        ASSERT_FALSE(reply) << args.dump();
        EXPECT_FALSE(reply.error().empty());
    }
    // Checked without waiting, because a refused call must not have started a task at all.
    EXPECT_FALSE(running());
    EXPECT_EQ(tracking::live_tracking_tasks(), 0u);
}

TEST_F(TrackingCommands, ClearLocalDataEmptiesTheStore)
{
    {
        // The block closes this connection before the command runs, so the rows are committed and
        // the test holds no handle on the file while it is emptied.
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
    // The first record bears the test process's own id and stands for the app's window. It has to
    // be passed over, so the answer comes from the second record, whose title precedes its app
    // name.
    const auto own = static_cast<std::int32_t>(::getpid());
    windows->set(
        std::vector<platform::WindowRecord> { { own, 0, "Tallomer", "tallomer" }, { 8, 0, "report.pdf", "Preview" } });
    EXPECT_EQ(harness->invoke("peek_window_behind").value(),
        Json::parse(R"({"app":"Preview","title":"report.pdf","url":null})"));

    // Marks the coach as raised at this moment. The window list is unchanged and still holds
    // Preview, so the error that follows comes from the mark alone.
    auto coach = harness->app->try_state<coaching::CoachState>();
    **coach->raised_at.lock() = shared_clock().monotonic();
    EXPECT_EQ(harness->invoke("peek_window_behind"), std::unexpected(std::string("raised")));

    windows->set(std::vector<platform::WindowRecord> { { own, 0, "Tallomer", "tallomer" } });
    // After 120 s the mark no longer counts and the list decides again. With nothing in it but the
    // app's own window, the answer is a successful null, not an error.
    shared_clock().advance(120s);
    EXPECT_EQ(harness->invoke("peek_window_behind").value(), nullptr);
}

// A spell in which nothing can be saved, across a restart of tracking: the
// user hears once that entries cannot be saved, not once per run, and once
// that they are saved again; the intervals of both runs are all saved.
TEST_F(TrackingCommands, ASpellOfFailedSavesIsToldOncePerAppRunAndLosesNoInterval)
{
    // The spell has to begin before tracking starts, since a folder made read-only stops only
    // files opened after it.
    auto spell = tallomer::testing::ReadOnlySpell::begin(harness->data_dir);
    if (!spell)
        GTEST_SKIP() << "this test needs the right to mount: " << spell.error();
    // Counts by title, so that other notifications of the app do not disturb the result.
    const auto titles = [&](std::string_view title) {
        const auto sent = harness->notifier->sent();
        return std::count_if(
            sent.begin(), sent.end(), [&](const auto& notification) { return notification.title == title; });
    };
    // Moves the clock a tick at a time until `done`: a move that came before
    // the run was back in its pause is made again; extra ticks of an unchanged
    // window change nothing.
    const auto tick_until = [&](const auto& done) {
        // Gives up after 1000 rounds, at least 10 s of real time. The short sleep in each round
        // lets the tracking thread run its tick before the clock moves again.
        for (int i = 0; i < 1000; ++i) {
            if (done())
                return true;
            shared_clock().advance(3s);
            std::this_thread::sleep_for(10ms);
        }
        return done();
    };
    // Taken before the first run. From here the clock moves only inside `tick_until`, so no time
    // falls between the two runs and the durations can be added up against it.
    const auto started = shared_clock().now();

    ASSERT_TRUE(harness->invoke("start_tracking", Json { { "sessionId", "first" }, { "taskId", "t" } }));
    ASSERT_TRUE(eventually([&] { return window_events().size() == 1; }));
    front->set_answer("11|||Finder|||Downloads");
    ASSERT_TRUE(tick_until([&] { return titles("Entries cannot be saved") == 1; }));

    // A new run in the same spell; its first save fails too.
    ASSERT_TRUE(harness->invoke("start_tracking", Json { { "sessionId", "second" }, { "taskId", "t" } }));
    // The three events are Code and Finder of the first run, then Finder again as the first sample
    // of the second. One live task means the first run has ended while its intervals are still
    // unsaved, so they must outlive their own task.
    ASSERT_TRUE(eventually([&] { return window_events().size() == 3 && tracking::live_tracking_tasks() == 1; }));
    front->set_answer("10|||Code|||main.rs - app");
    ASSERT_TRUE(tick_until([&] { return window_events().size() == 4; }));

    ASSERT_TRUE(spell->writable());
    // The window stays the same from here on: ticks alone are enough to get the held intervals
    // saved, without another window change.
    ASSERT_TRUE(tick_until([&] { return titles("Entries are saved again") == 1; }));
    EXPECT_EQ(titles("Entries cannot be saved"), 1);

    EXPECT_EQ(harness->invoke("stop_tracking").value(), nullptr);
    ASSERT_TRUE(eventually([] { return tracking::live_tracking_tasks() == 0; }));
    const auto saved = rows();
    // A lower bound, because the number of ticks differs from run to run and a window that stays
    // in front for 120 s adds a checkpoint row. The sum of the durations below is exact however
    // the time is split.
    ASSERT_GE(saved.size(), 4u) << "both runs' intervals and the last one";
    std::int64_t covered = 0;
    for (const auto& row : saved)
        covered += row.duration;
    EXPECT_EQ(covered, std::chrono::duration_cast<std::chrono::seconds>(shared_clock().now() - started).count());
    // Held intervals keep their order and their own session: the first run's come first, although
    // they were saved during the second.
    EXPECT_EQ(saved.front().session_id, "first");
    EXPECT_EQ(saved.back().session_id, "second");
}

// One identifier of one command at a length: the longest that can still be
// uploaded is taken, one byte more is refused before anything is stored.
struct IdentifierCase {
    // Becomes part of the generated test's name, so it must be unique in the table and consist of
    // letters, digits and underscores.
    const char* name;
    const char* command;
    // The JSON key that gets the long value. The expected error message starts with the same text.
    const char* argument;
    std::size_t bytes;
    bool accepted;
};

// Inherits the whole fixture, so each row of the table runs against a freshly started app.
class IdentifierIntake : public TrackingCommands, public ::testing::WithParamInterface<IdentifierCase> { };

TEST_P(IdentifierIntake, IsTakenUpToTheBoundAndRefusedPastIt)
{
    const auto& c = GetParam();
    // Starts from arguments that are all valid for the command and then overwrites one, so a
    // refusal can only come from the identifier under test.
    Json args = std::string(c.command) == "start_tracking"
        ? Json { { "sessionId", "sess-1" }, { "taskId", "task-1" }, { "workspaceId", "ws-1" } }
        : Json { { "workspaceId", "ws-1" }, { "sessionId", "sess-1" } };
    const std::string id(c.bytes, 'i');
    args[c.argument] = id;
    auto sessions = harness->app->try_state<timer::SessionState>();
    ASSERT_TRUE(sessions);

    const auto reply = harness->invoke(c.command, args);
    if (!c.accepted) {
        ASSERT_FALSE(reply) << "refused";
        // The 256 is written out here, while the table takes its bound from the runtime's
        // constant. A change of that constant needs this text changed too.
        EXPECT_EQ(reply.error(), std::string(c.argument) + " is longer than 256 bytes");
        EXPECT_FALSE(running());
        EXPECT_EQ(tracking::live_tracking_tasks(), 0u);
        EXPECT_FALSE(sessions->active.read().value().has_value()) << "no session recorded";
        EXPECT_TRUE(rows().empty());
        return;
    }
    ASSERT_TRUE(reply) << reply.error();
    // This command is judged by the session record it leaves, not by rows. A missing session id
    // reads as an empty string here and so fails the comparison.
    if (std::string(c.command) == "start_session_tracking") {
        const auto record = sessions->active.read().value();
        ASSERT_TRUE(record);
        EXPECT_EQ(
            std::string(c.argument) == "workspaceId" ? record->workspace_id : record->session_id.value_or(""), id);
        return;
    }
    // The task must have taken its first window before the stop: one stopped before its first tick
    // writes nothing, and there would be no row to look at.
    ASSERT_TRUE(eventually([&] { return window_events().size() == 1; }));
    EXPECT_EQ(harness->invoke("stop_tracking").value(), nullptr);
    ASSERT_TRUE(eventually([] { return tracking::live_tracking_tasks() == 0; }));
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    // Session and task have fields of their own in the entry, while the workspace has to be dug
    // out of the metadata. A missing key gives an empty string, which cannot equal the id.
    const auto stored = std::string(c.argument) == "sessionId" ? saved[0].session_id
        : std::string(c.argument) == "taskId"
        ? saved[0].task_id
        : nlohmann::json::parse(*saved[0].metadata_json).value("workspace_id", std::string());
    EXPECT_EQ(stored, id);
}

constexpr std::size_t BOUND = runtime::MAX_IDENTIFIER_BYTES;

// Each identifier is tried at the bound and one byte past it. `start_session_tracking` has no
// `taskId` rows because the test does not pass it one.
INSTANTIATE_TEST_SUITE_P(Table, IdentifierIntake,
    ::testing::Values(IdentifierCase { "tracking_session_at_bound", "start_tracking", "sessionId", BOUND, true },
        IdentifierCase { "tracking_session_past_bound", "start_tracking", "sessionId", BOUND + 1, false },
        IdentifierCase { "tracking_task_at_bound", "start_tracking", "taskId", BOUND, true },
        IdentifierCase { "tracking_task_past_bound", "start_tracking", "taskId", BOUND + 1, false },
        IdentifierCase { "tracking_workspace_at_bound", "start_tracking", "workspaceId", BOUND, true },
        IdentifierCase { "tracking_workspace_past_bound", "start_tracking", "workspaceId", BOUND + 1, false },
        IdentifierCase { "tracking_workspace_of_20_kb", "start_tracking", "workspaceId", 20 * 1024, false },
        IdentifierCase { "session_workspace_at_bound", "start_session_tracking", "workspaceId", BOUND, true },
        IdentifierCase { "session_workspace_past_bound", "start_session_tracking", "workspaceId", BOUND + 1, false },
        IdentifierCase { "session_session_at_bound", "start_session_tracking", "sessionId", BOUND, true },
        IdentifierCase { "session_session_past_bound", "start_session_tracking", "sessionId", BOUND + 1, false }),
    [](const ::testing::TestParamInfo<IdentifierCase>& info) { return info.param.name; });

}
