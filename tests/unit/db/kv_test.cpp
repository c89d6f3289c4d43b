// The key-value files: the key rule, what a read answers, and that a write
// replaces a record in one step.

#include "db/kv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using db::kv::kv_read;
using db::kv::kv_write;

namespace {

class KvFiles : public testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path()
            / ("tallomer-kv-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        dir = root / "com.wrenfold.tallomer";
    }
    void TearDown() override { fs::remove_all(root); }

    std::vector<std::string> names_in(const fs::path& d) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(d))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root, dir;
};

TEST_F(KvFiles, KeyRule)
{
    struct Case {
        std::string key;
        bool accepted;
    };
    const std::vector<Case> cases {
        { "daily_ledger", true },
        { "recent_tasks", true },
        { "Az09_-", true },
        { "-", true },
        { "", false },
        { "a.b", false },
        { "a/b", false },
        { "../x", false },
        { "a b", false },
        { "caf\xC3\xA9", false },
        { "tab\t", false },
        { std::string("nul\0x", 5), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto written = kv_write(dir, c.key, "{}");
        if (c.accepted) {
            EXPECT_TRUE(written.has_value());
            EXPECT_TRUE(fs::exists(dir / ("kv-" + c.key + ".json")));
        } else {
            ASSERT_FALSE(written.has_value());
            EXPECT_EQ(written.error(), "invalid key");
            auto read = kv_read(dir, c.key);
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), "invalid key");
        }
    }
    // Refused keys touched no file.
    for (const auto& name : names_in(dir))
        EXPECT_TRUE(name == "kv-daily_ledger.json" || name == "kv-recent_tasks.json" || name == "kv-Az09_-.json"
            || name == "kv--.json")
            << name;
}

TEST_F(KvFiles, ReadBeforeWriteIsNullThenTheStoredText)
{
    auto before = kv_read(dir, "daily_ledger");
    ASSERT_TRUE(before.has_value());
    EXPECT_FALSE(before->has_value());

    ASSERT_TRUE(kv_write(dir, "daily_ledger", "{}"));
    EXPECT_EQ(kv_read(dir, "daily_ledger").value(), std::optional<std::string>("{}"));

    const std::string record = R"({"date":"2025-01-02","totalSec":120,"sessions":[]})";
    ASSERT_TRUE(kv_write(dir, "daily_ledger", record));
    EXPECT_EQ(kv_read(dir, "daily_ledger").value(), std::optional<std::string>(record));

    // A shorter value replaces the longer one completely.
    ASSERT_TRUE(kv_write(dir, "daily_ledger", "[]"));
    EXPECT_EQ(kv_read(dir, "daily_ledger").value(), std::optional<std::string>("[]"));
    EXPECT_TRUE(fs::exists(dir / "kv-daily_ledger.json"));
}

TEST_F(KvFiles, BytesThatAreNotUtf8ReadAsNull)
{
    fs::create_directories(dir);
    for (std::string bytes :
        { std::string("\xFF\xFE{}"), std::string("{\"a\":\"\xC3\"}"), std::string("\xED\xA0\x80") }) {
        std::ofstream(dir / "kv-recent_tasks.json", std::ios::binary) << bytes;
        auto read = kv_read(dir, "recent_tasks");
        ASSERT_TRUE(read.has_value());
        EXPECT_FALSE(read->has_value());
    }
}

TEST_F(KvFiles, WriteRecreatesADeletedDirectory)
{
    ASSERT_TRUE(kv_write(dir, "recent_tasks", "[1]"));
    fs::remove_all(root);
    ASSERT_TRUE(kv_write(dir, "recent_tasks", "[2]"));
    EXPECT_EQ(kv_read(dir, "recent_tasks").value(), std::optional<std::string>("[2]"));
}

TEST_F(KvFiles, DirectoryThatCannotBeMadeIsTheSystemsError)
{
    fs::create_directories(root);
    std::ofstream(root / "blocker") << "a file where a directory should be";
    auto written = kv_write(root / "blocker" / "data", "k", "v");
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error(), "invalid key");
    EXPECT_FALSE(written.error().empty());
}

TEST_F(KvFiles, FailedReplaceKeepsTheOldRecordAndLeavesNoTemporaryFile)
{
    ASSERT_TRUE(kv_write(dir, "daily_ledger", "old"));
    // A non-empty directory in the way of the record makes the final rename fail.
    const auto target = dir / "kv-daily_ledger.json";
    fs::remove(target);
    fs::create_directories(target / "inside");
    auto written = kv_write(dir, "daily_ledger", "new");
    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(written.error().empty());
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(names_in(dir), std::vector<std::string> { "kv-daily_ledger.json" });
}

TEST_F(KvFiles, ConcurrentWritersLeaveOneWholeRecord)
{
    ASSERT_TRUE(kv_write(dir, "daily_ledger", "seed"));
    std::vector<std::string> values;
    for (int i = 0; i < 8; ++i)
        values.push_back(std::string(64 * 1024, static_cast<char>('a' + i)));

    std::vector<std::jthread> writers;
    for (const auto& value : values) {
        writers.emplace_back([&, value] {
            for (int round = 0; round < 10; ++round)
                ASSERT_TRUE(kv_write(dir, "daily_ledger", value));
        });
    }
    std::atomic<bool> done { false };
    std::jthread reader([&] {
        while (!done) {
            auto read = kv_read(dir, "daily_ledger");
            ASSERT_TRUE(read.has_value() && read->has_value());
            const auto& text = **read;
            // Never a torn record: the seed or one writer's value, whole.
            EXPECT_TRUE(text == "seed" || std::find(values.begin(), values.end(), text) != values.end());
        }
    });
    writers.clear();
    done = true;
    reader.join();

    auto last = kv_read(dir, "daily_ledger").value();
    ASSERT_TRUE(last.has_value());
    EXPECT_NE(std::find(values.begin(), values.end(), *last), values.end());
    EXPECT_EQ(names_in(dir), std::vector<std::string> { "kv-daily_ledger.json" });
}

TEST_F(KvFiles, ReadModifyWriteUnderTheSharedLockLosesNoUpdate)
{
    // How the daily-ledger credit and kv_write share one record.
    const auto path = db::kv::kv_path(dir, "daily_ledger").value();
    ASSERT_TRUE(db::kv::write_file_atomically(path, "0"));
    std::vector<std::jthread> adders;
    for (int t = 0; t < 4; ++t) {
        adders.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                std::lock_guard lock(db::kv::file_lock());
                int value = std::stoi(db::kv::read_text_file(path).value());
                ASSERT_TRUE(db::kv::write_file_atomically(path, std::to_string(value + 1)));
            }
        });
    }
    adders.clear();
    EXPECT_EQ(db::kv::read_text_file(path), std::optional<std::string>("200"));
}

}
