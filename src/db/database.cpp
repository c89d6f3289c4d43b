#include "db/database.h"

#include "runtime/text.h"

#include <sqlite3.h>

#include <limits>

namespace db {

namespace {

std::string_view storage_class_name(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

Error error_of(sqlite3* connection)
{
    if (!connection)
        return "out of memory";
    return sqlite3_errmsg(connection);
}

}

// ---- Statement ----------------------------------------------------------------

void Statement::Finalize::operator()(sqlite3_stmt* statement) const noexcept
{
    sqlite3_finalize(statement);
}

Statement::Statement(sqlite3* connection, sqlite3_stmt* statement)
    : m_connection(connection)
    , m_statement(statement)
{
}

Result<void> Statement::bind(int index, std::string_view text)
{
    if (sqlite3_bind_text64(m_statement.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8)
        != SQLITE_OK)
        return std::unexpected(error_of(m_connection));
    return {};
}

Result<void> Statement::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_statement.get(), index, value) != SQLITE_OK)
        return std::unexpected(error_of(m_connection));
    return {};
}

Result<void> Statement::bind(int index, const std::optional<std::string>& text)
{
    if (text)
        return bind(index, std::string_view { *text });
    if (sqlite3_bind_null(m_statement.get(), index) != SQLITE_OK)
        return std::unexpected(error_of(m_connection));
    return {};
}

Result<bool> Statement::step()
{
    switch (sqlite3_step(m_statement.get())) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        return std::unexpected(error_of(m_connection));
    }
}

Result<int> Statement::execute()
{
    while (DB_TRY(step())) { }
    return sqlite3_changes(m_connection);
}

Error Statement::column_type_error(int column) const
{
    const char* name = sqlite3_column_name(m_statement.get(), column);
    return "Invalid column type " + std::string { storage_class_name(sqlite3_column_type(m_statement.get(), column)) }
    + " at index: " + std::to_string(column) + ", name: " + (name ? name : "");
}

Result<std::string> Statement::column_text(int column) const
{
    if (sqlite3_column_type(m_statement.get(), column) != SQLITE_TEXT)
        return std::unexpected(column_type_error(column));
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement.get(), column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(m_statement.get(), column));
    std::string text = bytes ? std::string(bytes, size) : std::string {};
    if (!runtime::text::is_valid_utf8(text))
        return std::unexpected("Invalid UTF-8 text at index: " + std::to_string(column));
    return text;
}

Result<std::optional<std::string>> Statement::column_optional_text(int column) const
{
    if (sqlite3_column_type(m_statement.get(), column) == SQLITE_NULL)
        return std::nullopt;
    return DB_TRY(column_text(column));
}

Result<std::int64_t> Statement::column_int64(int column) const
{
    if (sqlite3_column_type(m_statement.get(), column) != SQLITE_INTEGER)
        return std::unexpected(column_type_error(column));
    return static_cast<std::int64_t>(sqlite3_column_int64(m_statement.get(), column));
}

Result<bool> Statement::column_flag(int column) const
{
    const std::int64_t value = DB_TRY(column_int64(column));
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(
            "Integral value out of range at index " + std::to_string(column) + ": " + std::to_string(value));
    return value != 0;
}

// ---- Database -----------------------------------------------------------------

Result<std::unique_ptr<Database>> Database::open(
    const std::filesystem::path& file, std::optional<std::chrono::milliseconds> busy_timeout)
{
    const std::string& name = file.native();
    if (name.find('\0') != std::string::npos)
        return std::unexpected("file name contains a NUL byte");

    sqlite3* connection = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    // SQLite usually hands back a handle even when opening fails; it carries the
    // error text and must still be closed.
    const int rc = sqlite3_open_v2(name.c_str(), &connection, flags, nullptr);
    std::unique_ptr<Database> database { new Database(connection) };
    if (rc != SQLITE_OK)
        return std::unexpected(connection ? error_of(connection) : Error { sqlite3_errstr(rc) });
    if (busy_timeout)
        DB_TRY(database->set_busy_timeout(*busy_timeout));
    // The file is in WAL mode: syncing at checkpoints only keeps it consistent
    // after a crash, and a row is deleted only once the service holds it.
    // A connection that cannot take it still works with the slower default.
    (void)sqlite3_exec(connection, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return database;
}

Database::~Database()
{
    sqlite3_close_v2(m_connection);
}

Result<void> Database::set_busy_timeout(std::chrono::milliseconds timeout)
{
    if (sqlite3_busy_timeout(m_connection, static_cast<int>(timeout.count())) != SQLITE_OK)
        return std::unexpected(error_of(m_connection));
    return {};
}

Result<void> Database::execute_batch(const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_connection, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        Error error = message ? message : error_of(m_connection);
        sqlite3_free(message);
        return std::unexpected(std::move(error));
    }
    return {};
}

Result<Statement> Database::prepare(std::string_view sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_connection, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::unexpected(error_of(m_connection));
    }
    return Statement(m_connection, statement);
}

std::string Database::file_name() const
{
    const char* name = sqlite3_db_filename(m_connection, "main");
    if (!name || !runtime::text::is_valid_utf8(name))
        return {};
    return name;
}

bool Database::read_only() const
{
    return sqlite3_db_readonly(m_connection, "main") == 1;
}

}
