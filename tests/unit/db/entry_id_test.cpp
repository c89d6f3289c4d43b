#include "db/entry_id.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

TEST(EntryId, IsALowerCaseHyphenatedVersion4Uuid)
{
    const std::regex uuid_v4 { "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$" };
    for (int i = 0; i < 200; ++i) {
        const auto id = db::new_entry_id();
        EXPECT_TRUE(std::regex_match(id, uuid_v4)) << id;
    }
}

TEST(EntryId, DrawsAreDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 10'000; ++i)
        seen.insert(db::new_entry_id());
    EXPECT_EQ(seen.size(), 10'000u);
}

// The 122 random bits must all vary: a stuck nibble would mean a formatting slip
// that shrinks the identifier space.
TEST(EntryId, EveryRandomHexDigitVaries)
{
    const auto first = db::new_entry_id();
    std::vector<bool> varied(first.size(), false);
    for (int i = 0; i < 500; ++i) {
        const auto id = db::new_entry_id();
        for (std::size_t k = 0; k < id.size(); ++k)
            varied[k] = varied[k] || id[k] != first[k];
    }
    for (std::size_t k = 0; k < first.size(); ++k) {
        const bool fixed = first[k] == '-' || k == 14; // hyphens and the version digit
        EXPECT_EQ(varied[k], !fixed) << "position " << k;
    }
}

}
