/*
 * Exercises the SQLite activity store on real files, from creating it to reading, deleting and
 * clearing rows. The fixture gives each test its own directory; init_db builds the folder and
 * schema there, and db::open then adds further connections to the same file, as the tracking and
 * upload sides need. Entries come from one helper with fixed times, so whole rows can be compared
 * after a round trip. Other tests damage rows or files with raw SQL, hold locks from a second
 * connection, or run a writer beside a fetch and delete loop, and check that the store waits,
 * skips or reports as required.
 */
#include "db/activity_store.h"
#include "db/db_state.h"
#include "db/entry_id.h"
#include "eventually.h"
#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A fresh directory per test, removed afterwards.
class ActivityStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so it needs a writable buffer of
        // its own. The data directory below it is deliberately not created: init_db has to make
        // both of its levels.
        std::string pattern = (fs::temp_directory_path() / "tallomer-db-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        data_dir = m_root / "data" / "com.wrenfold.tallomer";
    }
    // Runs after the test body has ended, so connections held in local variables are closed before
    // their files are removed.
    void TearDown() override { fs::remove_all(m_root); }

    fs::path db_file() const { return data_dir / "hourlooms.db"; }

    // Opens the store through init_db, which also creates the folder and schema. On failure it
    // records the error and returns null, so callers assert on the pointer before using it.
    std::unique_ptr<db::Database> init()
    {
        auto connection = db::init_db(data_dir);
        EXPECT_TRUE(connection.has_value()) << connection.error();
        return connection ? std::move(*connection) : nullptr;
    }

    // Opens a further connection by path alone. The tests call it after init, when the file and
    // its table exist.
    std::unique_ptr<db::Database> connect()
    {
        auto connection = db::open(db_file());
        EXPECT_TRUE(connection.has_value()) << connection.error();
        return connection ? std::move(*connection) : nullptr;
    }

    fs::path m_root;
    fs::path data_dir;
};

// A fixed whole second, so that any fraction in a test's time text comes from the offset the test
// added.
const runtime::WallTime T0 { seconds { 1'765'000'000 } };

// Builds an unsent entry with a new identifier at every call. The end lies 30 s after the start to
// agree with the duration, and created_at repeats the start text, so a test changes just the
// fields it is about.
db::ActivityEntry entry_at(runtime::WallTime start, std::string app = "Code")
{
    const auto start_text = runtime::to_rfc3339(start);
    return db::ActivityEntry {
        .id = db::new_entry_id(),
        .session_id = "sess-1",
        .task_id = "task-1",
        .app_name = std::move(app),
        .window_title = "main.cpp — tallomer",
        .started_at = start_text,
        .ended_at = runtime::to_rfc3339(start + 30s),
        .duration = 30,
        .is_productive = true,
        .is_idle = false,
        .metadata_json = R"({"exe_path":"/usr/bin/code","workspace_id":"ws-1"})",
        .is_synced = false,
        .created_at = start_text,
    };
}

// Runs SQL that only a test would run: setting up damaged or legacy files.
void exec(db::Database& connection, const std::string& sql)
{
    auto done = connection.execute_batch(sql);
    ASSERT_TRUE(done.has_value()) << done.error() << "\n" << sql;
}

// Collects the first column of every row as text. A value that cannot be read as text becomes a
// visible placeholder, so it upsets the comparison instead of vanishing; a failed step is reported
// and ends the loop.
std::vector<std::string> column_texts(db::Database& connection, std::string_view sql)
{
    std::vector<std::string> texts;
    auto statement = connection.prepare(sql);
    EXPECT_TRUE(statement.has_value()) << statement.error();
    if (!statement)
        return texts;
    while (true) {
        auto row = statement->step();
        EXPECT_TRUE(row.has_value()) << row.error();
        if (!row || !*row)
            break;
        texts.push_back(statement->column_text(0).value_or("<not text>"));
    }
    return texts;
}

// Returns -1 when the count cannot be read, a value no real count can equal, so a failure is not
// mistaken for an empty table.
std::int64_t count_rows(db::Database& connection)
{
    auto statement = connection.prepare("SELECT count(*) FROM activity_entries");
    EXPECT_TRUE(statement && statement->step().value_or(false));
    return statement ? statement->column_int64(0).value_or(-1) : -1;
}

TEST_F(ActivityStore, InitCreatesTheMissingDirectoryAndTheSchema)
{
    ASSERT_FALSE(fs::exists(data_dir));
    auto connection = init();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(fs::is_directory(data_dir));
    EXPECT_TRUE(fs::is_regular_file(db_file()));

    // SQLite keeps the text of the CREATE statement, including its line breaks and indentation.
    // Reformatting the statement in the store therefore fails this test even if the columns stay
    // the same.
    EXPECT_EQ(column_texts(*connection, "SELECT sql FROM sqlite_master WHERE name = 'activity_entries'"),
        std::vector<std::string> { "CREATE TABLE activity_entries (\n"
                                   "            id TEXT PRIMARY KEY,\n"
                                   "            session_id TEXT NOT NULL,\n"
                                   "            task_id TEXT NOT NULL,\n"
                                   "            app_name TEXT NOT NULL,\n"
                                   "            window_title TEXT NOT NULL DEFAULT '',\n"
                                   "            started_at TEXT NOT NULL,\n"
                                   "            ended_at TEXT,\n"
                                   "            duration INTEGER NOT NULL DEFAULT 0,\n"
                                   "            is_productive INTEGER NOT NULL DEFAULT 1,\n"
                                   "            is_idle INTEGER NOT NULL DEFAULT 0,\n"
                                   "            metadata_json TEXT,\n"
                                   "            is_synced INTEGER NOT NULL DEFAULT 0,\n"
                                   "            created_at TEXT NOT NULL\n"
                                   "        )" });
    // The index is partial: it holds just the rows still to be sent, and a query can use it only
    // if its condition implies is_synced = 0.
    EXPECT_EQ(column_texts(*connection, "SELECT sql FROM sqlite_master WHERE name = 'idx_unsynced'"),
        std::vector<std::string> { "CREATE INDEX idx_unsynced ON activity_entries(is_synced) WHERE is_synced = 0" });
    EXPECT_EQ(column_texts(*connection, "PRAGMA journal_mode"), std::vector<std::string> { "wal" });
    EXPECT_EQ(count_rows(*connection), 0);
}

TEST_F(ActivityStore, EveryConnectionWaitsFiveSecondsForABusyFile)
{
    auto app = init();
    auto other = connect();
    ASSERT_TRUE(app && other);
    // The busy timeout belongs to the connection and is not saved in the file, so both ways of
    // opening the store have to set it.
    for (db::Database* connection : { app.get(), other.get() }) {
        auto statement = connection->prepare("PRAGMA busy_timeout");
        ASSERT_TRUE(statement && statement->step().value_or(false));
        EXPECT_EQ(statement->column_int64(0).value_or(-1), 5000);
    }
}

TEST_F(ActivityStore, EveryConnectionSyncsTheWalOnlyAtCheckpoints)
{
    auto app = init();
    auto other = connect();
    ASSERT_TRUE(app && other);
    // WAL mode is recorded in the file and carries over to later connections, but the synchronous
    // setting is not, so it is checked on both.
    for (db::Database* connection : { app.get(), other.get() }) {
        auto mode = connection->prepare("PRAGMA journal_mode");
        ASSERT_TRUE(mode && mode->step().value_or(false));
        EXPECT_EQ(mode->column_text(0).value_or(""), "wal");
        auto synchronous = connection->prepare("PRAGMA synchronous");
        ASSERT_TRUE(synchronous && synchronous->step().value_or(false));
        EXPECT_EQ(synchronous->column_int64(0).value_or(-1), 1) << "NORMAL";
    }
}

// Whether the thread `tid` of this process is asleep in a sleep call, as
// SQLite's busy handler is between its attempts.
bool sleeping(pid_t tid)
{
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    // The first field is the number of the system call the thread is blocked in. For a running
    // thread the file holds a word instead, so the extraction fails and leaves 0; if the file
    // cannot be opened, -1 stays. Neither matches a sleep call.
    file >> number;
    return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

// One way of finding the file locked. The name becomes part of the test's name, so it may hold
// only letters, digits and underscores; prepare is a plain function pointer, so its lambda cannot
// capture anything.
struct LockedStore {
    const char* name;
    // Sets up the file before the lock is taken; `directory` is the data folder.
    void (*prepare)(const fs::path& directory);
    // Taken by another connection and held while the store opens.
    const char* lock_sql;
};

class StoreOpenWhileLocked : public ActivityStore, public ::testing::WithParamInterface<LockedStore> { };

// Another process reading the store, or checkpointing it, holds a lock for a
// moment; a launch that meets it waits its turn instead of failing.
TEST_P(StoreOpenWhileLocked, WaitsForTheLockAndOpens)
{
    const auto& c = GetParam();
    fs::create_directories(data_dir);
    // The connections that prepare opens are closed by the time it returns, so the holder's lock
    // is the only one the store meets.
    c.prepare(data_dir);
    auto holder = db::Database::open(db_file());
    ASSERT_TRUE(holder) << holder.error();
    exec(**holder, c.lock_sql);

    // The kernel's thread number, published by the thread itself because /proc is indexed by it
    // and std::thread does not offer it. Zero means the thread has not got that far.
    std::atomic<pid_t> opener_tid { 0 };
    std::atomic<bool> finished { false };
    // Not atomic, although the opener writes it: this thread reads it only after join, which
    // orders the two accesses.
    db::Result<std::unique_ptr<db::Database>> opened = std::unexpected("not run");
    std::thread opener([&] {
        opener_tid = static_cast<pid_t>(::syscall(SYS_gettid));
        opened = db::init_db(data_dir);
        finished = true;
    });
    // Either the open has given up already, or it is waiting for the lock.
    const bool waiting_or_done = tallomer::testing::eventually(
        [&] { return finished.load() || (opener_tid.load() != 0 && sleeping(opener_tid.load())); });
    // Closing the holder ends its transaction and frees the lock. It happens only after the opener
    // has been seen waiting or done, otherwise the lock might be gone before the open ever met it.
    // The join comes before the assertions, because leaving the test with a joinable thread would
    // terminate the program.
    holder->reset();
    opener.join();
    ASSERT_TRUE(waiting_or_done);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(column_texts(**opened, "PRAGMA journal_mode"), std::vector<std::string> { "wal" });
    EXPECT_EQ(count_rows(**opened), 0);
}

// The first case needs the change to WAL, which cannot happen while another connection is reading;
// the second meets a WAL file locked outright. Both lock texts include a SELECT: a plain BEGIN
// takes no lock until something is read.
INSTANTIATE_TEST_SUITE_P(Table, StoreOpenWhileLocked,
    ::testing::Values(LockedStore { "file_from_before_wal_being_read",
                          [](const fs::path& directory) {
                              // This file has a table but no activity_entries, so the open must
                              // both switch the journal mode and create the schema, and the count
                              // of 0 afterwards proves the latter.
                              auto plain = db::Database::open(directory / "hourlooms.db");
                              ASSERT_TRUE(plain);
                              exec(**plain, "CREATE TABLE kept (x INTEGER); INSERT INTO kept VALUES (1);");
                          },
                          "BEGIN; SELECT count(*) FROM kept;" },
        LockedStore { "wal_file_held_exclusively",
            [](const fs::path& directory) { ASSERT_TRUE(db::init_db(directory)); },
            "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM activity_entries;" }),
    [](const ::testing::TestParamInfo<LockedStore>& info) { return info.param.name; });

TEST_F(ActivityStore, InitAgainKeepsEveryRow)
{
    // Filled inside the block below, whose end closes the first connection, so the second init
    // opens an existing file from scratch.
    std::vector<db::ActivityEntry> written;
    {
        auto connection = init();
        ASSERT_TRUE(connection);
        for (int i = 0; i < 3; ++i) {
            written.push_back(entry_at(T0 + seconds { i }));
            ASSERT_TRUE(db::insert_entry(*connection, written.back()).has_value());
        }
    }
    auto connection = init();
    ASSERT_TRUE(connection);
    // If the fetch fails, value_or yields an empty list, which cannot equal the three rows
    // written.
    EXPECT_EQ(db::fetch_unsent(*connection).value_or(std::vector<db::ActivityEntry> {}), written);
}

TEST_F(ActivityStore, InitDropsTheOldWorkSessionsTableAndKeepsEntries)
{
    const auto kept = entry_at(T0);
    {
        auto connection = init();
        ASSERT_TRUE(connection);
        ASSERT_TRUE(db::insert_entry(*connection, kept).has_value());
        // The table is made by hand to stand for a file that still has it. It holds a row, so the
        // drop is tested on a table with content.
        exec(*connection,
            "CREATE TABLE work_sessions (id TEXT PRIMARY KEY, started_at TEXT);"
            "INSERT INTO work_sessions VALUES ('w1', '2024-01-01T00:00:00+00:00');");
    }
    auto connection = init();
    ASSERT_TRUE(connection);
    EXPECT_TRUE(column_texts(*connection, "SELECT name FROM sqlite_master WHERE name = 'work_sessions'").empty());
    EXPECT_EQ(db::fetch_unsent(*connection).value_or(std::vector<db::ActivityEntry> {}),
        std::vector<db::ActivityEntry> { kept });
}

TEST_F(ActivityStore, EntriesRoundTripFieldForField)
{
    auto connection = init();
    ASSERT_TRUE(connection);
    // The two entries cover opposite ends: one has a fractional start, non-ASCII text and both
    // kinds of quotes, the other leaves out everything optional.
    auto full = entry_at(T0 + 1500us);
    full.window_title = "Ünïcödé 🚀 'quoted' \"title\"";
    full.metadata_json = R"({"documents":["a.txt"],"exe_path":"/x","page_title":"p","url":"https://e.test/?q=1"})";
    auto sparse = entry_at(T0 + 2s, "Terminal");
    // The title is empty text while the end and metadata are absent. Empty text and NULL have to
    // come back as different things.
    sparse.window_title = "";
    sparse.ended_at.reset();
    sparse.metadata_json.reset();
    sparse.is_productive = false;
    sparse.is_idle = true;
    sparse.duration = 0;

    for (const auto& entry : { full, sparse }) {
        auto changed = db::insert_entry(*connection, entry);
        ASSERT_TRUE(changed.has_value()) << changed.error();
        EXPECT_EQ(*changed, 1);
    }
    EXPECT_EQ(db::fetch_unsent(*connection).value_or(std::vector<db::ActivityEntry> {}),
        (std::vector<db::ActivityEntry> { full, sparse }));
}

TEST_F(ActivityStore, InsertWithAnExistingIdReplacesTheWholeRow)
{
    auto connection = init();
    ASSERT_TRUE(connection);
    const auto first = entry_at(T0);
    auto second = entry_at(T0 + 10s, "Firefox");
    second.id = first.id;
    second.session_id = "sess-2";
    // Clearing fields that the first entry had set shows that the row is replaced and not merged:
    // a leftover end time or metadata would break the comparison.
    second.ended_at.reset();
    second.metadata_json.reset();
    second.is_productive = false;

    ASSERT_TRUE(db::insert_entry(*connection, first).has_value());
    auto changed = db::insert_entry(*connection, second);
    ASSERT_TRUE(changed.has_value()) << changed.error();
    // Replacing a row counts as one change; SQLite does not add the row that the replacement
    // removed.
    EXPECT_EQ(*changed, 1);
    EXPECT_EQ(db::fetch_unsent(*connection).value_or(std::vector<db::ActivityEntry> {}),
        std::vector<db::ActivityEntry> { second });
}

TEST_F(ActivityStore, FetchReturnsThe200EarliestUnsentRowsInOrder)
{
    auto connection = init();
    ASSERT_TRUE(connection);
    // Starts with fractions of every length, so the order rests on the texts
    // sorting like the instants they encode.
    const milliseconds steps[] = { 0ms, 1ms, 500ms, 1000ms, 1250ms };
    std::vector<db::ActivityEntry> entries;
    for (int i = 0; i < 250; ++i) {
        // Five starts share each block of two seconds, and every seventh gets 3 µs more. For i = 7
        // the block gives 7 / 5 * 2 = 2 s, the step 500 ms and the extra 3 µs, so the start is T0
        // + 2.500003 s. The largest step is 1.25 s, so blocks never overlap and the starts rise
        // strictly, leaving one correct order.
        const auto start = T0 + seconds { i / 5 * 2 } + steps[i % 5] + (i % 7 == 0 ? 3us : 0us);
        entries.push_back(entry_at(start));
    }
    auto shuffled = entries;
    // Inserting in a shuffled order keeps the row numbers from matching the times, so a fetch that
    // merely returned insertion order would fail. The fixed seed repeats the same shuffle.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937 { 7 });
    for (const auto& entry : shuffled)
        ASSERT_TRUE(db::insert_entry(*connection, entry).has_value());
    // A row marked sent is never fetched, however early it starts.
    auto sent = entry_at(T0 - 1h);
    sent.is_synced = true;
    ASSERT_TRUE(db::insert_entry(*connection, sent).has_value());

    auto fetched = db::fetch_unsent(*connection);
    ASSERT_TRUE(fetched.has_value()) << fetched.error();
    // Of the 250 unsent rows the fetch returns the first 200 by start and leaves 50 for a later
    // call.
    EXPECT_EQ(*fetched, std::vector<db::ActivityEntry>(entries.begin(), entries.begin() + 200));
}

TEST_F(ActivityStore, AnUnreadableRowIsSetApartAndTheOthersAreFetched)
{
    // Each statement spoils one column of row B. SQLite allows this because a column's type is a
    // preference: an INTEGER column keeps 'twelve' as text and 1.5 as a real, and a TEXT primary
    // key may be NULL. The value 4294967296 is 2^32, which would become 0 if cut to 32 bits, so it
    // has to be rejected before any narrowing.
    const struct {
        const char* damage;
        const char* why;
    } cases[] = {
        { "UPDATE activity_entries SET is_productive = 4294967296 WHERE app_name = 'B'", "flag beyond 32 bits" },
        { "UPDATE activity_entries SET is_idle = -2147483649 WHERE app_name = 'B'", "flag below 32 bits" },
        { "UPDATE activity_entries SET is_idle = 0.5 WHERE app_name = 'B'", "flag stored as real" },
        { "UPDATE activity_entries SET duration = 'twelve' WHERE app_name = 'B'", "duration as text" },
        { "UPDATE activity_entries SET duration = 1.5 WHERE app_name = 'B'", "duration as real" },
        { "UPDATE activity_entries SET id = NULL WHERE app_name = 'B'", "null id" },
        { "UPDATE activity_entries SET started_at = x'41' WHERE app_name = 'B'", "start as blob" },
        { "UPDATE activity_entries SET ended_at = x'00' WHERE app_name = 'B'", "end as blob" },
        { "UPDATE activity_entries SET window_title = CAST(x'ff' AS TEXT) WHERE app_name = 'B'", "invalid UTF-8" },
        { "UPDATE activity_entries SET metadata_json = CAST(x'c0af' AS TEXT) WHERE app_name = 'B'", "overlong UTF-8" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Starts every case from a new file; the previous case's connection was closed when its
        // iteration ended.
        fs::remove_all(data_dir);
        auto connection = init();
        ASSERT_TRUE(connection);
        std::vector<db::ActivityEntry> readable;
        for (const auto* app : { "A", "B", "C" }) {
            // The letter codes serve as offsets, 65, 66 and 67 seconds, so the damaged row lies
            // between two readable ones and a fetch that stopped at it would lose C.
            const auto entry = entry_at(T0 + seconds { app[0] }, app);
            ASSERT_TRUE(db::insert_entry(*connection, entry).has_value());
            if (app[0] != 'B')
                readable.push_back(entry);
        }
        // Read before the damage, and found by app_name, which none of the cases touch. The row
        // number is what still identifies the row once its id is NULL.
        const auto damaged_rowid = column_texts(*connection,
            "SELECT CAST(rowid AS TEXT) FROM activity_entries "
            "WHERE app_name = 'B'");
        ASSERT_EQ(damaged_rowid.size(), 1u);
        exec(*connection, c.damage);

        auto fetched = db::fetch_unsent_rows(*connection);
        ASSERT_TRUE(fetched.has_value()) << fetched.error();
        EXPECT_EQ(fetched->entries, readable);
        ASSERT_EQ(fetched->unreadable.size(), 1u);
        EXPECT_EQ(std::to_string(fetched->unreadable[0].rowid), damaged_rowid[0]);
        EXPECT_FALSE(fetched->unreadable[0].error.empty());
        // The simpler fetch returns the same readable rows and says nothing of the damaged one; a
        // caller who wants to remove it needs fetch_unsent_rows.
        EXPECT_EQ(db::fetch_unsent(*connection).value_or(std::vector<db::ActivityEntry> {}), readable);

        // Deleting by row number works even where the id is unusable. Two of the three rows
        // remain, and the next fetch finds none unreadable.
        const std::int64_t rowids[] = { fetched->unreadable[0].rowid };
        EXPECT_EQ(db::delete_rowids(*connection, rowids).value_or(-1), 1);
        EXPECT_EQ(count_rows(*connection), 2);
        EXPECT_TRUE(db::fetch_unsent_rows(*connection).value_or(db::UnsentRows {}).unreadable.empty());
    }
}

// A bad row is reported within a successful result, but a missing table is a failure of the whole
// fetch. Returning an empty list here would look as if there were nothing to send.
TEST_F(ActivityStore, AFetchStillFailsWhenTheStoreDoes)
{
    auto connection = init();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(db::insert_entry(*connection, entry_at(T0)).has_value());
    exec(*connection, "DROP TABLE activity_entries");
    EXPECT_FALSE(db::fetch_unsent_rows(*connection).has_value());
    EXPECT_FALSE(db::fetch_unsent(*connection).has_value());
}

TEST_F(ActivityStore, FlagsAcceptEveryNonZero32BitValueAsTrue)
{
    auto connection = init();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(db::insert_entry(*connection, entry_at(T0)).has_value());
    // The two limits of a signed 32-bit integer, both still accepted. The damage cases above cover
    // values past them: -2147483649 is one below the lower limit.
    exec(*connection, "UPDATE activity_entries SET is_productive = 2147483647, is_idle = -2147483648");
    auto fetched = db::fetch_unsent(*connection);
    ASSERT_TRUE(fetched.has_value()) << fetched.error();
    ASSERT_EQ(fetched->size(), 1u);
    EXPECT_TRUE(fetched->front().is_productive);
    EXPECT_TRUE(fetched->front().is_idle);
}

TEST_F(ActivityStore, DeleteRemovesExactlyTheGivenIds)
{
    auto connection = init();
    ASSERT_TRUE(connection);
    std::vector<db::ActivityEntry> entries;
    for (int i = 0; i < 5; ++i) {
        entries.push_back(entry_at(T0 + seconds { i }));
        ASSERT_TRUE(db::insert_entry(*connection, entries.back()).has_value());
    }

    // An empty list is a valid request that deletes nothing, not an error and not a wish to delete
    // everything.
    EXPECT_EQ(db::delete_entries(*connection, {}).value_or(-1), 0);
    // The identifiers are out of order and one is unknown. The unknown one is passed over without
    // an error, so four identifiers give a count of 3, and entries 2 and 4 remain.
    const std::vector<std::string> ids { entries[3].id, entries[0].id, "not-there", entries[1].id };
    auto deleted = db::delete_entries(*connection, ids);
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    EXPECT_EQ(*deleted, 3);
    EXPECT_EQ(db::fetch_unsent(*connection).value_or(std::vector<db::ActivityEntry> {}),
        (std::vector<db::ActivityEntry> { entries[2], entries[4] }));
}

TEST_F(ActivityStore, ClearRemovesEveryRowSentOrNot)
{
    auto app = init();
    ASSERT_TRUE(app);
    // The rows are written and counted through a second connection, because the first is moved
    // into the state below and app is null from then on.
    auto tracking = connect();
    ASSERT_TRUE(tracking);
    auto sent = entry_at(T0);
    sent.is_synced = true;
    for (const auto& entry : { sent, entry_at(T0 + 1s), entry_at(T0 + 2s) })
        ASSERT_TRUE(db::insert_entry(*tracking, entry).has_value());

    const db::DbState state { std::move(app) };
    auto cleared = state.clear();
    ASSERT_TRUE(cleared.has_value()) << cleared.error();
    EXPECT_EQ(count_rows(*tracking), 0);
    // The store stays usable afterwards.
    ASSERT_TRUE(db::insert_entry(*tracking, entry_at(T0 + 3s)).has_value());
    EXPECT_EQ(count_rows(*tracking), 1);
}

TEST_F(ActivityStore, StateTellsThePathOtherConnectionsOpen)
{
    auto app = init();
    ASSERT_TRUE(app);
    const db::DbState state { std::move(app) };
    const auto path = state.path();
    // The state's path is compared with the canonical one, since the temporary directory may
    // itself be reached through a symbolic link.
    EXPECT_EQ(fs::path { path }, fs::canonical(db_file()));

    auto tracking = db::open(path);
    ASSERT_TRUE(tracking.has_value()) << tracking.error();
    EXPECT_TRUE(db::insert_entry(**tracking, entry_at(T0)).has_value());
}

TEST_F(ActivityStore, OtherConnectionsSeeWritesThroughTheWal)
{
    auto app = init();
    auto tracking = connect();
    auto fetch = connect();
    ASSERT_TRUE(app && tracking && fetch);

    ASSERT_TRUE(db::insert_entry(*tracking, entry_at(T0)).has_value());
    // A reader in the middle of its own read does not hold the writer up.
    auto reading = fetch->prepare("SELECT id FROM activity_entries");
    ASSERT_TRUE(reading.has_value());
    // Having stepped to one row without finishing, the statement keeps its read transaction open
    // while the write below commits.
    ASSERT_TRUE(reading->step().value_or(false));
    // (Without WAL the commit would wait for the reader and fail after the busy timeout.)
    ASSERT_TRUE(db::insert_entry(*tracking, entry_at(T0 + 1s)).has_value());
    // Replacing the statement ends the unfinished read. Until then this connection would keep
    // seeing the snapshot from before the second insert, and the fetch below would find one row
    // instead of two.
    reading = fetch->prepare("SELECT 1");

    // The -wal file is there while connections are open; SQLite normally removes it when the last
    // one closes.
    EXPECT_TRUE(fs::exists(data_dir / "hourlooms.db-wal"));
    EXPECT_EQ(db::fetch_unsent(*fetch).value_or(std::vector<db::ActivityEntry> {}).size(), 2u);
    EXPECT_EQ(count_rows(*app), 2);
    EXPECT_EQ(column_texts(*fetch, "PRAGMA journal_mode"), std::vector<std::string> { "wal" });
}

// The tracking task inserts while the upload loop fetches and deletes on its own
// connections; the busy timeout and WAL must keep every statement succeeding.
TEST_F(ActivityStore, AWriterAndAFetchDeleteLoopRunSideBySide)
{
    // The connection is closed again at once; this call is made for the file and schema that the
    // later opens rely on.
    ASSERT_TRUE(init());
    constexpr int total = 400;
    std::atomic<bool> writer_done { false };
    std::atomic<int> write_failures { 0 };

    std::thread writer([&] {
        auto connection = db::open(db_file());
        if (!connection) {
            // When the open fails, every insert counts as failed. The done flag must still be set
            // here, or the loop below would never see the writer finish.
            write_failures = total;
            writer_done = true;
            return;
        }
        for (int i = 0; i < total; ++i)
            if (!db::insert_entry(**connection, entry_at(T0 + milliseconds { i })))
                ++write_failures;
        writer_done = true;
    });

    int deleted = 0;
    std::vector<std::string> failures;
    while (true) {
        // Read before the fetch on purpose. If it were read after an empty fetch, the writer could
        // have added its last rows and finished in between, and the loop would stop with those
        // rows left behind.
        const bool finished = writer_done;
        // Puts an end to the loop when errors persist, since the failure branches use continue and
        // would otherwise repeat forever.
        if (failures.size() > 20)
            break;
        auto fetch = db::open(db_file());
        if (!fetch) {
            failures.push_back("open: " + fetch.error());
            continue;
        }
        auto batch = db::fetch_unsent(**fetch);
        if (!batch) {
            failures.push_back("fetch: " + batch.error());
            continue;
        }
        if (batch->empty() && finished)
            break;
        std::vector<std::string> ids;
        for (const auto& entry : *batch)
            ids.push_back(entry.id);
        // The delete has its own connection while the fetch connection is still open, so two
        // connections besides the writer's are on the file.
        auto remove = db::open(db_file());
        if (!remove) {
            failures.push_back("open: " + remove.error());
            continue;
        }
        auto gone = db::delete_entries(**remove, ids);
        if (!gone)
            failures.push_back("delete: " + gone.error());
        else
            deleted += *gone;
    }
    // Joined before any check, so that the failure count is final when it is read.
    writer.join();
    EXPECT_EQ(write_failures, 0);
    // The streamed message is evaluated only if the check fails, so front is never called on an
    // empty list.
    EXPECT_TRUE(failures.empty()) << failures.front();
    // Equality shows that every inserted row was fetched and deleted exactly once. As a fetch
    // returns at most 200 rows, the 400 take at least two rounds.
    EXPECT_EQ(deleted, total);
}

TEST_F(ActivityStore, InitReportsTheSqliteErrorWhenTheDirectoryCannotBeMade)
{
    // A file where a directory should be: no one, not even root, can create below it.
    fs::create_directories(data_dir.parent_path());
    std::ofstream { data_dir } << "not a directory";

    auto connection = db::init_db(data_dir / "nested");
    ASSERT_FALSE(connection.has_value());
    // The error is SQLite's own text from trying to open the file, not a message about the
    // directory.
    EXPECT_EQ(connection.error(), "unable to open database file");
}

TEST_F(ActivityStore, OpenRefusesANameSqliteCannotTake)
{
    ASSERT_TRUE(init());
    // The text before the NUL is the path of a store that exists. A C interface stops reading at
    // the NUL, so without the check the open would succeed on that file under a name nobody asked
    // for.
    const std::string with_nul = db_file().string() + std::string(1, '\0') + "x";
    auto connection = db::open(with_nul);
    ASSERT_FALSE(connection.has_value());
    EXPECT_NE(connection.error().find("NUL"), std::string::npos) << connection.error();
}

TEST_F(ActivityStore, InitFailsOnAFileThatIsNotADatabase)
{
    fs::create_directories(data_dir);
    // The file must have content, because SQLite takes a file of zero length for a new, empty
    // database. 4096 bytes of text cover the whole header, which is then found not to be one.
    std::ofstream { db_file(), std::ios::binary } << std::string(4096, 'x');
    auto connection = db::init_db(data_dir);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error(), "file is not a database");
}

}
