// The pieces of the coaching client that need no service: the shared client,
// the service clock, the stop's body and reply, and addresses.

#include "timer/service_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

using host::Json;
using namespace timer;

namespace {

class NullClient final : public net::HttpClient {
public:
    net::SendResult send(const net::Request&) override { return std::unexpected("not sent"); }
};

TEST(CoachingClient, IsBuiltOnceWithASixSecondLimitAndNoUserAgent)
{
    auto first = client::CLIENT().get();
    ASSERT_TRUE(first.has_value());
    auto second = client::CLIENT().get();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->get(), second->get());
    auto* curl = dynamic_cast<net::CurlClient*>(first->get());
    ASSERT_NE(curl, nullptr);
    EXPECT_EQ(curl->options().timeout, std::chrono::milliseconds(6000));
    EXPECT_FALSE(curl->options().user_agent.has_value());
}

// The heartbeat and the watchdog call the service until the process ends, also
// while a program that returns from main runs its exit handlers.
TEST(CoachingClientDeathTest, StaysUsableWhileTheProcessEnds)
{
    // A fresh process, so that the client is first built inside the statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before the client is built: runs after whatever the build registered.
            std::atexit([] { std::_Exit(client::CLIENT().get().has_value() ? 0 : 2); });
            (void)client::CLIENT().get();
            std::exit(1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(CoachingClient, AFailedBuildIsTriedAgainAndNeverReplacedByAClientWithoutLimit)
{
    int builds = 0;
    client::SharedClient shared([&]() -> std::expected<std::unique_ptr<net::HttpClient>, std::string> {
        if (++builds == 1)
            return std::unexpected("no client today");
        return std::make_unique<NullClient>();
    });
    auto failed = shared.get();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "no client today");
    auto built = shared.get();
    ASSERT_TRUE(built.has_value());
    auto again = shared.get();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(built->get(), again->get());
    EXPECT_EQ(builds, 2);
}

TEST(CoachingClient, ConcurrentFirstUsersShareOneBuild)
{
    std::atomic<int> builds { 0 };
    client::SharedClient shared([&]() -> std::expected<std::unique_ptr<net::HttpClient>, std::string> {
        ++builds;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::make_unique<NullClient>();
    });
    std::vector<net::HttpClient*> seen(8);
    std::vector<std::thread> users;
    for (std::size_t i = 0; i < seen.size(); ++i)
        users.emplace_back([&, i] { seen[i] = shared.get().value().get(); });
    for (auto& t : users)
        t.join();
    EXPECT_EQ(builds.load(), 1);
    for (auto* c : seen)
        EXPECT_EQ(c, seen.front());
}

TEST(ServiceDate, ReadsHttpDatesAndRefusesAnythingElse)
{
    struct Case {
        std::string value;
        std::optional<std::int64_t> unix_seconds;
    };
    const std::vector<Case> cases {
        { "Tue, 15 Nov 1994 08:12:31 GMT", 784887151 },
        { "Tue, 15 Nov 1994 10:12:31 +0200", 784887151 },
        { "Tue, 15 Nov\t1994 08:12:31 GMT", 784887151 },
        { "Tue, 15 Nov 1994 08:12:31 GMT\xc3\xa9", std::nullopt },
        { "Tue, 15 Nov 1994\x01 08:12:31 GMT", std::nullopt },
        { "not a date", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        auto parsed = parse_service_date(c.value);
        if (!c.unix_seconds) {
            EXPECT_FALSE(parsed.has_value()) << c.value;
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << c.value;
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(parsed->time_since_epoch()).count(), *c.unix_seconds)
            << c.value;
    }
}

TEST(TimerStop, BodyHasIdleSecondsThenReason)
{
    EXPECT_EQ(stop_body("quit", 0).dump(), R"({"idleSeconds":0,"reason":"quit"})");
    EXPECT_EQ(stop_body("idle", 612).dump(), R"({"idleSeconds":612,"reason":"idle"})");
}

TEST(TimerStop, EndedSessionReadsTheReply)
{
    struct Case {
        const char* body;
        std::optional<EndedSession> ended;
    };
    const std::vector<Case> cases {
        { R"({"data":null})", EndedSession {} },
        { R"({"data":{"id":"s1","endedAt":"x"}})", EndedSession { "s1" } },
        { R"({"data":{"id":7}})", std::nullopt },
        { R"({"data":{}})", std::nullopt },
        { R"({"data":"s1"})", std::nullopt },
        { R"({"other":1})", std::nullopt },
        { R"([{"data":null}])", std::nullopt },
        { R"(null)", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ended_session(Json::parse(c.body)), c.ended) << c.body;
}

TEST(TimerStop, WorkspaceIsOnePathSegment)
{
    EXPECT_EQ(workspace_url("http://h/api", "ws_acme", "/time/timer/stop"),
        "http://h/api/workspaces/ws_acme/time/timer/stop");
    EXPECT_EQ(workspace_url("http://h/api", "../x", "/time/desktop/alive"),
        "http://h/api/workspaces/..%2Fx/time/desktop/alive");
    EXPECT_EQ(workspace_url("http://h/api", "a b?c#d", ""), "http://h/api/workspaces/a%20b%3Fc%23d");
    EXPECT_EQ(workspace_url("http://h/api", "..", ""), "http://h/api/workspaces/%2E%2E");
}

}
