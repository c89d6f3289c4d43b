// Replacing the installed binary: in place, atomically, or not at all. Always
// on a copy in a temporary directory, never on a real build output.

#include "file_size_limit.h"
#include "folder_files.h"
#include "host/updater/updater.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

using namespace host::updater;
using tallomer::testing::file_text;
using tallomer::testing::names_in;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::span<const std::uint8_t> bytes(const std::string& text)
{
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

class Install : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("tallomer-updater-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        binary = dir / "tallomer";
        write(binary, "old binary");
        fs::permissions(binary, fs::perms(0750));
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
    fs::path binary;
};

TEST_F(Install, ReplacesTheFileAndKeepsItsMode)
{
    struct stat before { };
    ASSERT_EQ(::stat(binary.c_str(), &before), 0);
    ASSERT_TRUE(replace_file_atomically(binary, bytes("new binary")).has_value());
    EXPECT_EQ(file_text(binary), "new binary");
    EXPECT_EQ(fs::status(binary).permissions(), fs::perms(0750));
    struct stat after { };
    ASSERT_EQ(::stat(binary.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed into place, not an overwrite";
    EXPECT_EQ(names_in(dir), (std::vector<std::string> { "tallomer" }));
}

TEST_F(Install, AnOpenHandleOfTheOldBinaryStillReadsTheOldContent)
{
    // What a running program sees of its own file: the old one, whole.
    std::ifstream running(binary, std::ios::binary);
    ASSERT_TRUE(replace_file_atomically(binary, bytes("new binary")).has_value());
    std::string seen((std::istreambuf_iterator<char>(running)), std::istreambuf_iterator<char>());
    EXPECT_EQ(seen, "old binary");
}

TEST_F(Install, ASymlinkedInstallReplacesTheFileItPointsTo)
{
    fs::create_symlink(binary, dir / "link");
    ASSERT_TRUE(replace_file_atomically(dir / "link", bytes("new binary")).has_value());
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(file_text(binary), "new binary");
}

TEST_F(Install, FailuresLeaveEverythingAsItWas)
{
    auto missing = replace_file_atomically(dir / "nothing-here", bytes("new"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("cannot be found"), std::string::npos) << missing.error();

    fs::create_directory(dir / "a-directory");
    auto directory = replace_file_atomically(dir / "a-directory", bytes("new"));
    ASSERT_FALSE(directory.has_value());
    EXPECT_NE(directory.error().find("not a regular file"), std::string::npos) << directory.error();

    EXPECT_EQ(file_text(binary), "old binary");
    EXPECT_EQ(names_in(dir), (std::vector<std::string> { "a-directory", "tallomer" }));
}

TEST_F(Install, AWriteThatFailsHalfwayLeavesTheOldBinaryAndNoCopy)
{
    // A file-size limit makes the copy's write fail part-way (a full disk, for the program).
    const int code = tallomer::testing::exit_code_with_file_size_limit([&] {
        auto result = replace_file_atomically(binary, bytes(std::string(4096, 'x')));
        return result.has_value() ? 0 : (result.error().find("cannot write the update") != std::string::npos ? 3 : 4);
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(file_text(binary), "old binary");
    EXPECT_EQ(names_in(dir), (std::vector<std::string> { "tallomer" }));
}

TEST(CurrentBinary, IsTheFileThisProcessRunsFrom)
{
    auto path = current_binary();
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_TRUE(path->is_absolute());
    EXPECT_TRUE(fs::is_regular_file(*path));
    EXPECT_EQ(fs::canonical(*path), fs::canonical("/proc/self/exe"));
}

TEST(Relaunch, StartsTheGivenProgramInPlaceOfThisProcess)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The argument this test program got (a gtest flag or none) is passed on
        // to /bin/false, which ignores it and exits with 1.
        (void)relaunch("/bin/false");
        ::_exit(42);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "42 means the exec failed";
}

TEST(Relaunch, ReportsAProgramThatCannotStart)
{
    auto result = relaunch("/nonexistent/tallomer");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("cannot start /nonexistent/tallomer"), std::string::npos);
}

}
