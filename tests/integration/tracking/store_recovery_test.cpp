// A store that failed recovers by itself: after a spell in which the data
// folder was read-only, the tracking task saves again without a new run, the
// user hears that entries are saved again, and the application connection
// clears again.

#include "app_harness.h"
#include "db/activity_store.h"
#include "db/db_state.h"
#include "notify/save_alert.h"
#include "read_only_folder.h"
#include "tracking/tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
namespace tr = tracking;
using tallomer::testing::ReadOnlySpell;
using tracking::window_tracker::WindowInfo;

namespace {

class StoreRecovery : public testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path()
            / ("tallomer-recovery-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        auto connection = db::init_db(dir);
        ASSERT_TRUE(connection) << connection.error();
        // As in the app, whose own connection stays open for the whole run.
        keeper = std::move(*connection);
        path = (dir / "hourlooms.db").string();
    }
    void TearDown() override
    {
        if (loop.joinable()) {
            sender.reset();
            loop.join();
        }
        spell.reset();
        keeper.reset();
        std::filesystem::remove_all(dir);
    }

    void read_only()
    {
        auto begun = ReadOnlySpell::begin(dir);
        if (!begun)
            GTEST_SKIP() << "this test needs the right to mount: " << begun.error();
        spell.emplace(std::move(*begun));
    }

    tr::TrackingIo io()
    {
        tr::TrackingIo io;
        io.foreground = [this] {
            std::lock_guard lock(mutex);
            ++probes;
            changed.notify_all();
            return front;
        };
        io.read_tab = [](const std::string&) { return std::optional<tracking::browser_tracker::BrowserTab> {}; };
        io.start_access_test = [](const std::string&) {};
        io.emit = [](const host::Json&) {};
        io.new_entry_id = [this] {
            std::lock_guard lock(mutex);
            return "entry-" + std::to_string(++ids);
        };
        io.save_failed = [this](const std::string& reason) {
            std::lock_guard lock(mutex);
            told.push_back("failed: " + reason);
        };
        io.saved_again = [this] {
            std::lock_guard lock(mutex);
            told.push_back("saved again");
        };
        return io;
    }

    // Shows `window` at the next tick and waits until the loop pauses after it.
    void tick_to(const WindowInfo& window)
    {
        // A tick still running would take the move as its own and then wait 3 s past it.
        clock.wait_for_waiters(1);
        int before = 0;
        {
            std::lock_guard lock(mutex);
            front = window;
            before = probes;
        }
        clock.advance(3s);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return probes > before; }));
        lock.unlock();
        clock.wait_for_waiters(1);
    }

    std::size_t stored_rows()
    {
        auto connection = db::open(path);
        EXPECT_TRUE(connection);
        return connection ? db::fetch_unsent(**connection, 1000).value_or(std::vector<db::ActivityEntry> {}).size() : 0;
    }

    std::vector<std::string> told_so_far()
    {
        std::lock_guard lock(mutex);
        return told;
    }

    std::filesystem::path dir;
    std::string path;
    std::unique_ptr<db::Database> keeper;
    std::optional<ReadOnlySpell> spell;
    runtime::ManualClock clock;
    std::optional<runtime::StopSender> sender { std::in_place };
    std::thread loop;

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<WindowInfo> front;
    int probes { 0 };
    int ids { 0 };
    std::vector<std::string> told;
};

TEST_F(StoreRecovery, TrackingStartedDuringAReadOnlySpellSavesOnceTheFolderIsWritableAgain)
{
    const WindowInfo code { "Code", "main.rs", "/usr/bin/code", 10 };
    const WindowInfo files { "Files", "Downloads", "/usr/bin/nautilus", 11 };
    read_only();
    if (IsSkipped())
        return;
    {
        std::lock_guard lock(mutex);
        front = code;
    }
    // The run opens its connection while nothing can be written.
    loop = std::thread([this, signal = sender->signal()] {
        tr::TrackingLoop(clock, path, tr::TrackingRun { "sess", "task", "ws" }, io()).run(signal);
    });
    clock.wait_for_waiters(1);
    clock.advance(10s);
    tick_to(files);
    ASSERT_EQ(told_so_far().size(), 1u);
    EXPECT_EQ(told_so_far()[0], "failed: attempt to write a readonly database");

    ASSERT_TRUE(spell->writable());
    clock.advance(20s);
    tick_to(code);
    EXPECT_EQ(stored_rows(), 1u) << "the interval after the spell is saved";
    EXPECT_EQ(
        told_so_far(), (std::vector<std::string> { "failed: attempt to write a readonly database", "saved again" }));

    sender->request_stop();
    loop.join();
    EXPECT_EQ(stored_rows(), 2u) << "and the last one at the stop";
}

TEST_F(StoreRecovery, AConnectionOpenedDuringTheSpellSavesItsFirstIntervalAfterIt)
{
    read_only();
    if (IsSkipped())
        return;
    {
        std::lock_guard lock(mutex);
        front = WindowInfo { "Code", "main.rs", "/usr/bin/code", 10 };
    }
    loop = std::thread([this, signal = sender->signal()] {
        tr::TrackingLoop(clock, path, tr::TrackingRun { "sess", "task", "ws" }, io()).run(signal);
    });
    clock.wait_for_waiters(1);
    ASSERT_TRUE(spell->writable());
    clock.advance(5s);
    sender->request_stop();
    loop.join();
    EXPECT_EQ(stored_rows(), 1u) << "the interval that ends after the spell is saved at the stop";
    EXPECT_TRUE(told_so_far().empty());
}

TEST_F(StoreRecovery, AnApplicationConnectionOpenedDuringTheSpellClearsOnceItIsOver)
{
    read_only();
    if (IsSkipped())
        return;
    auto opened = db::init_db(dir);
    ASSERT_TRUE(opened) << opened.error();
    db::DbState state(std::move(*opened));
    const std::string file = state.path();
    EXPECT_FALSE(state.clear().has_value());

    ASSERT_TRUE(spell->writable());
    EXPECT_TRUE(state.clear().has_value());
    EXPECT_EQ(state.path(), file);
}

TEST(SavedAgainAlert, TheRunningAppTellsTheUserThatEntriesAreSavedAgain)
{
    tallomer::testing::AppHarness harness(
        tallomer::testing::HarnessOptions { .setup = tallomer::testing::HarnessOptions::Setup::Product });
    harness.start();
    const auto io = tr::io_for(harness.app);
    io.save_failed("attempt to write a readonly database");
    io.saved_again();
    std::vector<std::string> titles;
    for (int i = 0; i < 500 && titles.size() < 2; ++i) {
        std::this_thread::sleep_for(10ms);
        titles.clear();
        for (const auto& sent : harness.notifier->sent())
            titles.push_back(sent.title);
    }
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string> { "Entries are saved again", "Entries cannot be saved" }));
}

}
