#pragma once
// The local store of activity entries: one SQLite file in WAL mode, rows written
// once by the tracking task, read and deleted by the upload loop.
//
// Each connection belongs to one holder: the application connection lives in
// DbState; the tracking task, and each fetch and each delete of the upload loop,
// open their own with db::open on DbState::path().

#include "db/activity_entry.h"
#include "db/database.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace db {

inline constexpr std::string_view DATABASE_FILE_NAME = "hourlooms.db";
inline constexpr std::chrono::milliseconds BUSY_TIMEOUT { 5000 };
// Rows handed to one upload pass.
inline constexpr std::int64_t UNSENT_BATCH_LIMIT = 200;

// Creates `data_dir` when missing, opens "hourlooms.db" in it with the busy
// timeout set first, switches the file to WAL and makes sure of the schema (dropping the old
// `work_sessions` table). Returns the application connection, or the SQLite error.
Result<std::unique_ptr<Database>> init_db(const std::filesystem::path& data_dir);

// Another connection to an initialised file (tracking, fetch, delete), with
// the busy timeout set before its first statement.
Result<std::unique_ptr<Database>> open(const std::filesystem::path& file);

// Writes `entry`, replacing a row with the same id. Answers the rows changed.
Result<int> insert_entry(Database& connection, const ActivityEntry& entry);

// A stored row that does not read as an entry: written by an older version or
// damaged. It is known by its rowid, since its id may be unreadable too.
struct UnreadableRow {
    std::int64_t rowid { 0 };
    Error error;

    bool operator==(const UnreadableRow&) const = default;
};

struct UnsentRows {
    // In fetch order.
    std::vector<ActivityEntry> entries;
    std::vector<UnreadableRow> unreadable;
};

// The first `limit` unsent rows by `started_at`, ascending. A row that does
// not read as an entry is set apart in `unreadable` and still takes its place
// among the `limit`; only a failure of the store itself fails the fetch.
Result<UnsentRows> fetch_unsent_rows(Database& connection, std::int64_t limit = UNSENT_BATCH_LIMIT);
// The entries of fetch_unsent_rows, without the unreadable rows.
Result<std::vector<ActivityEntry>> fetch_unsent(Database& connection, std::int64_t limit = UNSENT_BATCH_LIMIT);

// Deletes the rows with these ids; answers the rows deleted. With no ids nothing runs.
Result<int> delete_entries(Database& connection, std::span<const std::string> ids);
// The statement delete_entries runs for `count` ids: "... WHERE id IN (?1,?2,...)".
std::string delete_entries_sql(std::size_t count);
// Deletes the rows with these rowids (unreadable rows); answers the rows deleted.
Result<int> delete_rowids(Database& connection, std::span<const std::int64_t> rowids);

// Deletes every row, sent or not.
Result<void> clear_entries(Database& connection);

}
