// Task commands run side by side: a slow service answer does not hold up a quick one.

#include "app_harness.h"
#include "fake_service.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using host::Json;
using tallomer::testing::AppHarness;
using tallomer::testing::FakeService;
using tallomer::testing::HarnessOptions;

namespace {

TEST(DispatchTasks, AnswersComeBackInTheOrderTheyFinish)
{
    auto fake = FakeService::start();
    ASSERT_TRUE(fake) << fake.error();
    AppHarness harness({ .setup = HarnessOptions::Setup::Product, .site_origin = (*fake)->origin() });
    harness.start();
    ASSERT_TRUE((*fake)->script(
        { .method = "GET", .path = "/api/slow", .status = 200, .body = Json { { "n", 1 } }, .delay = 1500ms }));
    ASSERT_TRUE((*fake)->script({ .method = "GET", .path = "/api/quick", .status = 200, .body = Json { { "n", 2 } } }));

    auto slow
        = harness.invoke_async("api_request", Json { { "method", "GET" }, { "path", "/slow" }, { "body", nullptr } });
    std::this_thread::sleep_for(100ms);
    auto quick = harness.invoke_async("api_request", Json { { "method", "get" }, { "path", "/quick" } });
    ASSERT_EQ(quick.wait_for(1200ms), std::future_status::ready) << "the quick call waited for the slow one";
    EXPECT_NE(slow.wait_for(0ms), std::future_status::ready);
    auto quick_reply = quick.get();
    ASSERT_TRUE(quick_reply) << quick_reply.error();
    EXPECT_EQ((*quick_reply)["status"], 200);
    ASSERT_EQ(slow.wait_for(5s), std::future_status::ready);
    auto slow_reply = slow.get();
    ASSERT_TRUE(slow_reply) << slow_reply.error();
    EXPECT_EQ(Json::parse((*slow_reply)["body"].get<std::string>())["n"], 1);

    // "body" null and "body" missing both send no body.
    auto received = (*fake)->requests();
    ASSERT_TRUE(received);
    int seen = 0;
    for (const auto& request : *received) {
        if (request["path"] == "/api/slow" || request["path"] == "/api/quick") {
            ++seen;
            EXPECT_TRUE(request["body"].is_null() || request["body"] == "") << request.dump();
        }
    }
    EXPECT_EQ(seen, 2);
}

}
