#include "app/data_dir.h"
#include "app/run.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

class Migration : public testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path()
            / ("tallomer-migrate-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        data = root / "com.wrenfold.tallomer";
    }
    void TearDown() override { fs::remove_all(root); }

    void make(const char* name, const char* marker)
    {
        fs::create_directories(root / name);
        std::ofstream(root / name / "marker") << marker;
    }
    std::string marker_in(const fs::path& dir)
    {
        std::ifstream in(dir / "marker");
        std::string s;
        in >> s;
        return s;
    }

    fs::path root, data;
};

TEST_F(Migration, NewestOlderDirectoryWins)
{
    make("com.wrenfold.hourlooms", "first");
    make("com.hourlooms.app", "second");
    app::migrate_older_data_dir(data);
    EXPECT_EQ(marker_in(data), "first");
    EXPECT_FALSE(fs::exists(root / "com.wrenfold.hourlooms"));
    EXPECT_TRUE(fs::exists(root / "com.hourlooms.app"));
}

TEST_F(Migration, FallsBackToTheOldestName)
{
    make("com.hourlooms.app", "second");
    app::migrate_older_data_dir(data);
    EXPECT_EQ(marker_in(data), "second");
}

TEST_F(Migration, ExistingDataDirectoryIsLeftAlone)
{
    make("com.wrenfold.tallomer", "current");
    make("com.wrenfold.hourlooms", "first");
    app::migrate_older_data_dir(data);
    EXPECT_EQ(marker_in(data), "current");
    EXPECT_TRUE(fs::exists(root / "com.wrenfold.hourlooms"));
}

TEST_F(Migration, NothingToMove)
{
    app::migrate_older_data_dir(data);
    EXPECT_FALSE(fs::exists(data));
}

TEST(AppMenu, UpdateLogsIsTheSecondEntryOfTheApplicationSubmenu)
{
    host::Menu menu { host::MenuItem::submenu(
        "Tallomer", { host::MenuItem::item("about", "About"), host::MenuItem::item("quit", "Quit") }) };
    auto with = app::with_update_logs(menu);
    ASSERT_EQ(with.front().children.size(), 3u);
    EXPECT_EQ(with.front().children[1].id, "update-logs");
    EXPECT_EQ(with.front().children[1].text, "Update Logs\u2026");
    EXPECT_FALSE(with.front().children[1].accelerator.has_value());

    host::Menu flat { host::MenuItem::item("x", "X") };
    EXPECT_EQ(app::with_update_logs(flat).size(), 1u);
    EXPECT_TRUE(app::with_update_logs({}).empty());
}

}
