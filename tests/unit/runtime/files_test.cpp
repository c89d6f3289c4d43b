// Replacing a file's content in one step: the new content or the old, and
// never a temporary file left beside it.

#include "file_size_limit.h"
#include "folder_files.h"
#include "read_only_folder.h"
#include "runtime/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using runtime::files::write_atomically;
using tallomer::testing::file_text;
using tallomer::testing::names_in;
using Step = runtime::files::WriteError::Step;

namespace {

class AtomicWrite : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path()
            / ("tallomer-files-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        target = dir / "record.json";
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    fs::path target;
};

TEST_F(AtomicWrite, CreatesThenReplacesTheContentWithTheGivenMode)
{
    ASSERT_TRUE(write_atomically(target, "first").has_value());
    EXPECT_EQ(file_text(target), "first");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));

    struct stat before { };
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    ASSERT_TRUE(write_atomically(target, "second", { .mode = 0750 }).has_value());
    EXPECT_EQ(file_text(target), "second");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0750));
    struct stat after { };
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed into place, not an overwrite";
    EXPECT_EQ(names_in(dir), std::vector<std::string> { "record.json" });
}

TEST_F(AtomicWrite, AFolderThatTakesNoFileIsAnErrorAndLeavesNothing)
{
    std::ofstream(dir / "a-file") << "x";
    struct Case {
        fs::path target;
        int code;
    };
    for (const auto& c :
        { Case { dir / "missing" / "record.json", ENOENT }, Case { dir / "a-file" / "record.json", ENOTDIR } }) {
        auto written = write_atomically(c.target, "content");
        ASSERT_FALSE(written.has_value()) << c.target;
        EXPECT_EQ(written.error().step, Step::Create) << c.target;
        EXPECT_EQ(written.error().code, c.code) << c.target;
        EXPECT_FALSE(written.error().reason().empty());
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string> { "a-file" });
}

TEST_F(AtomicWrite, AReadOnlyFolderIsAnErrorAndKeepsTheOldContent)
{
    ASSERT_TRUE(write_atomically(target, "old").has_value());
    auto spell = tallomer::testing::ReadOnlySpell::begin(dir);
    if (!spell)
        GTEST_SKIP() << spell.error();
    auto written = write_atomically(target, "new");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().step, Step::Create);
    EXPECT_EQ(written.error().code, EROFS);
    EXPECT_FALSE(written.error().reason().empty());
    ASSERT_TRUE(spell->writable());
    EXPECT_EQ(file_text(target), "old");
    EXPECT_EQ(names_in(dir), std::vector<std::string> { "record.json" });
}

TEST_F(AtomicWrite, AFailedRenameRemovesTheTemporaryFile)
{
    // A folder in the target's place cannot be renamed over.
    fs::create_directories(target / "inside");
    auto written = write_atomically(target, "content");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().step, Step::Rename);
    EXPECT_EQ(names_in(dir), std::vector<std::string> { "record.json" });
    EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(AtomicWrite, AWriteThatFailsHalfwayKeepsTheOldContentAndNoCopy)
{
    ASSERT_TRUE(write_atomically(target, "old").has_value());
    const int code = tallomer::testing::exit_code_with_file_size_limit([&] {
        auto written = write_atomically(target, std::string(4096, 'x'));
        return written.has_value() ? 0 : (written.error().step == Step::Write ? 3 : 4);
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(file_text(target), "old");
    EXPECT_EQ(names_in(dir), std::vector<std::string> { "record.json" });
}

}
