#pragma once
// A connection that a failed statement closes, so that the next use opens the
// file afresh. A store that failed for a while (a folder that was read-only, a
// disk that was full or went away) then works again as soon as its file does;
// a connection opened read-only, or whose files failed, would never notice.
//
// A connection that could only open the file for reading is never kept, not
// even after work that succeeded: while it is open, every connection this
// process opens on the file shares its read-only view of the write-ahead log
// and fails to write with it, long after the folder takes writes again.

#include "db/activity_store.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace db {

class HealingConnection {
public:
    // `opened`, when given, is a connection already open on `file`.
    explicit HealingConnection(std::filesystem::path file, std::unique_ptr<Database> opened = nullptr)
        : m_file(std::move(file))
        , m_connection(std::move(opened))
    {
        let_go_if_read_only();
    }

    // Runs `work` (Database& → Result<T>) on the connection. When it fails on
    // a connection opened earlier, it runs once more on a fresh one, so a file
    // that has just become writable again loses nothing; when that fails too,
    // the next use opens afresh. A failure of the open is the result.
    template<typename Work> auto run(Work&& work) -> decltype(work(std::declval<Database&>()))
    {
        if (m_connection) {
            auto result = work(*m_connection);
            if (result)
                return result;
            m_connection.reset();
        }
        auto opened = open(m_file);
        if (!opened)
            return std::unexpected(std::move(opened).error());
        m_connection = std::move(*opened);
        auto result = work(*m_connection);
        if (!result)
            m_connection.reset();
        let_go_if_read_only();
        return result;
    }

private:
    void let_go_if_read_only()
    {
        if (m_connection && m_connection->read_only())
            m_connection.reset();
    }

    std::filesystem::path m_file;
    std::unique_ptr<Database> m_connection;
};

}
