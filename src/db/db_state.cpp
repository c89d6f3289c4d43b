#include "db/db_state.h"

#include "db/activity_store.h"

namespace db {

std::string DbState::path() const
{
    std::lock_guard lock(m_mutex);
    return m_connection ? m_connection->file_name() : std::string {};
}

Result<void> DbState::clear() const
{
    std::lock_guard lock(m_mutex);
    if (!m_connection)
        return std::unexpected("database is not open");
    return clear_entries(*m_connection);
}

}
