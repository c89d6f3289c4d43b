// The service proxy against a real HTTP server on 127.0.0.1.

#include "auth/account.h"
#include "service_fixture.h"
#include "sync/api_request.h"

#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using commands_it::ServiceTest;
using nlohmann::json;
using tallomer::testing::ScriptedAnswer;

namespace {

// Calls activity_sync::api_request and checks both ends of the exchange: the JSON reply or error
// text the caller gets, and the request as the service recorded it. A test scripts an answer,
// sends through call(), then reads received() for that path. An answer with any of the tested
// statuses is a value holding "status" and "body", while a refused path or a transport failure is
// the error side of the std::expected. Paths are given to call() below the REST base, so
// "/workspaces" is recorded as "/api/workspaces". A token has to be stored before the call that
// should carry it.
class ApiRequest : public ServiceTest {
protected:
    std::expected<json, std::string> call(
        const std::string& method, const std::string& path, const std::optional<json>& body = std::nullopt)
    {
        // A new client for each call, so the cases inside one test share the keychain and the
        // service but no client object.
        auto http = auth::client();
        return activity_sync::api_request(keychain, *http, api_base, method, path, body);
    }
};

// A loopback port with nothing listening on it.
int closed_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so sin_port is 0 and bind lets the kernel pick a free port. Listen is never called,
    // and after the close a connection attempt finds nobody there.
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // getsockname reads this as the size of the buffer before it writes the real length back, so
    // it must be set first.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The port is stored in network byte order. Port 40000 is 0x9C40; read unswapped on a
    // little-endian machine it would come out as 0x409C, which is 16540.
    return ntohs(addr.sin_port);
}

TEST_F(ApiRequest, ProxiesWithTheStoredTokenAndTheDesktopAgent)
{
    // The token comes from the service itself, so the 200 below also shows that the stored token
    // was accepted.
    auto token = service->issue_token();
    ASSERT_TRUE(token.has_value());
    store_token(*token);

    // Lower case on purpose: the service must record "GET", so the proxy has to normalise the
    // method.
    auto reply = call("get", "/workspaces");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ((*reply)["status"], 200);
    // The reply carries the service's body as a string, not as nested JSON, so it takes a second
    // parse.
    auto body = json::parse((*reply)["body"].get<std::string>());
    EXPECT_TRUE(body.contains("data"));
    // Searches the whole serialised reply, so a token under any key would be found.
    EXPECT_EQ(reply->dump().find(*token), std::string::npos) << "the token never goes back to the page";

    auto seen = received("/api/workspaces");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "GET");
    EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer " + *token);
    EXPECT_EQ(seen[0]["headers"]["accept"], "application/json");
    // Compared whole, so a change to the agent string, its version included, has to be made here
    // too.
    EXPECT_EQ(seen[0]["headers"]["user-agent"], "Tallomer-Desktop/0.9.7");
}

TEST_F(ApiRequest, EveryStatusIsAnAnswerNotAnError)
{
    for (int status : { 404, 401, 500, 422 }) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(service->script(ScriptedAnswer {
            .path = "/api/things/x", .status = status, .body = json { { "message", "Nope." }, { "error", "NOPE" } } }));
        auto reply = call("GET", "/things/x");
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_EQ((*reply)["status"], status);
        EXPECT_EQ(
            json::parse((*reply)["body"].get<std::string>()), (json { { "message", "Nope." }, { "error", "NOPE" } }));
    }
}

TEST_F(ApiRequest, WithoutATokenTheRequestStillGoesWithoutAuthorization)
{
    // Nothing was stored, so the 401 is the service's own answer: the proxy neither refuses early
    // nor sends an empty Authorization header.
    auto reply = call("GET", "/workspaces");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["status"], 401);
    auto seen = received("/api/workspaces");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0]["headers"].contains("authorization"));
}

TEST_F(ApiRequest, BodyOnlyWhenPresentAndNotNull)
{
    struct Case {
        const char* name;
        std::optional<json> body;
        bool sends;
    };
    // The first two cases differ in C++ but not on the wire: an empty optional and an optional
    // holding JSON null both send no body. An empty object is still a body.
    const std::vector<Case> cases {
        { "missing", std::nullopt, false },
        { "null", json(nullptr), false },
        { "empty object", json::object(), true },
        { "object", json { { "idleSeconds", 12 }, { "reason", "idle" } }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses the same path, so earlier requests must be gone for the count of 1 below
        // to hold.
        ASSERT_TRUE(service->reset());
        ASSERT_TRUE(service->script(ScriptedAnswer { .path = "/api/echo", .status = 204 }));
        auto reply = call("Patch", "/echo", c.body);
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_EQ((*reply)["status"], 204);
        // A 204 has no content, yet the key is still there and holds an empty string.
        EXPECT_EQ((*reply)["body"], "");
        auto seen = received("/api/echo");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]["method"], "PATCH");
        if (c.sends) {
            EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
            EXPECT_EQ(seen[0]["body"], *c.body);
        } else {
            EXPECT_FALSE(seen[0]["headers"].contains("content-type"));
            EXPECT_TRUE(seen[0]["body"].is_null());
        }
    }
}

TEST_F(ApiRequest, QueryStringGoesOutAsBuiltAndRootPathIsAllowed)
{
    ASSERT_TRUE(service->script(ScriptedAnswer { .path = "/api/workspaces", .status = 200, .body = json::array() }));
    auto reply = call("GET", "/workspaces?limit=10&q=a%20b&flag");
    ASSERT_TRUE(reply.has_value());
    auto seen = received("/api/workspaces");
    ASSERT_EQ(seen.size(), 1u);
    // The service shows the decoded query, so "a%20b" arrives as "a b"; had the proxy encoded the
    // percent sign again, it would read "a%20b".
    EXPECT_EQ(seen[0]["query"]["limit"], "10");
    EXPECT_EQ(seen[0]["query"]["q"], "a b");

    ASSERT_TRUE(service->script(ScriptedAnswer { .path = "/api/", .status = 200, .body = "root" }));
    reply = call("GET", "/");
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["body"], "root");
}

TEST_F(ApiRequest, RefusedPathsNeverReachTheService)
{
    // Each path could lead out of the API base or be read in two ways: a leading "//" can name a
    // host, "%2e%2e" decodes to "..", "%2F" can hide a dot segment, and "%5C" is a backslash. The
    // last literal holds one backslash.
    for (const char* path :
        { "//127.0.0.1/x", "/a/../b", "/%2e%2e/__control/reset", "/a%2F..%2F__control", "/a%5Cb", "/a b", "/x\\y" }) {
        SCOPED_TRACE(path);
        auto reply = call("GET", path);
        ASSERT_FALSE(reply.has_value());
        EXPECT_EQ(reply.error(), "Not a Tallomer API path.");
    }
    // Asks for requests on every path, since one that slipped through could arrive under a
    // different path than the one given.
    auto all = service->requests();
    ASSERT_TRUE(all.has_value());
    EXPECT_TRUE(all->empty());
}

TEST_F(ApiRequest, AnEncodedSlashStaysInsideItsSegment)
{
    // "%2F" alone is allowed. Decoded on the way, the path would become /api/items/a/b and miss
    // this scripted answer.
    ASSERT_TRUE(service->script(ScriptedAnswer { .path = "/api/items/a%2Fb", .status = 200, .body = "one item" }));
    auto reply = call("GET", "/items/a%2Fb");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ((*reply)["status"], 200);
    EXPECT_EQ((*reply)["body"], "one item");
    EXPECT_EQ(received("/api/items/a%2Fb").size(), 1u);
}

TEST_F(ApiRequest, TransportFailuresAreOneText)
{
    store_token("tok-never-shown");
    ASSERT_TRUE(service->script(ScriptedAnswer { .path = "/api/drop", .close_connection = true }));
    auto dropped = call("GET", "/drop");
    ASSERT_FALSE(dropped.has_value());
    EXPECT_EQ(dropped.error(), "Could not reach Tallomer. Check your connection.");

    // Here no connection is made at all, while above it is closed without an answer. Both must
    // give the same text.
    auto http = auth::client();
    auto unreachable = activity_sync::api_request(keychain, *http,
        "http://127.0.0.1:" + std::to_string(closed_port()) + "/api", "GET", "/workspaces", std::nullopt);
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_EQ(unreachable.error(), "Could not reach Tallomer. Check your connection.");
}

TEST_F(ApiRequest, ClientTimeLimitCoversTheWholeRequest)
{
    // The same client kind with a short limit, so the test does not wait 20 s.
    auto http = net::CurlClient::create({ .timeout = 300ms, .user_agent = std::nullopt });
    ASSERT_TRUE(http.has_value());
    // The service never answers until released: a reply at all means the limit ended the wait.
    ASSERT_TRUE(service->script(ScriptedAnswer { .path = "/api/slow", .status = 200, .hold = true }));
    // On its own thread, so a missing time limit fails the test instead of hanging it. A deferred
    // launch would never report ready.
    auto call = std::async(std::launch::async,
        [&] { return activity_sync::api_request(keychain, **http, api_base, "GET", "/slow", std::nullopt); });
    const bool gave_up = call.wait_for(30s) == std::future_status::ready;
    // Release comes before the assertion: the future's destructor waits for the thread, so
    // returning early with the request still held could block the test.
    ASSERT_TRUE(service->release_held());
    ASSERT_TRUE(gave_up) << "the request waited for the service's answer";
    const auto reply = call.get();
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "Could not reach Tallomer. Check your connection.");
}

TEST_F(ApiRequest, ClientReadsStatusHeadersAndDate)
{
    ASSERT_TRUE(service->script(
        ScriptedAnswer { .path = "/api/dated", .status = 200, .body = "ok", .date = "Tue, 02 Dec 2025 10:00:00 GMT" }));
    auto http = activity_sync::client();
    auto reply = http->send(net::Request { .method = "GET", .url = api_base + "/dated" });
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "ok");
    EXPECT_EQ(reply->header("date"), std::optional<std::string>("Tue, 02 Dec 2025 10:00:00 GMT"));
    EXPECT_EQ(reply->header("Content-Type"), std::optional<std::string>("text/plain; charset=utf-8"));
    auto seen = received("/api/dated");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0]["headers"].contains("user-agent")) << "the plain client sends no user agent";
}

TEST_F(ApiRequest, HeaderValuesCannotSmuggleLines)
{
    // Copied into the Authorization header as it is, the CR LF would end that line and start an
    // X-Injected header. The request must fail before anything is sent.
    store_token("tok\r\nX-Injected: 1");
    auto reply = call("GET", "/workspaces");
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "Could not reach Tallomer. Check your connection.");
    EXPECT_TRUE(received("/api/workspaces").empty());
}

}
