#pragma once
// A thin RAII layer over the SQLite C library: a connection that is either open
// or not made at all, and prepared statements that finalize themselves.
//
// Connections are opened without SQLite's own mutex, so a Database and its
// Statements belong to one holder at a time; share a connection only behind a
// lock (see DbState).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

using Error = std::string;
template<typename T> using Result = std::expected<T, Error>;

// Returns the error of a failed Result from the enclosing function, otherwise
// yields its value (nothing for Result<void>).
#define DB_TRY(expression)                                                                                             \
    ({                                                                                                                 \
        auto&& db_try_result_ = (expression);                                                                          \
        if (!db_try_result_)                                                                                           \
            return std::unexpected(std::move(db_try_result_).error());                                                 \
        std::move(db_try_result_).value();                                                                             \
    })

class Statement {
public:
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() = default;

    // Parameters are numbered from 1, as in "?1".
    Result<void> bind(int index, std::string_view text);
    Result<void> bind(int index, const std::string& text) { return bind(index, std::string_view { text }); }
    Result<void> bind(int index, const char* text) { return bind(index, std::string_view { text }); }
    Result<void> bind(int index, std::int64_t value);
    Result<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    // Stored as the integers 0 and 1.
    Result<void> bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    // Absent binds NULL.
    Result<void> bind(int index, const std::optional<std::string>& text);

    // Binds the arguments to ?1, ?2, ... in order.
    template<typename... Values> Result<void> bind_all(const Values&... values)
    {
        int index = 0;
        Result<void> result;
        (void)((result = bind(++index, values)).has_value() && ...);
        return result;
    }

    // Advances to the next row; false when there are no more.
    Result<bool> step();
    // Runs to completion and answers the number of rows changed.
    Result<int> execute();

    // Column readers (0-based) that refuse a value of the wrong storage class
    // instead of converting it.
    Result<std::string> column_text(int column) const;
    Result<std::optional<std::string>> column_optional_text(int column) const;
    Result<std::int64_t> column_int64(int column) const;
    // The stored integer must fit 32 bits; any non-zero value is true.
    Result<bool> column_flag(int column) const;

private:
    friend class Database;
    struct Finalize {
        void operator()(sqlite3_stmt*) const noexcept;
    };
    Statement(sqlite3* connection, sqlite3_stmt* statement);
    Error column_type_error(int column) const;

    sqlite3* m_connection { nullptr };
    std::unique_ptr<sqlite3_stmt, Finalize> m_statement;
};

class Database {
public:
    // Read-write, created when missing, URI names accepted, no per-connection
    // mutex. `busy_timeout`, when given, is set before the first statement, so
    // that no statement on the new connection fails at once on a lock another
    // connection holds for a moment. The file's journal mode is the caller's.
    static Result<std::unique_ptr<Database>> open(
        const std::filesystem::path& file, std::optional<std::chrono::milliseconds> busy_timeout = std::nullopt);

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    Result<void> set_busy_timeout(std::chrono::milliseconds timeout);
    // Runs one or more statements and discards any rows they produce.
    Result<void> execute_batch(const std::string& sql);
    Result<Statement> prepare(std::string_view sql);

    // Path of the "main" database file; empty when SQLite has none or it is
    // not valid UTF-8.
    std::string file_name() const;
    // True when the "main" file could only be opened for reading (a folder or
    // disk that was read-only at the open).
    bool read_only() const;

private:
    explicit Database(sqlite3* connection)
        : m_connection(connection)
    {
    }

    sqlite3* m_connection { nullptr };
};

}
