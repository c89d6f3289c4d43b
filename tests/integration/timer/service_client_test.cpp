// The coaching client's requests against the fake service.

#include "session_fixture.h"
#include "timer/service_client.h"

#include <future>

using namespace std::chrono_literals;
using namespace timer;
using nlohmann::json;
using tallomer::testing::ScriptedAnswer;

namespace {

// These tests call the client functions directly and then read the fake service's request log, so
// no app event loop is started here. Failures are told apart by kind: an HTTP error keeps its
// status, while a missing token, an unreadable body or a timeout ends as Other.
class CoachingClient : public session_it::SessionTest { };

TEST_F(CoachingClient, WithoutATokenNothingIsSent)
{
    // Clears the log first, so that the final count of zero speaks for these two calls alone.
    ASSERT_TRUE(service->control("DELETE", "/requests"));
    auto got = get_dated(app, "/workspaces");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, Fail::Kind::Other);
    auto stopped = stop_server_timer_ending(app, "ws_acme", "quit", 0);
    EXPECT_FALSE(stopped.has_value());
    EXPECT_EQ(received("").size(), 0u);
}

TEST_F(CoachingClient, GetDatedGivesTheBodyAndTheServiceClock)
{
    const auto token = sign_in();
    ScriptedAnswer dated;
    dated.method = "GET";
    dated.path = "/api/workspaces";
    // No body is scripted, yet data is an array below: the service's own answer goes through and
    // just the Date header is set.
    dated.passthrough = true;
    dated.date = "Tue, 15 Nov 1994 08:12:31 GMT";
    ASSERT_TRUE(service->script(dated));
    auto got = get_dated(app, "/workspaces");
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->body["data"].is_array());
    ASSERT_TRUE(got->service_clock.has_value());
    // The Date header above as seconds since 1970 in UTC: 9084 days make 784857600, and 08:12:31
    // adds 29551.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*got->service_clock), 784887151);
    const auto sent = received("/api/workspaces");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["headers"]["authorization"], "Bearer " + token);
    EXPECT_FALSE(sent[0]["headers"].contains("user-agent"));

    dated.date = "no date at all";
    ASSERT_TRUE(service->script(dated));
    got = get_dated(app, "/workspaces");
    ASSERT_TRUE(got.has_value());
    // An unreadable Date costs the clock and nothing else. The call still succeeds, so callers
    // must be ready for a body without a service clock.
    EXPECT_FALSE(got->service_clock.has_value());
    EXPECT_TRUE(got->body["data"].is_array()) << "the body still comes";
}

TEST_F(CoachingClient, StatusAndBodyFailures)
{
    sign_in();
    ScriptedAnswer answer;
    answer.method = "GET";
    answer.path = "/api/workspaces";
    answer.status = 503;
    ASSERT_TRUE(service->script(answer));
    auto got = get_json(app, "/workspaces");
    ASSERT_FALSE(got.has_value());
    // The status is kept in the error, so a caller can tell a refusal by the service from a call
    // that got no usable answer.
    EXPECT_TRUE(got.error().is_status(503));

    answer.status = 200;
    answer.body = json("<html>not json</html>");
    answer.content_type = "text/html";
    ASSERT_TRUE(service->script(answer));
    got = get_json(app, "/workspaces");
    ASSERT_FALSE(got.has_value());
    // The status was 200, so this failure comes from the body alone and carries no HTTP error.
    EXPECT_EQ(got.error().kind, Fail::Kind::Other);
}

TEST_F(CoachingClient, StopEndsTheRunningTimerAndReadsTheReply)
{
    sign_in();
    const auto id = record_running_timer("ws_acme", clock.now());
    auto stopped = stop_server_timer_ending(app, "ws_acme", "idle", 612);
    ASSERT_TRUE(stopped.has_value()) << stopped.error();
    EXPECT_EQ(stopped->session_id, std::optional<std::string>(id));
    const auto sent = received("/api/workspaces/ws_acme/time/timer/stop");
    ASSERT_EQ(sent.size(), 1u);
    // The reason and idle seconds passed by the caller must arrive unchanged: 612 in, 612 out.
    EXPECT_EQ(sent[0]["body"], (json { { "idleSeconds", 612 }, { "reason", "idle" } }));

    struct Case {
        const char* name;
        int status;
        json body;
        bool ok;
        std::optional<std::string> session_id;
    };
    // A null data is a success without an id, since no timer was running, whereas a missing data
    // key is a failure. An id of the wrong type, such as the number 7, fails the whole call and is
    // not treated as absent.
    const std::vector<Case> cases {
        { "no timer", 200, json { { "data", nullptr } }, true, std::nullopt },
        { "ended", 200, json { { "data", { { "id", "s1" } } } }, true, "s1" },
        { "numeric id", 200, json { { "data", { { "id", 7 } } } }, false, std::nullopt },
        { "no data", 200, json { { "ok", true } }, false, std::nullopt },
        { "not JSON", 200, json("nope"), false, std::nullopt },
        { "refused", 404, json { { "message", "gone" } }, false, std::nullopt },
    };
    for (const auto& c : cases) {
        ScriptedAnswer answer;
        answer.method = "POST";
        answer.path = "/api/workspaces/ws_acme/time/timer/stop";
        answer.status = c.status;
        answer.body = c.body;
        ASSERT_TRUE(service->script(answer));
        auto result = stop_server_timer_ending(app, "ws_acme", "quit", 0);
        EXPECT_EQ(result.has_value(), c.ok) << c.name;
        // The id can be read only from a successful result, and a wrong outcome has already been
        // reported by the line above.
        if (result && c.ok)
            EXPECT_EQ(result->session_id, c.session_id) << c.name;
    }
}

TEST_F(CoachingClient, IdentifiersAreOnePathSegment)
{
    sign_in();
    ASSERT_TRUE(service->control("DELETE", "/requests"));
    (void)stop_server_timer_ending(app, "ws_acme/../ws_north", "quit", 0);
    const auto sent = received("");
    ASSERT_EQ(sent.size(), 1u);
    // The slashes are sent as %2F, so the identifier stays a single segment and the dots cannot
    // lead to ws_north. The dots themselves need no escaping.
    EXPECT_EQ(sent[0]["path"], "/api/workspaces/ws_acme%2F..%2Fws_north/time/timer/stop");
}

TEST_F(CoachingClient, AHangingServiceIsGivenUpAfterSixSeconds)
{
    sign_in();
    ScriptedAnswer hang;
    hang.method = "GET";
    hang.path = "/api/workspaces";
    hang.hold = true; // no answer until released: the call ends only at its own limit
    ASSERT_TRUE(service->script(hang));
    // The limit is measured in real time, not on the manual clock, so this test truly takes about
    // six seconds.
    const auto begun = std::chrono::steady_clock::now();
    auto call = std::async(std::launch::async, [&] { return get_json(app, "/workspaces"); });
    // The 60 s bound is far above the client's limit, so reaching it means that the client did not
    // give up by itself.
    const bool gave_up = call.wait_for(60s) == std::future_status::ready;
    const auto took = std::chrono::steady_clock::now() - begun;
    // Has to come before the check on gave_up. A failed ASSERT returns at once, and the destructor
    // of a future from std::async waits for its task, so a call still held by the service would
    // block the test there.
    ASSERT_TRUE(service->release_held());
    ASSERT_TRUE(gave_up) << "the call waited for the service's answer";
    const auto got = call.get();
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, Fail::Kind::Other);
    // Not sooner than the limit; a busy machine can only make it later.
    EXPECT_GE(took, 5500ms);
}

}
