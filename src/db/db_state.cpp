#include "db/db_state.h"

#include "db/activity_store.h"

namespace db {

namespace {

std::string file_of(const std::unique_ptr<Database>& connection)
{
    return connection ? connection->file_name() : std::string {};
}

}

DbState::DbState(std::unique_ptr<Database> connection)
    : m_path(file_of(connection))
    , m_connection(m_path, std::move(connection))
{
}

std::string DbState::path() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

Result<void> DbState::clear() const
{
    std::lock_guard lock(m_mutex);
    if (m_path.empty())
        return std::unexpected("database is not open");
    return m_connection.run([](Database& connection) { return clear_entries(connection); });
}

}
