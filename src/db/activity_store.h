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

// The first `limit` unsent rows by `started_at`, ascending. One unreadable row
// fails the whole fetch.
Result<std::vector<ActivityEntry>> fetch_unsent(Database& connection, std::int64_t limit = UNSENT_BATCH_LIMIT);

// Deletes the rows with these ids; answers the rows deleted. With no ids nothing runs.
Result<int> delete_entries(Database& connection, std::span<const std::string> ids);
// The statement delete_entries runs for `count` ids: "... WHERE id IN (?1,?2,...)".
std::string delete_entries_sql(std::size_t count);

// Deletes every row, sent or not.
Result<void> clear_entries(Database& connection);

}
