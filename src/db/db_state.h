#pragma once

#include "db/database.h"
#include "db/healing_connection.h"

#include <memory>
#include <mutex>
#include <string>

namespace db {

// The application's own connection, made by init_db at start-up and kept for
// the whole run (opened afresh after a failed clear). Only the path read and
// the clear use it; everyone else opens a connection of their own on path().
// The lock is taken alone and held only for the one call.
class DbState {
public:
    explicit DbState(std::unique_ptr<Database> connection);

    DbState(const DbState&) = delete;
    DbState& operator=(const DbState&) = delete;

    // Path of the database file; empty when it cannot be told.
    std::string path() const;
    // Deletes every stored entry, sent or not.
    Result<void> clear() const;

private:
    mutable std::mutex m_mutex;
    std::string m_path;
    mutable HealingConnection m_connection;
};

}
