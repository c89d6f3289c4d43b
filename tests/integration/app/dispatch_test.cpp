// Task commands run side by side: a slow service answer does not hold up a quick one.

#include "app_harness.h"
#include "eventually.h"
#include "fake_service.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using host::Json;
using tallomer::testing::AppHarness;
using tallomer::testing::eventually;
using tallomer::testing::FakeService;
using tallomer::testing::HarnessOptions;

namespace {

// Proves that two api_request commands overlap by making the service hold the first answer until
// the second is back. The slow call is started and seen to arrive, then the quick one must finish
// while the slow one is still pending. After release_held both replies are read, and the service's
// request log is checked for bodies.
TEST(DispatchTasks, AnswersComeBackInTheOrderTheyFinish)
{
    auto fake = FakeService::start();
    ASSERT_TRUE(fake) << fake.error();
    AppHarness harness({ .setup = HarnessOptions::Setup::Product, .site_origin = (*fake)->origin() });
    harness.start();
    ASSERT_TRUE((*fake)->script(
        { .method = "GET", .path = "/api/slow", .status = 200, .body = Json { { "n", 1 } }, .hold = true }));
    ASSERT_TRUE((*fake)->script({ .method = "GET", .path = "/api/quick", .status = 200, .body = Json { { "n", 2 } } }));

    auto slow
        = harness.invoke_async("api_request", Json { { "method", "GET" }, { "path", "/slow" }, { "body", nullptr } });
    // Without this wait the quick call could overtake the slow one before it was sent, and the
    // test would show nothing about overlap.
    ASSERT_TRUE(eventually([&] {
        auto asked = (*fake)->requests("/api/slow");
        return asked && !asked->empty();
    })) << "the slow call never reached the service";
    // The service holds the slow answer until the quick one is back.
    auto quick = harness.invoke_async("api_request", Json { { "method", "get" }, { "path", "/quick" } });
    // The result is kept and asserted only after release_held, so a failure here does not leave
    // the slow call held.
    const bool quick_back = quick.wait_for(10s) == std::future_status::ready;
    EXPECT_NE(slow.wait_for(0ms), std::future_status::ready);
    ASSERT_TRUE((*fake)->release_held());
    ASSERT_TRUE(quick_back) << "the quick call waited for the slow one";
    auto quick_reply = quick.get();
    ASSERT_TRUE(quick_reply) << quick_reply.error();
    EXPECT_EQ((*quick_reply)["status"], 200);
    ASSERT_EQ(slow.wait_for(10s), std::future_status::ready);
    auto slow_reply = slow.get();
    ASSERT_TRUE(slow_reply) << slow_reply.error();
    EXPECT_EQ(Json::parse((*slow_reply)["body"].get<std::string>())["n"], 1);

    // "body" null and "body" missing both send no body.
    auto received = (*fake)->requests();
    ASSERT_TRUE(received);
    // The count guards the loop: with no matching request the body check would pass without
    // checking anything.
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
