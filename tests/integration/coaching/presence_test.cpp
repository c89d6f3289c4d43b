// One presence attempt and the farewell against the fake service.

#include "coaching/presence.h"
#include "session_fixture.h"

using namespace std::chrono_literals;
using coaching::presence::Farewell;
using coaching::presence::Said;
using tallomer::testing::ScriptedAnswer;

namespace {

// Adds a request log and a fallback workspace to the session fixture, so that a test can check
// both what a call returns and exactly which requests it sent.
class PresenceService : public session_it::SessionTest {
protected:
    // Turns the service's recorded requests into "METHOD path" strings in log order. Tests compare
    // the whole vector, so a request too many or in the wrong order fails as surely as a missing
    // one.
    std::vector<std::string> paths()
    {
        std::vector<std::string> out;
        for (const auto& r : received(""))
            out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
        return out;
    }
    void clear() { ASSERT_TRUE(service->control("DELETE", "/requests")); }

    // Handed to say by reference, which may fill it or empty it. GoogleTest builds a new fixture
    // object for every test, so it starts out empty in each.
    std::optional<std::string> fallback;
};

TEST_F(PresenceService, WithNothingSelectedTheFirstWorkspaceIsFetchedOnceAndReported)
{
    sign_in();
    EXPECT_EQ(coaching::presence::say(app, fallback), Said::Accepted);
    EXPECT_EQ(paths(),
        (std::vector<std::string> { "GET /api/workspaces", "POST /api/workspaces/ws_acme/time/desktop/alive" }));
    // The fetched workspace is now kept in the caller's fallback, which is why the second say
    // below goes straight to the POST without another GET.
    EXPECT_EQ(fallback, std::optional<std::string>("ws_acme"));
    EXPECT_EQ(presence->last_said_workspace.read().value(), std::optional<std::string>("ws_acme"));

    clear();
    EXPECT_EQ(coaching::presence::say(app, fallback), Said::Accepted);
    EXPECT_EQ(paths(), (std::vector<std::string> { "POST /api/workspaces/ws_acme/time/desktop/alive" }));
}

TEST_F(PresenceService, SessionBeatsSelectionBeatsFallback)
{
    sign_in();
    // The fallback and the selection name different workspaces, so the POST to ws_north can only
    // have come from the selection.
    fallback = "ws_acme";
    set_presence(std::nullopt, "ws_north");
    EXPECT_EQ(coaching::presence::say(app, fallback), Said::Accepted);
    EXPECT_EQ(paths(), (std::vector<std::string> { "POST /api/workspaces/ws_north/time/desktop/alive" }));

    // The selection stays on ws_north while a session on ws_acme is put in place, so a POST to
    // ws_acme shows that the session wins.
    clear();
    **sessions->active.lock() = timer::ActiveSession { "ws_acme", "s1", clock.now(), clock.now() };
    EXPECT_EQ(coaching::presence::say(app, fallback), Said::Accepted);
    EXPECT_EQ(paths(), (std::vector<std::string> { "POST /api/workspaces/ws_acme/time/desktop/alive" }));
    EXPECT_EQ(presence->last_said_workspace.read().value(), std::optional<std::string>("ws_acme"));
}

TEST_F(PresenceService, RefusalWith404Or403DropsTheFallbackWhereverTheWorkspaceCameFrom)
{
    sign_in();
    fallback = "ws_acme";
    ScriptedAnswer refuse;
    refuse.method = "POST";
    refuse.path = "/api/workspaces/ws_acme/time/desktop/alive";
    refuse.status = 404;
    // The scripted answer serves a single request: the next say to the same path is accepted
    // without the script being removed.
    ASSERT_TRUE(service->script(refuse));
    EXPECT_EQ(coaching::presence::say(app, fallback), Said::Refused);
    EXPECT_EQ(fallback, std::nullopt);
    EXPECT_EQ(presence->last_said_workspace.read().value(), std::nullopt);

    clear();
    EXPECT_EQ(coaching::presence::say(app, fallback), Said::Accepted);
    EXPECT_EQ(paths(),
        (std::vector<std::string> { "GET /api/workspaces", "POST /api/workspaces/ws_acme/time/desktop/alive" }))
        << "the list is fetched again";

    // The selection moves to ws_north while the fallback still holds ws_acme from the accepted
    // attempt above. The refusal therefore concerns a workspace other than the fallback, and the
    // fallback is dropped all the same.
    set_presence(std::nullopt, "ws_north");
    refuse.path = "/api/workspaces/ws_north/time/desktop/alive";
    refuse.status = 403;
    ASSERT_TRUE(service->script(refuse));
    // Guards the check below: had the fallback been empty already, finding it empty after the
    // refusal would prove nothing.
    ASSERT_EQ(fallback, std::optional<std::string>("ws_acme"));
    EXPECT_EQ(coaching::presence::say(app, fallback), Said::Refused);
    EXPECT_EQ(fallback, std::nullopt);
}

TEST_F(PresenceService, OtherRefusalsAndNoAnswerKeepTheFallback)
{
    sign_in();
    fallback = "ws_acme";
    ScriptedAnswer answer;
    answer.method = "POST";
    answer.path = "/api/workspaces/ws_acme/time/desktop/alive";
    answer.status = 500;
    ASSERT_TRUE(service->script(answer));
    EXPECT_EQ(coaching::presence::say(app, fallback), Said::Refused);
    EXPECT_EQ(fallback, std::optional<std::string>("ws_acme"));

    answer.status = 200;
    // With the connection closed, the outcome is NoAnswer even though the scripted status is 200.
    answer.close_connection = true;
    ASSERT_TRUE(service->script(answer));
    EXPECT_EQ(coaching::presence::say(app, fallback), Said::NoAnswer);
    EXPECT_EQ(fallback, std::optional<std::string>("ws_acme"));
}

TEST_F(PresenceService, SignedOutSendsNothingAtAll)
{
    // A workspace is selected, so being signed out is what stops both calls, not the lack of a
    // workspace to name.
    set_presence(std::nullopt, "ws_acme");
    clear();
    EXPECT_EQ(coaching::presence::say(app, fallback), Said::NotSent);
    EXPECT_EQ(coaching::presence::say_closed(app), Farewell::NotSent);
    EXPECT_TRUE(paths().empty());
}

TEST_F(PresenceService, WorkspaceGoesIntoTheAddressAsOneSegment)
{
    sign_in();
    // The slash has to be sent as %2F. Left as it is, "../ws_acme" would add a segment and the
    // dots could climb out of /api/workspaces.
    set_presence(std::nullopt, "../ws_acme");
    clear();
    EXPECT_EQ(coaching::presence::say(app, fallback), Said::Refused);
    EXPECT_EQ(paths(), (std::vector<std::string> { "POST /api/workspaces/..%2Fws_acme/time/desktop/alive" }));
}

TEST_F(PresenceService, FarewellNamesTheLastReportedWorkspaceElseTheSelectedOne)
{
    struct Case {
        const char* name;
        std::optional<std::string> last_said;
        std::optional<std::string> selected;
        // Empty when no request is expected at all; the loop then checks for NotSent and an empty
        // log.
        std::optional<std::string> path;
    };
    const std::vector<Case> cases {
        { "reported A, selected B", "ws_acme", "ws_north", "/api/workspaces/ws_acme/time/desktop/closed" },
        { "nothing reported", std::nullopt, "ws_north", "/api/workspaces/ws_north/time/desktop/closed" },
        { "neither", std::nullopt, std::nullopt, std::nullopt },
    };
    sign_in();
    // The active session and the fallback are never consulted.
    **sessions->active.lock() = timer::ActiveSession { "ws_other", "s1", clock.now(), clock.now() };
    for (const auto& c : cases) {
        clear();
        set_presence(c.last_said, c.selected);
        const auto farewell = coaching::presence::say_closed(app);
        if (!c.path) {
            EXPECT_EQ(farewell, Farewell::NotSent) << c.name;
            EXPECT_TRUE(paths().empty()) << c.name;
            continue;
        }
        EXPECT_EQ(farewell, Farewell::Told) << c.name;
        EXPECT_EQ(paths(), (std::vector<std::string> { "POST " + *c.path })) << c.name;
        // The farewell carries an empty JSON object as its body, not a missing or null one.
        EXPECT_EQ(received(*c.path)[0]["body"], nlohmann::json::object()) << c.name;
    }
}

TEST_F(PresenceService, FarewellOutcomes)
{
    sign_in();
    set_presence("ws_acme", std::nullopt);
    ScriptedAnswer answer;
    answer.method = "POST";
    answer.path = "/api/workspaces/ws_acme/time/desktop/closed";
    answer.status = 404;
    ASSERT_TRUE(service->script(answer));
    EXPECT_EQ(coaching::presence::say_closed(app), Farewell::Refused);

    answer.status = 200;
    answer.close_connection = true;
    ASSERT_TRUE(service->script(answer));
    EXPECT_EQ(coaching::presence::say_closed(app), Farewell::Failed);

    // A service that does not answer: the wait ends at 2.5 s on the app's clock.
    answer.close_connection = false;
    answer.hold = true;
    ASSERT_TRUE(service->script(answer));
    // say_closed blocks until the fake clock moves, so it runs on a second thread while this one
    // advances the time.
    auto farewell = std::async(std::launch::async, [this] { return coaching::presence::say_closed(app); });
    // The clock may move only once the call is waiting on it. Advanced earlier, the wait would
    // begin at the later time and 2.5 s from here would not end it.
    ASSERT_TRUE(clock_waiters(1));
    // The request is on its own thread: it is held only once it has arrived.
    ASSERT_TRUE(tallomer::testing::eventually([&] { return count(answer.path) == 3; }))
        << "the farewell never reached the service";
    // 2499 ms leaves the call waiting and 1 ms more makes exactly 2500 ms, which pins the limit
    // from both sides.
    clock.advance(2499ms);
    EXPECT_EQ(clock.waiters(), 1u) << "stopped waiting before 2.5 s";
    clock.advance(1ms);
    ASSERT_EQ(farewell.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(farewell.get(), Farewell::TimedOut);
    // Answered here, the abandoned request cannot land in the next test's log.
    ASSERT_TRUE(service->release_held());
    // Three requests, because the refused one and the one whose connection was closed went to the
    // same path before the held one.
    auto answered = service->wait_for_requests(answer.path, 3, 10s);
    ASSERT_TRUE(answered && answered->size() == 3u);
}

}
