// Nothing that carries the token follows a redirect: the service answers 3xx
// with a Location on another host (a second fake service, which records
// anything it gets), and that host must get nothing. The proxy answers the
// page the redirect's status; the account calls, the coaching client and
// presence take it as a refusal. The release feed, a plain GET of signed
// files, still follows. (Uploads: upload_edges_test.cpp.)

#include "auth/account.h"
#include "coaching/presence.h"
#include "session_fixture.h"
#include "sync/activity_sync.h"
#include "sync/api_request.h"
#include "timer/service_client.h"

using nlohmann::json;
using tallomer::testing::FakeService;
using tallomer::testing::ScriptedAnswer;
namespace as = activity_sync;

namespace {

const int REDIRECTS[] = { 301, 302, 303, 307, 308 };
const std::string ENTRIES = "/api/workspaces/ws_acme/time/sessions/ses_seed1/entries";
const json RECEIPT = { { "data", { { "accepted", 2 }, { "duplicates", 0 } } } };

FakeService* other_host()
{
    static std::unique_ptr<FakeService> started = [] {
        auto s = FakeService::start();
        return s ? std::move(*s) : nullptr;
    }();
    return started.get();
}

class Redirects : public session_it::SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        if (HasFatalFailure())
            return;
        elsewhere = other_host();
        ASSERT_NE(elsewhere, nullptr) << "the other host did not start";
        ASSERT_TRUE(elsewhere->reset());
        // The other host takes anything it is sent, as a hostile one would.
        ASSERT_TRUE(elsewhere->script(
            ScriptedAnswer { .method = "*", .path = ENTRIES, .status = 200, .body = RECEIPT, .times = std::nullopt }));
        token = sign_in();
    }

    // Answers `path` once with `status` and a Location at the same path on the other host.
    void redirect(const std::string& method, const std::string& path, int status)
    {
        ASSERT_TRUE(service->script(ScriptedAnswer {
            .method = method, .path = path, .status = status, .redirect_to = elsewhere->origin() + path }));
    }

    std::size_t seen_elsewhere() const
    {
        auto list = elsewhere->requests();
        EXPECT_TRUE(list.has_value());
        return list ? list->size() : 0;
    }

    FakeService* elsewhere { nullptr };
    std::string token;
};

TEST_F(Redirects, TheProxyAnswersTheRedirectToThePageAsItsStatus)
{
    struct Case {
        std::string method;
        std::string path; // under the REST base
        std::optional<json> body;
    };
    const Case cases[] = {
        { "GET", "/workspaces", std::nullopt },
        { "POST", "/workspaces/ws_acme/time/timer/start", json { { "projectCode", "WEB" }, { "taskCode", "WEB-14" } } },
        { "POST", "/workspaces/ws_acme/time/ws-ticket", json::object() },
    };
    for (const auto& c : cases) {
        for (int status : REDIRECTS) {
            SCOPED_TRACE(c.method + " " + c.path + " " + std::to_string(status));
            redirect(c.method, "/api" + c.path, status);
            auto reply = as::api_request(app, c.method, c.path, c.body);
            ASSERT_TRUE(reply.has_value()) << reply.error();
            EXPECT_EQ((*reply)["status"], status);
            EXPECT_EQ(seen_elsewhere(), 0u);
        }
    }
}

TEST_F(Redirects, EvenAClientToldToFollowDoesNotForARequestWithTheTokenOrABody)
{
    auto following = net::CurlClient::create(net::ClientOptions { .max_redirects = 5 });
    ASSERT_TRUE(following.has_value());
    for (int status : REDIRECTS) {
        SCOPED_TRACE(status);
        // The proxy's own request, on a client that follows.
        redirect("GET", "/api/workspaces", status);
        auto proxied = as::api_request(*harness->keychain, **following, api_base, "GET", "/workspaces", std::nullopt);
        ASSERT_TRUE(proxied.has_value()) << proxied.error();
        EXPECT_EQ((*proxied)["status"], status);

        // A body without a token: the user's activity on its own.
        redirect("POST", ENTRIES, status);
        net::Request upload { .method = "POST", .url = service->origin() + ENTRIES, .body = R"({"entries":[]})" };
        auto sent = (*following)->send(upload);
        ASSERT_TRUE(sent.has_value()) << sent.error();
        EXPECT_EQ(sent->status, status);
        EXPECT_EQ(sent->header("Location"), std::optional<std::string>(elsewhere->origin() + ENTRIES));
        EXPECT_EQ(seen_elsewhere(), 0u);
    }
}

TEST_F(Redirects, TheAccountCallsTakeARedirectAsAnAnswerAndFollowNothing)
{
    auto http = auth::client();
    redirect("GET", "/api/auth/get-session", 307);
    auto session = auth::auth_session(*harness->keychain, *http, api_base, {});
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(), "HTTP 307 Temporary Redirect");
    EXPECT_EQ(harness->keychain->peek("Hourlooms", "Hourlooms/auth_token"), std::optional<std::string>(token))
        << "a redirect is no sign-out";

    redirect("POST", "/api/auth/sign-out", 308);
    auth::revoke(*http, api_base, token);
    EXPECT_EQ(received("/api/auth/sign-out").size(), 1u);
    EXPECT_EQ(seen_elsewhere(), 0u);
}

TEST_F(Redirects, TheCoachingClientTakesARedirectAsARefusal)
{
    redirect("GET", "/api/workspaces", 302);
    auto got = timer::get_dated(app, "/workspaces");
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().is_status(302));

    record_running_timer("ws_acme", clock.now());
    redirect("POST", "/api/workspaces/ws_acme/time/timer/stop", 307);
    auto stopped = timer::stop_server_timer_ending(app, "ws_acme", "idle", 0);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), "the server answered 307");
    EXPECT_EQ(seen_elsewhere(), 0u);
}

TEST_F(Redirects, PresenceTakesARedirectAsARefusal)
{
    std::optional<std::string> fallback;
    set_presence(std::nullopt, std::string("ws_acme"));
    redirect("POST", "/api/workspaces/ws_acme/time/desktop/alive", 307);
    EXPECT_EQ(coaching::presence::say(app, fallback), coaching::presence::Said::Refused);

    redirect("POST", "/api/workspaces/ws_acme/time/desktop/closed", 308);
    EXPECT_EQ(coaching::presence::say_closed(app), coaching::presence::Farewell::Refused);
    EXPECT_EQ(seen_elsewhere(), 0u);
}

TEST_F(Redirects, TheReleaseFeedStillFollowsToItsSignedFiles)
{
    const std::string file = "/releases/hourlooms-app/latest.json";
    ASSERT_TRUE(elsewhere->control("PUT", "/releases/latest.json", json { { "body", R"({"version":"9.9.9"})" } }));
    redirect("GET", file, 302);
    auto http = as::client();
    auto got = http->send(net::Request { .url = service->origin() + file });
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, R"({"version":"9.9.9"})");
    EXPECT_EQ(seen_elsewhere(), 1u);
}

}
