// A store that failed recovers by itself: after a spell in which the data
// folder was read-only or its disk full, the tracking task saves again without
// a new run, saves the intervals it held through the spell, the user hears
// that entries are saved again, and the application connection clears again.

#include "app_harness.h"
#include "db/activity_store.h"
#include "db/db_state.h"
#include "notify/save_alert.h"
#include "read_only_folder.h"
#include "small_disk.h"
#include "tracking/tracker.h"
#include "wal_remnants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
namespace tr = tracking;
using tallomer::testing::ReadOnlySpell;
using tallomer::testing::SmallDisk;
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
        disk.reset();
        std::filesystem::remove_all(dir);
    }

    // Moves the store onto a disk of its own, small enough to fill.
    void on_small_disk()
    {
        keeper.reset();
        std::filesystem::remove_all(dir);
        auto mounted = SmallDisk::mount(dir, 4 << 20);
        if (!mounted)
            GTEST_SKIP() << "this test needs the right to mount: " << mounted.error();
        disk.emplace(std::move(*mounted));
        auto connection = db::init_db(dir);
        ASSERT_TRUE(connection) << connection.error();
        keeper = std::move(*connection);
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

    std::vector<db::ActivityEntry> rows()
    {
        auto connection = db::open(path);
        EXPECT_TRUE(connection);
        return connection ? db::fetch_unsent(**connection, 1000).value_or(std::vector<db::ActivityEntry> {})
                          : std::vector<db::ActivityEntry> {};
    }

    std::size_t stored_rows() { return rows().size(); }

    std::vector<std::string> told_so_far()
    {
        std::lock_guard lock(mutex);
        return told;
    }

    // A tracking run that starts during the read-only spell: the first
    // interval fails to save, the next after the spell saves it too.
    void track_through_the_spell()
    {
        const WindowInfo code { "Code", "main.rs", "/usr/bin/code", 10 };
        const WindowInfo files { "Files", "Downloads", "/usr/bin/nautilus", 11 };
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
        ASSERT_EQ(told_so_far(), (std::vector<std::string> { "failed: attempt to write a readonly database" }));

        ASSERT_TRUE(spell->writable());
        clock.advance(20s);
        tick_to(code);
        EXPECT_EQ(stored_rows(), 2u) << "the interval held through the spell, then the one after it";
        EXPECT_EQ(told_so_far(),
            (std::vector<std::string> { "failed: attempt to write a readonly database", "saved again" }));

        sender->request_stop();
        loop.join();
        EXPECT_EQ(stored_rows(), 3u) << "and the last one at the stop";
    }

    std::filesystem::path dir;
    std::string path;
    std::unique_ptr<db::Database> keeper;
    std::optional<ReadOnlySpell> spell;
    std::optional<SmallDisk> disk;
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
    read_only();
    if (IsSkipped())
        return;
    track_through_the_spell();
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

// The app launched while its data folder is read-only: its own connection,
// kept for the whole run, is opened read-only then, and must not keep the
// tracking task from saving once the folder is writable again.
TEST_F(StoreRecovery, AnAppStartedDuringAReadOnlySpellSavesOnceItIsOver)
{
    // An earlier run that ended without closing its store left the files that
    // let a read-only folder's store open at all.
    keeper.reset();
    const auto left = tallomer::testing::leave_wal_remnants(path);
    ASSERT_TRUE(left) << left.error();
    read_only();
    if (IsSkipped())
        return;
    auto opened = db::init_db(dir);
    ASSERT_TRUE(opened) << opened.error();
    db::DbState app_state(std::move(*opened));

    track_through_the_spell();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(app_state.clear().has_value()) << "the app's own connection writes again too";
    EXPECT_EQ(stored_rows(), 0u);
}

// How the store stops taking writes for a spell, and how it takes them again.
struct Spell {
    const char* name;
    bool full_disk;
};

class HeldThroughASpell : public StoreRecovery, public testing::WithParamInterface<Spell> {
protected:
    void begin_spell()
    {
        if (GetParam().full_disk) {
            ASSERT_TRUE(disk->fill());
        } else {
            read_only();
        }
    }
    void end_spell()
    {
        if (GetParam().full_disk)
            ASSERT_TRUE(disk->free());
        else
            ASSERT_TRUE(spell->writable());
    }
};

// Window changes and a checkpoint during the spell: every interval is held and
// saved once the store takes writes again, so the rows cover the whole run
// without a gap, and the user hears once of each. (A folder made read-only
// stops only files opened after it, so the run starts inside the spell.)
TEST_P(HeldThroughASpell, CostsNoTrackedTime)
{
    if (GetParam().full_disk)
        on_small_disk();
    if (IsSkipped() || HasFatalFailure())
        return;
    begin_spell();
    if (IsSkipped() || HasFatalFailure())
        return;
    const WindowInfo code { "Code", "main.rs", "/usr/bin/code", 10 };
    const WindowInfo files { "Files", "Downloads", "/usr/bin/nautilus", 11 };
    {
        std::lock_guard lock(mutex);
        front = code;
    }
    const auto started = clock.now();
    loop = std::thread([this, signal = sender->signal()] {
        tr::TrackingLoop(clock, path, tr::TrackingRun { "sess", "task", "ws" }, io()).run(signal);
    });
    clock.wait_for_waiters(1);
    tick_to(files);
    tick_to(code);
    clock.advance(30s);
    tick_to(files);
    // Past 120 s of one window: a checkpoint, also refused.
    clock.advance(130s);
    tick_to(files);
    EXPECT_EQ(stored_rows(), 0u) << "nothing could be saved during the spell";
    ASSERT_EQ(told_so_far().size(), 1u);
    EXPECT_TRUE(told_so_far()[0].starts_with("failed: ")) << told_so_far()[0];

    end_spell();
    tick_to(files);
    EXPECT_EQ(stored_rows(), 4u) << "the four intervals held through the spell";
    EXPECT_EQ(told_so_far().size(), 2u);
    EXPECT_EQ(told_so_far().back(), "saved again");

    clock.advance(2s);
    sender->request_stop();
    loop.join();
    const auto saved = rows();
    ASSERT_EQ(saved.size(), 5u);
    std::int64_t covered = 0;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        covered += saved[i].duration;
        if (i > 0)
            EXPECT_EQ(saved[i].started_at, saved[i - 1].ended_at) << "row " << i << " joins the one before";
    }
    EXPECT_EQ(saved.front().started_at, runtime::to_rfc3339(started));
    EXPECT_EQ(saved.back().ended_at, runtime::to_rfc3339(clock.now()));
    EXPECT_EQ(covered, std::chrono::duration_cast<std::chrono::seconds>(clock.now() - started).count());
    EXPECT_EQ(told_so_far().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Spells, HeldThroughASpell,
    testing::Values(Spell { "full_disk", true }, Spell { "read_only_folder", false }),
    [](const testing::TestParamInfo<Spell>& info) { return info.param.name; });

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
