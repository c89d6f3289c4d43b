#include "app_process.h"
#include "host/window_memory.h"
#include "read_only_folder.h"

#include <gtest/gtest.h>

#include <fstream>

using tallomer::testing::TempDir;

namespace {

TEST(WindowMemory, AHeightKeptForOneWindowIsReadBackBesideTheOthers)
{
    TempDir dir("tallomer-window-memory-");
    const auto file = dir.path() / "nested" / "window-memory.json";
    EXPECT_EQ(host::remembered_height(file, "main"), std::nullopt);
    ASSERT_TRUE(host::remember_height(file, "main", 542));
    ASSERT_TRUE(host::remember_height(file, "changelog", 700));
    ASSERT_TRUE(host::remember_height(file, "main", 601));
    EXPECT_EQ(host::remembered_height(file, "main"), 601);
    EXPECT_EQ(host::remembered_height(file, "changelog"), 700);
    EXPECT_EQ(host::remembered_height(file, "nudge"), std::nullopt);
}

TEST(WindowMemory, AnUnreadableFileRemembersNothingAndIsReplacedOnTheNextHeight)
{
    TempDir dir("tallomer-window-memory-");
    const auto file = dir.path() / "window-memory.json";
    for (const char* text : { "", "{not json", "[542]", R"({"main":542})", R"({"main":{"height":"542"}})",
             R"({"main":{"height":0}})", R"({"main":{"height":-20}})", R"({"main":{"height":1e999}})" }) {
        std::ofstream(file, std::ios::trunc) << text;
        EXPECT_EQ(host::remembered_height(file, "main"), std::nullopt) << text;
    }
    ASSERT_TRUE(host::remember_height(file, "main", 542));
    EXPECT_EQ(host::remembered_height(file, "main"), 542);
}

TEST(WindowMemory, AFolderThatRefusesTheWriteGivesAnErrorAndKeepsTheLastHeight)
{
    TempDir dir("tallomer-window-memory-");
    const auto file = dir.path() / "window-memory.json";
    ASSERT_TRUE(host::remember_height(file, "main", 542));
    auto spell = tallomer::testing::ReadOnlySpell::begin(dir.path());
    if (!spell)
        GTEST_SKIP() << spell.error();
    const auto kept = host::remember_height(file, "main", 601);
    ASSERT_FALSE(kept);
    EXPECT_NE(kept.error().find("window-memory.json"), std::string::npos) << kept.error();
    EXPECT_EQ(host::remembered_height(file, "main"), 542);
}

TEST(WindowMemory, TheOpeningHeightIsTheRememberedOneWithinTheMinimumAndTheScreen)
{
    struct Case {
        std::optional<double> remembered;
        std::optional<double> min;
        std::optional<double> work_area;
        double opens_at;
    };
    for (const Case& c : {
             Case { std::nullopt, 240, 800, 640 },
             Case { 542, 240, 800, 542 },
             Case { 542, std::nullopt, std::nullopt, 542 },
             Case { 1400, 240, 800, 800 },
             Case { 100, 240, 800, 240 },
             Case { 542, 240, 0, 542 },
             Case { 700, 240, 200, 240 },
         })
        EXPECT_EQ(host::opening_height(640, c.remembered, c.min, c.work_area), c.opens_at)
            << c.remembered.value_or(-1) << " within " << c.min.value_or(-1) << ".." << c.work_area.value_or(-1);
}

}
