#include "db/activity_store.h"

#include <gtest/gtest.h>

namespace {

TEST(DeleteEntriesSql, OnePlaceholderPerIdJoinedWithoutSpaces)
{
    const struct {
        std::size_t count;
        const char* sql;
    } cases[] = {
        { 1, "DELETE FROM activity_entries WHERE id IN (?1)" },
        { 3, "DELETE FROM activity_entries WHERE id IN (?1,?2,?3)" },
        { 12, "DELETE FROM activity_entries WHERE id IN (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(db::delete_entries_sql(c.count), c.sql);
}

}
