#include "db/activity_store.h"

#include <system_error>

namespace db {

namespace {

constexpr std::string_view JOURNAL_MODE_SQL = "PRAGMA journal_mode=WAL;";

constexpr std::string_view SCHEMA_SQL = "CREATE TABLE IF NOT EXISTS activity_entries (\n"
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
                                        "        )";

constexpr std::string_view INDEX_SQL
    = "CREATE INDEX IF NOT EXISTS idx_unsynced ON activity_entries(is_synced) WHERE is_synced = 0";

// An older release kept a table of its own here; nothing reads it any more.
constexpr std::string_view DROP_WORK_SESSIONS_SQL = "DROP TABLE IF EXISTS work_sessions";

constexpr std::string_view INSERT_SQL
    = "INSERT OR REPLACE INTO activity_entries (id, session_id, task_id, app_name, window_title, started_at, "
      "ended_at, duration, is_productive, is_idle, metadata_json, is_synced, created_at)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

constexpr std::string_view FETCH_UNSENT_SQL
    = "SELECT id, session_id, task_id, app_name, window_title, started_at, ended_at, duration, is_productive, "
      "is_idle, metadata_json, is_synced, created_at, rowid\n"
      "         FROM activity_entries WHERE is_synced = 0 ORDER BY started_at ASC LIMIT ?1";

constexpr std::string_view CLEAR_SQL = "DELETE FROM activity_entries";

Result<void> run(Database& connection, std::string_view sql)
{
    auto statement = DB_TRY(connection.prepare(sql));
    DB_TRY(statement.execute());
    return {};
}

std::string delete_where_in_sql(std::string_view column, std::size_t count)
{
    std::string sql = "DELETE FROM activity_entries WHERE " + std::string(column) + " IN (";
    for (std::size_t i = 1; i <= count; ++i) {
        if (i > 1)
            sql += ',';
        sql += '?';
        sql += std::to_string(i);
    }
    sql += ')';
    return sql;
}

// The column after the entry's thirteen: what tells an unreadable row apart.
constexpr int ROWID_COLUMN = 13;

Result<ActivityEntry> read_entry(const Statement& row)
{
    ActivityEntry entry;
    entry.id = DB_TRY(row.column_text(0));
    entry.session_id = DB_TRY(row.column_text(1));
    entry.task_id = DB_TRY(row.column_text(2));
    entry.app_name = DB_TRY(row.column_text(3));
    entry.window_title = DB_TRY(row.column_text(4));
    entry.started_at = DB_TRY(row.column_text(5));
    entry.ended_at = DB_TRY(row.column_optional_text(6));
    entry.duration = DB_TRY(row.column_int64(7));
    entry.is_productive = DB_TRY(row.column_flag(8));
    entry.is_idle = DB_TRY(row.column_flag(9));
    entry.metadata_json = DB_TRY(row.column_optional_text(10));
    entry.is_synced = DB_TRY(row.column_flag(11));
    entry.created_at = DB_TRY(row.column_text(12));
    return entry;
}

}

Result<std::unique_ptr<Database>> init_db(const std::filesystem::path& data_dir)
{
    // A directory that still is not there makes the open below fail with
    // SQLite's own error, which is the one worth reporting.
    std::error_code ignored;
    std::filesystem::create_directories(data_dir, ignored);

    // The timeout comes first: switching the journal mode needs a lock that
    // another process reading the file may hold for a moment.
    auto connection = DB_TRY(Database::open(data_dir / DATABASE_FILE_NAME, BUSY_TIMEOUT));
    DB_TRY(connection->execute_batch(std::string { JOURNAL_MODE_SQL }));
    DB_TRY(run(*connection, SCHEMA_SQL));
    DB_TRY(run(*connection, INDEX_SQL));
    DB_TRY(run(*connection, DROP_WORK_SESSIONS_SQL));
    return connection;
}

Result<std::unique_ptr<Database>> open(const std::filesystem::path& file)
{
    // Set before any statement, as in init_db (SQLite only refuses a timeout
    // on a handle that is not open).
    return Database::open(file, BUSY_TIMEOUT);
}

Result<int> insert_entry(Database& connection, const ActivityEntry& entry)
{
    auto statement = DB_TRY(connection.prepare(INSERT_SQL));
    DB_TRY(statement.bind_all(entry.id, entry.session_id, entry.task_id, entry.app_name, entry.window_title,
        entry.started_at, entry.ended_at, entry.duration, entry.is_productive, entry.is_idle, entry.metadata_json,
        entry.is_synced, entry.created_at));
    return statement.execute();
}

Result<UnsentRows> fetch_unsent_rows(Database& connection, std::int64_t limit)
{
    auto statement = DB_TRY(connection.prepare(FETCH_UNSENT_SQL));
    DB_TRY(statement.bind(1, limit));
    UnsentRows rows;
    while (DB_TRY(statement.step())) {
        auto entry = read_entry(statement);
        if (entry) {
            rows.entries.push_back(std::move(*entry));
            continue;
        }
        // A rowid is an integer in every rowid table, so this read fails only with the store.
        const auto rowid = DB_TRY(statement.column_int64(ROWID_COLUMN));
        rows.unreadable.push_back({ rowid, std::move(entry).error() });
    }
    return rows;
}

Result<std::vector<ActivityEntry>> fetch_unsent(Database& connection, std::int64_t limit)
{
    return DB_TRY(fetch_unsent_rows(connection, limit)).entries;
}

std::string delete_entries_sql(std::size_t count)
{
    return delete_where_in_sql("id", count);
}

Result<int> delete_entries(Database& connection, std::span<const std::string> ids)
{
    if (ids.empty())
        return 0;
    auto statement = DB_TRY(connection.prepare(delete_entries_sql(ids.size())));
    for (std::size_t i = 0; i < ids.size(); ++i)
        DB_TRY(statement.bind(static_cast<int>(i + 1), std::string_view { ids[i] }));
    return statement.execute();
}

Result<int> delete_rowids(Database& connection, std::span<const std::int64_t> rowids)
{
    if (rowids.empty())
        return 0;
    auto statement = DB_TRY(connection.prepare(delete_where_in_sql("rowid", rowids.size())));
    for (std::size_t i = 0; i < rowids.size(); ++i)
        DB_TRY(statement.bind(static_cast<int>(i + 1), rowids[i]));
    return statement.execute();
}

Result<void> clear_entries(Database& connection)
{
    return run(connection, CLEAR_SQL);
}

}
