// Crediting the session that ends at quit to the day's ledger file.

#include "app_harness.h"
#include "db/kv.h"
#include "timer/ledger_credit.h"
#include "timer/quit_stop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

using namespace timer;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

TEST(LedgerCredit, CountsOnTodaysRecordAndStartsAnyOtherAfresh)
{
    const std::string today = "2025-03-07";
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::uint64_t seconds;
        std::string written;
    };
    const std::vector<Case> cases {
        { "no file", std::nullopt, 90, R"({"date":"2025-03-07","sessions":1,"totalSec":90})" },
        { "same day", R"({"date":"2025-03-07","totalSec":3600,"sessions":2})", 90,
            R"({"date":"2025-03-07","sessions":3,"totalSec":3690})" },
        { "yesterday", R"({"date":"2025-03-06","totalSec":3600,"sessions":2})", 90,
            R"({"date":"2025-03-07","sessions":1,"totalSec":90})" },
        { "fraction and text count 0", R"({"date":"2025-03-07","totalSec":12.5,"sessions":"2"})", 90,
            R"({"date":"2025-03-07","sessions":1,"totalSec":90})" },
        { "negative counts with its value", R"({"date":"2025-03-07","totalSec":-10,"sessions":-1})", 90,
            R"({"date":"2025-03-07","sessions":0,"totalSec":80})" },
        { "beyond 64 bits counts 0", R"({"date":"2025-03-07","totalSec":18446744073709551615,"sessions":4})", 5,
            R"({"date":"2025-03-07","sessions":5,"totalSec":5})" },
        { "missing keys", R"({"date":"2025-03-07"})", 7, R"({"date":"2025-03-07","sessions":1,"totalSec":7})" },
        { "extra keys go", R"({"date":"2025-03-07","totalSec":1,"sessions":1,"mood":"ok"})", 1,
            R"({"date":"2025-03-07","sessions":2,"totalSec":2})" },
        { "date not text", R"({"date":20250307,"totalSec":100,"sessions":1})", 3,
            R"({"date":"2025-03-07","sessions":1,"totalSec":3})" },
        { "not an object", R"([1,2])", 3, R"({"date":"2025-03-07","sessions":1,"totalSec":3})" },
        { "empty file", "", 3, R"({"date":"2025-03-07","sessions":1,"totalSec":3})" },
        { "broken JSON", R"({"date":"2025-03-07","totalSec":)", 3,
            R"({"date":"2025-03-07","sessions":1,"totalSec":3})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(credited_ledger(c.stored, today, c.seconds), c.written) << c.name;
}

TEST(LedgerCredit, KnowsTheSessionThePageCountedLast)
{
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::optional<std::string> session;
        bool counted;
    };
    const std::vector<Case> cases {
        { "marked", R"({"date":"2025-03-07","totalSec":60,"sessions":1,"lastSessionId":"ses_1"})", "ses_1", true },
        { "marked on the day before", R"({"date":"2025-03-06","totalSec":60,"sessions":1,"lastSessionId":"ses_1"})",
            "ses_1", true },
        { "another session marked", R"({"date":"2025-03-07","totalSec":60,"sessions":1,"lastSessionId":"ses_0"})",
            "ses_1", false },
        { "no mark", R"({"date":"2025-03-07","totalSec":60,"sessions":1})", "ses_1", false },
        { "mark not text", R"({"date":"2025-03-07","lastSessionId":1})", "1", false },
        { "a session without identifier", R"({"date":"2025-03-07","lastSessionId":""})", std::nullopt, false },
        { "no file", std::nullopt, "ses_1", false },
        { "not JSON", R"({"lastSessionId":"ses_1")", "ses_1", false },
        { "not an object", R"(["ses_1"])", "ses_1", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(already_counted(c.stored, c.session), c.counted) << c.name;
}

TEST(LedgerMerge, APageViewOfTheDayNeverLowersItsCounts)
{
    const std::string credited = R"({"date":"2025-03-07","sessions":3,"totalSec":390})";
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::string incoming;
        std::string written;
    };
    const std::vector<Case> cases {
        { "view taken before the quit credit", credited, R"({"date":"2025-03-07","sessions":2,"totalSec":450})",
            R"({"date":"2025-03-07","sessions":3,"totalSec":450})" },
        { "fewer seconds, its own keys kept", credited,
            R"({"date":"2025-03-07","totalSec":300,"sessions":3,"lastSessionId":"ses_1"})",
            R"({"date":"2025-03-07","totalSec":390,"sessions":3,"lastSessionId":"ses_1"})" },
        { "a credit on top is stored as given", credited,
            R"({"date":"2025-03-07","totalSec":400,"sessions":4,"lastSessionId":"ses_2"})",
            R"({"date":"2025-03-07","totalSec":400,"sessions":4,"lastSessionId":"ses_2"})" },
        { "the same counts are stored as given", credited, R"({"totalSec":390,"sessions":3,"date":"2025-03-07"})",
            R"({"totalSec":390,"sessions":3,"date":"2025-03-07"})" },
        { "a new day starts afresh", credited, R"({"date":"2025-03-08","totalSec":10,"sessions":1})",
            R"({"date":"2025-03-08","totalSec":10,"sessions":1})" },
        { "the sign-out's empty text", credited, "", "" },
        { "not a record", credited, "{}", "{}" },
        { "no file", std::nullopt, R"({"date":"2025-03-07","totalSec":1,"sessions":1})",
            R"({"date":"2025-03-07","totalSec":1,"sessions":1})" },
        { "stored text not a record", "x", R"({"date":"2025-03-07","totalSec":1,"sessions":1})",
            R"({"date":"2025-03-07","totalSec":1,"sessions":1})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(merged_ledger(c.stored, c.incoming, "2025-03-07"), c.written) << c.name;
}

TEST(LedgerMerge, AnEarlierDayNeverReplacesALaterOne)
{
    const std::string stored = R"({"date":"2025-03-07","sessions":6,"totalSec":2000})";
    struct Case {
        const char* name;
        std::string incoming;
        std::string today;
        std::string written;
    };
    const std::vector<Case> cases {
        { "the day before", R"({"date":"2025-03-06","sessions":9,"totalSec":9000})", "2025-03-07", stored },
        { "the year before", R"({"date":"2024-12-31","sessions":1,"totalSec":5})", "2025-03-08", stored },
        { "a later day replaces", R"({"date":"2025-03-08","sessions":1,"totalSec":5})", "2025-03-08",
            R"({"date":"2025-03-08","sessions":1,"totalSec":5})" },
        { "a stored day still to come holds nothing back", R"({"date":"2025-03-06","sessions":1,"totalSec":5})",
            "2025-03-06", R"({"date":"2025-03-06","sessions":1,"totalSec":5})" },
        { "a date not written YYYY-MM-DD is stored as given", R"({"date":"2025-3-6","sessions":1,"totalSec":5})",
            "2025-03-07", R"({"date":"2025-3-6","sessions":1,"totalSec":5})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(merged_ledger(stored, c.incoming, c.today), c.written) << c.name;
    // A stored date not written YYYY-MM-DD is replaced by any day's record.
    EXPECT_EQ(
        merged_ledger(R"({"date":"2025-3-7","sessions":6})", R"({"date":"2025-03-06","sessions":1})", "2025-03-07"),
        R"({"date":"2025-03-06","sessions":1})");
}

class LedgerFile : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path()
            / ("tallomer-ledger-" + std::to_string(::getpid()) + "-"
                + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file_text() const { return db::kv::read_text_file(dir / LEDGER_FILE).value_or("<none>"); }

    fs::path dir;
};

TEST_F(LedgerFile, BrokenFileIsReplacedByTodaysRecord)
{
    std::ofstream(dir / LEDGER_FILE, std::ios::binary) << "\xff\xfe not text";
    ASSERT_TRUE(credit_ledger_file(dir, "2025-03-07", 42));
    EXPECT_EQ(file_text(), R"({"date":"2025-03-07","sessions":1,"totalSec":42})");
    ASSERT_TRUE(credit_ledger_file(dir, "2025-03-07", 8));
    EXPECT_EQ(file_text(), R"({"date":"2025-03-07","sessions":2,"totalSec":50})");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator {}), 1);
}

TEST_F(LedgerFile, SessionThePageAlreadyCountedIsNotCountedAgain)
{
    const std::string page = R"({"date":"2025-03-07","totalSec":300,"sessions":3,"lastSessionId":"ses_1"})";
    ASSERT_TRUE(db::kv::write_file_atomically(dir / LEDGER_FILE, page));
    EXPECT_EQ(credit_ledger_file(dir, "2025-03-07", 90, "ses_1"), Credit::AlreadyCounted);
    EXPECT_EQ(file_text(), page);
    EXPECT_EQ(credit_ledger_file(dir, "2025-03-07", 90, "ses_2"), Credit::Credited);
    EXPECT_EQ(file_text(), R"({"date":"2025-03-07","sessions":4,"totalSec":390})");
}

TEST_F(LedgerFile, MissingDirectoryIsAnErrorAndIsNotCreated)
{
    auto result = credit_ledger_file(dir / "gone", "2025-03-07", 42);
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().empty());
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST_F(LedgerFile, WaitsForTheKeyValueLockSoNoPageWriteIsLost)
{
    std::unique_lock held(db::kv::file_lock());
    auto credit = std::async(std::launch::async, [&] { return credit_ledger_file(dir, "2025-03-07", 10); });
    EXPECT_EQ(credit.wait_for(100ms), std::future_status::timeout);
    // The page's write lands while the credit waits; the credit then counts on it.
    ASSERT_TRUE(
        db::kv::write_file_atomically(dir / LEDGER_FILE, R"({"date":"2025-03-07","totalSec":100,"sessions":4})"));
    held.unlock();
    ASSERT_TRUE(credit.get());
    EXPECT_EQ(file_text(), R"({"date":"2025-03-07","sessions":5,"totalSec":110})");
}

TEST_F(LedgerFile, ThePageWriteAfterTheQuitCreditKeepsTheCredit)
{
    const std::string page_view = R"({"date":"2025-03-07","sessions":0,"totalSec":95})";
    ASSERT_TRUE(write_ledger_file(dir, R"({"date":"2025-03-07","sessions":0,"totalSec":0})", "2025-03-07"));
    ASSERT_EQ(credit_ledger_file(dir, "2025-03-07", 5, "ses_1"), Credit::Credited);
    // The page raises the day to the service's figure from the record it held before the credit.
    ASSERT_TRUE(write_ledger_file(dir, page_view, "2025-03-07"));
    EXPECT_EQ(file_text(), R"({"date":"2025-03-07","sessions":1,"totalSec":95})");
}

TEST(LedgerCreditThroughTheApp, UsesTheLocalDayAtTheMomentOfTheCredit)
{
    // 23:50 local time on 2025-03-07 in a zone two hours east of UTC.
    runtime::ManualClock clock(
        runtime::WallTime { std::chrono::sys_days { std::chrono::year { 2025 } / 3 / 7 } } + 21h + 50min, 2h);
    tallomer::testing::HarnessOptions options;
    options.clock = &clock;
    tallomer::testing::AppHarness harness(options);
    fs::create_directories(harness.data_dir);
    const auto started = clock.now();

    ASSERT_TRUE(credit_ledger(harness.app, 60));
    EXPECT_EQ(db::kv::read_text_file(harness.data_dir / LEDGER_FILE),
        std::optional<std::string>(R"({"date":"2025-03-07","sessions":1,"totalSec":60})"));

    // A session from 23:50 to 00:10 goes whole to the new day.
    clock.advance(20min);
    auto seconds = seconds_to_credit(started, clock.now());
    ASSERT_EQ(seconds, std::optional<std::uint64_t>(1200));
    ASSERT_TRUE(credit_ledger(harness.app, *seconds));
    EXPECT_EQ(db::kv::read_text_file(harness.data_dir / LEDGER_FILE),
        std::optional<std::string>(R"({"date":"2025-03-08","sessions":1,"totalSec":1200})"));
}

TEST(SecondsToCredit, WholeSecondsAndNothingWhenNotPositive)
{
    const runtime::WallTime t0 { std::chrono::seconds { 1'700'000'000 } };
    EXPECT_EQ(seconds_to_credit(t0, t0 + 1500ms), std::optional<std::uint64_t>(1));
    EXPECT_EQ(seconds_to_credit(t0, t0 + 999ms), std::nullopt);
    EXPECT_EQ(seconds_to_credit(t0, t0), std::nullopt);
    EXPECT_EQ(seconds_to_credit(t0 + 5s, t0), std::nullopt) << "a start in the future credits nothing";
    EXPECT_EQ(seconds_to_credit(t0, t0 + 2h), std::optional<std::uint64_t>(7200));
}

}
