// The tracking task itself on a real SQLite file, driven by a manual clock:
// each 3 s pause ends only when the test moves the clock.

#include "tracking/tracker.h"

#include "db/activity_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

namespace tr = tracking;
using tracking::window_tracker::WindowInfo;

// The outside world of one loop: a front window the test moves, and records of
// what the loop announced and started.
class World {
public:
    // The callbacks run on the loop's thread and hold a pointer to this object, so it must outlive
    // the loop, and each callback that touches its state takes the mutex.
    tr::TrackingIo io()
    {
        tr::TrackingIo io;
        io.foreground = [this]() -> std::optional<WindowInfo> {
            std::lock_guard lock(m_mutex);
            // Counted and announced before the throw, so a probe that fails still satisfies
            // wait_probes(). The count rises before the tick has saved or announced anything,
            // which is why tests also wait for the loop to pause again.
            ++m_probes;
            m_changed.notify_all();
            if (m_throw)
                throw std::runtime_error("job cancelled");
            return m_front;
        };
        io.read_tab = [](const std::string&) { return std::optional<tracking::browser_tracker::BrowserTab> {}; };
        io.start_access_test = [this](const std::string& app) {
            std::lock_guard lock(m_mutex);
            m_access_tests.push_back(app);
        };
        io.emit = [this](const host::Json& payload) {
            std::lock_guard lock(m_mutex);
            m_events.push_back(payload);
        };
        io.new_entry_id = [this] {
            std::lock_guard lock(m_mutex);
            return "entry-" + std::to_string(++m_ids);
        };
        // `saved_again` is not set here, so the alerts hold failures only.
        io.save_failed = [this](const std::string& reason) {
            std::lock_guard lock(m_mutex);
            m_alerts.push_back(reason);
        };
        return io;
    }

    // Window and failure change under one lock, so a probe never sees the one without the other.
    // Leaving out `fail` ends an earlier failure.
    void set_front(std::optional<WindowInfo> front, bool fail = false)
    {
        std::lock_guard lock(m_mutex);
        m_front = std::move(front);
        m_throw = fail;
    }

    // Blocks until the loop has probed `n` times in all.
    bool wait_probes(int n)
    {
        std::unique_lock lock(m_mutex);
        // The count is a running total, so a probe made before this call is not missed. After 5 s
        // of real time the result is false.
        return m_changed.wait_for(lock, 5s, [&] { return m_probes >= n; });
    }

    int probes() const
    {
        std::lock_guard lock(m_mutex);
        return m_probes;
    }
    std::vector<host::Json> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<std::string> alerts() const
    {
        std::lock_guard lock(m_mutex);
        return m_alerts;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<WindowInfo> m_front;
    bool m_throw { false };
    int m_probes { 0 };
    int m_ids { 0 };
    std::vector<host::Json> m_events;
    std::vector<std::string> m_access_tests;
    std::vector<std::string> m_alerts;
};

class TrackingLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep test processes that run side by side apart. The removal
        // below clears what an earlier run with the same name may have left.
        dir = std::filesystem::temp_directory_path()
            / ("tallomer-tracking-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        // This connection creates the store and closes at the end of SetUp. The loop opens its own
        // from `path`.
        auto connection = db::init_db(dir);
        ASSERT_TRUE(connection) << connection.error();
        path = (dir / "hourlooms.db").string();
    }
    void TearDown() override
    {
        // A test that failed halfway leaves the loop running. Dropping the sender ends it like a
        // stop, and the join has to come before the files go and before the thread object is
        // destroyed, since destroying a joinable thread terminates the process.
        if (loop.joinable()) {
            sender.reset();
            loop.join();
        }
        std::filesystem::remove_all(dir);
    }

    void start(tr::TrackingRun run = { "sess", "task", "ws" })
    {
        auto signal = sender->signal();
        // The run and the signal are copied into the thread because this function returns before
        // the loop ends. `path` is read on the thread, so a test that changes it must do so before
        // calling start().
        loop = std::thread([this, run, signal] { tr::TrackingLoop(clock, path, run, world.io()).run(signal); });
    }

    // Ends the current pause and waits until the next tick has run and the
    // loop pauses again.
    void next_tick()
    {
        // Read before the clock moves; afterwards the new probe might already be in the count, and
        // the wait would be for one that never comes. The loop must already be paused on entry,
        // which is why tests wait for the first pause after start().
        const int before = world.probes();
        clock.advance(3s);
        ASSERT_TRUE(world.wait_probes(before + 1));
        clock.wait_for_waiters(1);
    }

    // Makes every insert fail the way a full disk does, or lets them through again.
    void refuse_saves(bool refuse)
    {
        auto connection = db::open(path);
        ASSERT_TRUE(connection);
        // The trigger is part of the database file, so it also stops the loop's separate
        // connection, and its message is the reason the alerts show. Calls must alternate:
        // creating it twice or dropping it when absent is an SQL error.
        auto changed = (*connection)
                           ->execute_batch(refuse ? "CREATE TRIGGER disk_full BEFORE INSERT ON activity_entries "
                                                    "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"
                                                  : "DROP TRIGGER disk_full;");
        ASSERT_TRUE(changed) << changed.error();
    }

    std::vector<db::ActivityEntry> rows()
    {
        auto connection = db::open(path);
        EXPECT_TRUE(connection);
        auto fetched = db::fetch_unsent(**connection, 1000);
        EXPECT_TRUE(fetched);
        return fetched ? *fetched : std::vector<db::ActivityEntry> {};
    }

    std::filesystem::path dir;
    std::string path;
    runtime::ManualClock clock;
    World world;
    // Optional so that a test can destroy the sender in the middle of a run.
    std::optional<runtime::StopSender> sender { std::in_place };
    std::thread loop;
};

TEST_F(TrackingLoopTest, SamplesEveryThreeSecondsAndWritesIntervalsUntilStopped)
{
    const auto start_time = clock.now();
    world.set_front(WindowInfo { "Code", "main.rs - app", "/usr/bin/code", 10 });
    start();
    ASSERT_TRUE(world.wait_probes(1)) << "the first sample comes without a pause";
    clock.wait_for_waiters(1);
    // The loop is paused again, so its first tick is finished and the event can be read without
    // polling.
    ASSERT_EQ(world.events().size(), 1u);
    EXPECT_TRUE(rows().empty());

    // Ticks at 3 s … 117 s: nothing yet; the one at 120 s saves a checkpoint.
    for (int i = 0; i < 39; ++i)
        next_tick();
    EXPECT_TRUE(rows().empty());
    next_tick();
    auto saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].duration, 120);
    EXPECT_EQ(saved[0].started_at, runtime::to_rfc3339(start_time));
    EXPECT_EQ(nlohmann::json::parse(*saved[0].metadata_json),
        nlohmann::json::parse(R"({"documents":["main.rs"],"exe_path":"/usr/bin/code","workspace_id":"ws"})"));

    // A probe that cannot finish and a tick without a window change nothing.
    world.set_front(std::nullopt, true);
    next_tick();
    world.set_front(std::nullopt);
    next_tick();
    EXPECT_EQ(rows().size(), 1u);

    world.set_front(WindowInfo { "Finder", "Downloads", "/System/Finder", 11 });
    next_tick();
    saved = rows();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].app_name, "Code");
    // The checkpoint at 120 s began a new interval. The failed probe at 123 s and the empty one at
    // 126 s neither ended nor shortened it, and Finder closes it at 129 s: 9 s.
    EXPECT_EQ(saved[1].duration, 9);
    // The checkpoint and the two ticks without a window announced nothing; an event marks a new
    // window.
    ASSERT_EQ(world.events().size(), 2u);
    EXPECT_EQ(world.events()[1].dump(), R"({"app":"Finder","title":"Downloads","url":null})");

    // The stop ends the pause at once; the last interval is written.
    clock.advance(1s);
    // Only 1 s of the 3 s pause has passed, so no further tick runs, and the interval ends at the
    // time of the stop: 130 s less 129 s.
    sender->request_stop();
    loop.join();
    saved = rows();
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[2].app_name, "Finder");
    EXPECT_EQ(saved[2].duration, 1);
    EXPECT_EQ(saved[2].session_id, "sess");
    EXPECT_EQ(saved[2].task_id, "task");
}

TEST_F(TrackingLoopTest, ADroppedSenderStopsTheLoopLikeAStop)
{
    world.set_front(WindowInfo { "Finder", "x", "", 1 });
    start();
    ASSERT_TRUE(world.wait_probes(1));
    clock.wait_for_waiters(1);
    sender.reset();
    loop.join();
    // The stop cuts the pause short without another sample. The interval taken at the first tick
    // is still written, with a length of 0 s.
    EXPECT_EQ(world.probes(), 1);
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].duration, 0);
}

TEST_F(TrackingLoopTest, AStopBeforeTheFirstTickProbesNothingAndWritesNothing)
{
    world.set_front(WindowInfo { "Finder", "x", "", 1 });
    // Requested before the loop exists: the signal taken afterwards must still report the stop,
    // and it is heeded before the first probe.
    sender->request_stop();
    start();
    loop.join();
    EXPECT_EQ(world.probes(), 0);
    EXPECT_TRUE(rows().empty());
}

TEST_F(TrackingLoopTest, ADatabaseThatCannotBeOpenedEndsTheTaskAtOnce)
{
    // SQLite creates a missing file but not missing folders, so the open fails. The join below
    // returns without a stop having been asked for.
    path = (dir / "missing" / "deeper" / "hourlooms.db").string();
    world.set_front(WindowInfo { "Finder", "x", "", 1 });
    start();
    loop.join();
    EXPECT_EQ(world.probes(), 0);
    EXPECT_TRUE(world.events().empty());
    ASSERT_EQ(world.alerts().size(), 1u) << "the user is told that nothing will be saved";
    EXPECT_FALSE(world.alerts()[0].empty());
}

TEST_F(TrackingLoopTest, FailedSavesAreToldOnceAndAgainOnlyAfterSavingWorkedInBetween)
{
    const WindowInfo code { "Code", "main.rs", "/usr/bin/code", 10 };
    const WindowInfo finder { "Finder", "Downloads", "/System/Finder", 11 };
    refuse_saves(true);
    world.set_front(code);
    start();
    ASSERT_TRUE(world.wait_probes(1));
    clock.wait_for_waiters(1);
    EXPECT_TRUE(world.alerts().empty()) << "taking the first window saves nothing";

    world.set_front(finder);
    next_tick();
    ASSERT_EQ(world.alerts(), std::vector<std::string> { "database or disk is full" });

    // Still failing, at a window change and at a checkpoint: no second alert.
    world.set_front(code);
    next_tick();
    // Forty ticks of 3 s keep Code in front for 120 s, so a checkpoint falls due and is refused
    // too.
    for (int i = 0; i < 40; ++i)
        next_tick();
    EXPECT_EQ(world.alerts().size(), 1u);
    EXPECT_TRUE(rows().empty());

    refuse_saves(false);
    world.set_front(finder);
    next_tick();
    // The held ones are Code 0 to 3 s, Finder 3 to 6 s and the Code checkpoint 6 to 126 s. The new
    // one is Code 126 to 129 s, closed by this tick.
    EXPECT_EQ(rows().size(), 4u) << "the three intervals held through the spell, then the new one";
    EXPECT_EQ(world.alerts().size(), 1u);

    refuse_saves(true);
    world.set_front(code);
    next_tick();
    EXPECT_EQ(world.alerts().size(), 2u) << "a new run of failures is told anew";

    sender->request_stop();
    loop.join();
    // The last interval is refused at the stop as well, but it belongs to the same run of failures
    // and is not told again.
    EXPECT_EQ(world.alerts().size(), 2u);
}

TEST_F(TrackingLoopTest, ALastIntervalThatCannotBeSavedAtTheStopIsTold)
{
    world.set_front(WindowInfo { "Finder", "x", "", 1 });
    start();
    ASSERT_TRUE(world.wait_probes(1));
    clock.wait_for_waiters(1);
    // Refused only after the first window was taken, so the save at the stop is the first to fail.
    // No tick follows it, so the alert has to come from the stop itself.
    refuse_saves(true);
    clock.advance(1s);
    sender->request_stop();
    loop.join();
    EXPECT_EQ(world.alerts(), std::vector<std::string> { "database or disk is full" });
}

}
