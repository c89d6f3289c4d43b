#pragma once
// A store as a run that was killed leaves it: its write-ahead log and the log's
// index stay beside the file after the last connection closes. With them in
// place a store in a folder that has become read-only still opens (for
// reading); without them it does not open at all.

#include <sqlite3.h>

#include <expected>
#include <filesystem>
#include <string>

namespace tallomer::testing {

// `file` must be an initialised store in WAL mode.
inline std::expected<void, std::string> leave_wal_remnants(const std::filesystem::path& file)
{
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open(file.c_str(), &raw);
    auto fail = [&](const std::string& what) -> std::expected<void, std::string> {
        std::string error = what + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));
        sqlite3_close(raw);
        return std::unexpected(error);
    };
    if (opened != SQLITE_OK)
        return fail("cannot open " + file.string());
    int persist = 1;
    if (sqlite3_file_control(raw, "main", SQLITE_FCNTL_PERSIST_WAL, &persist) != SQLITE_OK)
        return fail("cannot keep the log");
    // A write, so that the log and its index exist when the connection closes.
    if (sqlite3_exec(raw, "CREATE TABLE remnant(x); DROP TABLE remnant", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("cannot write");
    sqlite3_close(raw);
    for (const char* suffix : { "-wal", "-shm" })
        if (!std::filesystem::exists(file.string() + suffix))
            return std::unexpected("no " + std::string(suffix) + " file was left");
    return {};
}

}
