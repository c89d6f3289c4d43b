// Bridge commands answer what happened: a read that failed is an error, a key
// the file system cannot hold is refused alike on both paths, and numbers and
// identifiers outside what the app can use are refused instead of cast or stored.

#include "app/dispatcher.h"
#include "app_harness.h"
#include "db/kv.h"
#include "runtime/identifier.h"
#include "timer/ledger_credit.h"
#include "tracking/tracker.h"
#include "tray/tray.h"

#include <gtest/gtest.h>

#include <fstream>

using host::Json;

namespace {

class BridgeAnswers : public testing::Test {
protected:
    void SetUp() override
    {
        harness.app->set_command_handler(app::dispatch);
        harness.app->set_setup([](const host::AppHandle& app) -> host::Status {
            tray::attach_tray(app);
            return {};
        });
        harness.start();
    }

    std::string error_of(const host::Reply& reply)
    {
        EXPECT_FALSE(reply.has_value()) << (reply ? reply->dump() : "");
        return reply ? std::string() : reply.error();
    }

    tallomer::testing::AppHarness harness;
};

TEST_F(BridgeAnswers, AKeyValueFileThatCannotBeReadIsAnErrorNotNull)
{
    std::filesystem::create_directories(harness.data_dir / "kv-daily_ledger.json");
    EXPECT_FALSE(error_of(harness.invoke("kv_read", Json { { "key", "daily_ledger" } })).empty());

    // What stays null: no file yet, and bytes that are not UTF-8.
    EXPECT_EQ(harness.invoke("kv_read", Json { { "key", "recent_tasks" } }), host::Reply(Json(nullptr)));
    std::ofstream(harness.data_dir / "kv-odd.json", std::ios::binary) << "\xff\xfe";
    EXPECT_EQ(harness.invoke("kv_read", Json { { "key", "odd" } }), host::Reply(Json(nullptr)));
}

TEST_F(BridgeAnswers, AKeyTooLongForAFileNameIsRefusedAlikeOnReadAndWrite)
{
    const std::string longest(db::kv::MAX_KEY_BYTES, 'k');
    ASSERT_TRUE(harness.invoke("kv_write", Json { { "key", longest }, { "value", "{}" } }).has_value())
        << "the longest key still fits its file and the temporary file beside it";
    EXPECT_EQ(harness.invoke("kv_read", Json { { "key", longest } }), host::Reply(Json("{}")));

    for (std::size_t length : { db::kv::MAX_KEY_BYTES + 1, std::size_t { 300 } }) {
        SCOPED_TRACE(length);
        const std::string key(length, 'k');
        EXPECT_EQ(error_of(harness.invoke("kv_write", Json { { "key", key }, { "value", "{}" } })), "invalid key");
        EXPECT_EQ(error_of(harness.invoke("kv_read", Json { { "key", key } })), "invalid key");
    }
}

TEST_F(BridgeAnswers, ThePagesLedgerWriteKeepsTheQuitCreditItDidNotSee)
{
    const auto write = [&](const std::string& value) {
        return harness.invoke("kv_write", Json { { "key", "daily_ledger" }, { "value", value } });
    };
    ASSERT_TRUE(write(R"({"date":"2025-03-07","sessions":0,"totalSec":0})"));
    ASSERT_TRUE(timer::credit_ledger_file(harness.data_dir, "2025-03-07", 5, "ses_1"));
    ASSERT_TRUE(write(R"({"date":"2025-03-07","sessions":0,"totalSec":9})"));
    const auto stored = harness.invoke("kv_read", Json { { "key", "daily_ledger" } });
    ASSERT_TRUE(stored && stored->is_string());
    EXPECT_EQ(stored->get<std::string>(), R"({"date":"2025-03-07","sessions":1,"totalSec":9})");
    // Other keys keep exactly the text written.
    ASSERT_TRUE(harness.invoke("kv_write", Json { { "key", "recent_tasks" }, { "value", "[]" } }));
    EXPECT_EQ(harness.invoke("kv_read", Json { { "key", "recent_tasks" } }), host::Reply(Json("[]")));
}

TEST_F(BridgeAnswers, APageStillOnYesterdayCannotWipeTodaysLedger)
{
    const auto write = [&](const std::string& value) {
        return harness.invoke("kv_write", Json { { "key", "daily_ledger" }, { "value", value } });
    };
    const auto stored = [&] {
        const auto read = harness.invoke("kv_read", Json { { "key", "daily_ledger" } });
        if (!read)
            return "error: " + read.error();
        return read->is_string() ? read->get<std::string>() : read->dump();
    };
    ASSERT_TRUE(write(R"({"date":"2025-03-07","sessions":6,"totalSec":2000})"));
    // A window left open over midnight writes the day before; the write still answers null.
    EXPECT_EQ(write(R"({"date":"2025-03-06","sessions":2,"totalSec":700})"), host::Reply(Json(nullptr)));
    ASSERT_TRUE(write(R"({"date":"2025-03-07","sessions":1,"totalSec":5})"));
    EXPECT_EQ(stored(), R"({"date":"2025-03-07","sessions":6,"totalSec":2000})");
    // The sign-out's empty text still empties it.
    ASSERT_TRUE(write(""));
    EXPECT_EQ(stored(), "");
}

TEST_F(BridgeAnswers, TickTrayTitleTakesOnlyAWholeCountOfSecondsThatFitsATimer)
{
    const std::pair<Json, bool> cases[] = {
        { Json(75), true },
        { Json(0), true },
        { Json(-5), true }, // a page clock a little ahead shows 00:00
        { Json(app::MAX_TRAY_ELAPSED_SECONDS), true },
        { Json(app::MAX_TRAY_ELAPSED_SECONDS + 1), false },
        { Json(-app::MAX_TRAY_ELAPSED_SECONDS - 1), false },
        { Json(1e300), false },
        { Json(9.2e18), false },
        { Json(std::uint64_t { 1 } << 63), false },
        { Json(std::numeric_limits<std::int64_t>::min()), false },
        { Json(75.5), false },
        { Json("75"), false },
    };
    for (const auto& [elapsed, accepted] : cases) {
        SCOPED_TRACE(elapsed.dump());
        const auto reply = harness.invoke("tick_tray_title", Json { { "elapsed", elapsed } });
        EXPECT_EQ(reply.has_value(), accepted) << (reply ? reply->dump() : reply.error());
        if (!accepted)
            EXPECT_TRUE(reply.error().starts_with("invalid args `elapsed` for command `tick_tray_title`: "))
                << reply.error();
    }
    ASSERT_TRUE(harness.invoke("tick_tray_title", Json { { "elapsed", nullptr } }));
}

TEST_F(BridgeAnswers, StartTrackingRefusesASessionIdTheServiceCannotTake)
{
    harness.app->manage(std::make_shared<tracking::TrackerState>());
    const std::string huge(1 << 20, 's');
    for (const auto& id : { huge, std::string(runtime::MAX_IDENTIFIER_BYTES + 1, 's') }) {
        const auto error
            = error_of(harness.invoke("start_tracking", Json { { "sessionId", id }, { "taskId", "WEB-14" } }));
        EXPECT_EQ(error, "sessionId is longer than 256 bytes");
    }
    auto tracker = harness.app->try_state<tracking::TrackerState>();
    EXPECT_FALSE(tracker->running.read().value()) << "nothing was started";
}

}
