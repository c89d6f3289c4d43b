// Browser sign-in end to end: the page calls auth_browser_start through the
// bridge of an app on the fake backend, a plain HTTP client plays the browser
// against the fake service, which sends it back to the app's loopback
// listener; the token exchange is real HTTP on 127.0.0.1.

#include "app/dispatcher.h"
#include "auth/sign_in.h"
#include "coaching/state.h"
#include "config/config.h"
#include "eventually.h"
#include "host/fake/fake_backend.h"
#include "net/http_client.h"
#include "platform/platform.h"
#include "service_fixture.h"

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using commands_it::ServiceTest;
using host::fake::DeliveredEvent;
using nlohmann::json;
using tallomer::testing::ScriptedAnswer;

namespace {

// A fixture runs the app on a thread of its own, while the test thread invokes commands and plays
// the browser. start() opens a flow and takes the loopback port and the state from the returned
// address; browse() or a Raw connection then delivers the callback. The outcome is read from the
// page, the events sent to the main window, the fake keychain and the requests the service
// recorded. Flow deadlines follow a manual clock, whereas waits for threads and sockets use real
// time.
constexpr const char* TOKEN_PATH = "/api/desktop/token";

// A raw loopback connection, for callbacks the test writes itself.
class Raw {
public:
    // Fails when nothing listens on the port, which is what port_closes() looks for. Success means
    // that the kernel has finished the handshake, not that the app has read anything, so a test
    // can hold a connection open before it cancels or restarts a flow.
    static std::optional<Raw> connect(std::uint16_t port)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            return std::nullopt;
        }
        return Raw(fd);
    }
    // Leaves -1 behind, so the moved-from object closes nothing. connect() depends on this: the
    // temporary Raw that it moves into the optional is destroyed at once and would otherwise close
    // the live socket.
    Raw(Raw&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    ~Raw()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // MSG_NOSIGNAL turns a write to a connection the app has already closed into an error instead
    // of a SIGPIPE that would end the test process. The error is dropped, since the tests judge by
    // what read_to_end() brings back.
    void send(std::string_view bytes) const { (void)::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Collects bytes until the peer closes. Ten seconds of silence or a receive error also end it,
    // with whatever has arrived by then. The limit starts again with each chunk, and an empty
    // string can mean a close, an error or a timeout.
    std::string read_to_end() const
    {
        std::string out;
        for (;;) {
            pollfd entry { m_fd, POLLIN, 0 };
            if (::poll(&entry, 1, 10'000) <= 0)
                return out;
            char buffer[4096];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return out;
            out.append(buffer, static_cast<std::size_t>(got));
        }
    }

private:
    explicit Raw(int fd)
        : m_fd(fd)
    {
    }
    int m_fd;
};

// Probes with a new connection about every 10 ms until one fails, for some 15 s of real time,
// because the listener goes away on another thread at some moment after the flow ends. While it
// lives, a probe reaches it as a connection that closes without sending a byte.
bool port_closes(std::uint16_t port)
{
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until) {
        if (!Raw::connect(port))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Looks for the key after "&" and otherwise after "?"; the 2 covers that separator and the equals
// sign. In "?challenge=ab&port=5000" the value of "port" starts 6 characters past the "&" and
// gives "5000". A last value runs to the end, because substr() clamps the huge count that npos
// leaves. Nothing is percent-decoded, and the key must be present in the address.
std::string query_value(const std::string& url, const std::string& key)
{
    const auto at = url.find("&" + key + "=") != std::string::npos ? url.find("&" + key + "=") + key.size() + 2
                                                                   : url.find("?" + key + "=") + key.size() + 2;
    return url.substr(at, url.find('&', at) - at);
}

// What start() learned about a flow. Empty strings and port 0 mean that the start failed.
struct SignInAddress {
    std::string url;
    std::uint16_t port;
    std::string state;
};

// What a browser shows after following the sign-in address to its end.
struct BrowserResult {
    // Stays 0 when no HTTP answer came, and error then says why. A sign-in page with a status
    // other than 200 sets error too, but keeps its status and body here.
    long status { 0 };
    std::string body;
    std::string error;
};

// Holds one app with its fake keychain, coach state and auth flow. The test keeps shared pointers
// to all three, so it can inspect them directly as well as through commands.
class BrowserSignIn : public ServiceTest {
protected:
    void SetUp() override
    {
        // The base has to come first, because the settings below take their origin and API base
        // from service.
        ServiceTest::SetUp();
        keys = std::make_shared<platform::fake::FakeKeychain>();
        auto platform = std::make_shared<platform::Platform>();
        platform->keychain = keys;
        auto config = std::make_shared<host::Settings>(config::build());
        config->build.site_origin = service->origin();
        config->build.api_base = service->api_base();
        host::Context context;
        context.settings = config;
        auto backend = std::make_unique<host::fake::FakeBackend>();
        // Taken before the move hands the backend to the app, so the pointer is good only while
        // the app keeps that backend.
        fake = backend.get();
        app = host::App::create(std::move(context), std::move(backend), platform, clock);
        coach = std::make_shared<coaching::CoachState>();
        flow = std::make_shared<auth::AuthFlow>();
        app->manage(coach);
        app->manage(flow);
        app->set_command_handler(app::dispatch);
        // run() keeps its thread busy until quit(), so the managed state and the command handler
        // are in place before it starts.
        loop = std::thread([this] { app->run({}); });
        ASSERT_TRUE(fake->wait_ready());
        // The main window starts out of sight, so that bringing it forward shows.
        ASSERT_TRUE(app->window("main")->hide());
        fake->deliver_window_event("main", host::WindowEventKind::Blurred);
        fake->wait_idle();
    }

    // The order matters: the cancel needs the running loop, the port checks need flows that have
    // ended, and the thread must be joined before its std::thread is destroyed. The checks on fake
    // and loop cover a SetUp that stopped early.
    void TearDown() override
    {
        if (fake)
            (void)wait(fake->invoke("main", "auth_browser_cancel"));
        for (auto port : ports)
            EXPECT_TRUE(port_closes(port)) << "port " << port << " stays open";
        if (loop.joinable()) {
            fake->quit();
            loop.join();
        }
    }

    // Turns a reply that does not come within 10 s into an error, so a stuck command fails its
    // test instead of hanging the run.
    static host::Reply wait(std::future<host::Reply> reply)
    {
        if (reply.wait_for(10s) != std::future_status::ready)
            return std::unexpected(std::string("no reply within 10 s"));
        return reply.get();
    }

    // Runs auth_browser_start and notes the port for TearDown. A failed start is recorded as a
    // test failure, but the test goes on with an empty address.
    SignInAddress start(json args = json::object())
    {
        auto reply = wait(fake->invoke("main", "auth_browser_start", std::move(args)));
        EXPECT_TRUE(reply.has_value()) << reply.error();
        if (!reply || !reply->is_string())
            return {};
        SignInAddress address { reply->get<std::string>(), 0, {} };
        address.port = static_cast<std::uint16_t>(std::stoi(query_value(address.url, "port")));
        address.state = query_value(address.url, "state");
        ports.push_back(address.port);
        return address;
    }

    // The browser: opens the sign-in page, then takes the page's approve step,
    // which sends it on to the app's callback.
    static BrowserResult browse(const std::string& sign_in_url)
    {
        net::ClientOptions options;
        options.timeout = 15s;
        // Approving leads to the app's loopback callback by redirect, so following redirects is
        // what carries the code and the state back, and the final body is the page the app itself
        // wrote.
        options.max_redirects = 3;
        auto browser = net::CurlClient::create(options);
        if (!browser)
            return { 0, {}, browser.error() };
        auto page = (*browser)->send(net::Request { "GET", sign_in_url, {}, std::nullopt });
        if (!page || page->status != 200)
            return { page ? page->status : 0, page ? page->body : "", page ? "sign-in page failed" : page.error() };
        std::string approve = sign_in_url;
        // The 14 characters are "/desktop-auth?". Replacing just these keeps the challenge, port
        // and state in the query for the approve step.
        approve.replace(approve.find("/desktop-auth?"), 14, "/desktop-auth/approve?");
        auto done = (*browser)->send(net::Request { "GET", approve, {}, std::nullopt });
        if (!done)
            return { 0, {}, done.error() };
        return { done->status, done->body, {} };
    }

    // The future comes from std::async, so destroying it waits for browse() to return. A test that
    // stops early with the exchange still held may have to sit out the client's timeout.
    struct HeldExchange {
        SignInAddress address;
        std::future<BrowserResult> browser;
    };
    // A browser follows a new flow's address while the service holds the token
    // exchange until release_held(); returns once the exchange has reached the service.
    HeldExchange browse_with_held_exchange()
    {
        // Scripted before start(), so the exchange cannot slip past unheld. With passthrough the
        // answer is the service's own, which makes the token released later a real one that can be
        // revoked.
        EXPECT_TRUE(service->script(
            ScriptedAnswer { .method = "POST", .path = TOKEN_PATH, .passthrough = true, .hold = true }));
        HeldExchange held { start(), {} };
        // The lambda copies the address, because the thread goes on running after this function
        // has returned held.
        held.browser = std::async(std::launch::async, [url = held.address.url] { return browse(url); });
        EXPECT_TRUE(tallomer::testing::eventually([&] { return !received(TOKEN_PATH).empty(); }));
        return held;
    }

    // The flow ended at its deadline: one timed-out event, the main window in
    // front, nothing pending, the port closed.
    void expect_timed_out(std::uint16_t port)
    {
        // Waiting for one event and then asking for exactly one also catches a second event that
        // was delivered by then.
        const auto events = wait_for_events(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].payload, (json { { "error", "The browser sign-in timed out. Try again." } }));
        EXPECT_TRUE(main_in_front());
        EXPECT_EQ(pending(), std::nullopt);
        EXPECT_TRUE(port_closes(port));
    }

    // Events pile up over the life of the fixture, so a test that runs several flows has to
    // compare with a count taken beforehand.
    std::vector<DeliveredEvent> sign_in_events() const
    {
        std::vector<DeliveredEvent> out;
        for (auto& e : fake->events_delivered("main"))
            if (e.event == "auth:browser")
                out.push_back(e);
        return out;
    }

    // Waits until `count` sign-in events have reached the main window.
    std::vector<DeliveredEvent> wait_for_events(std::size_t count) const
    {
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < until) {
            fake->wait_idle();
            auto events = sign_in_events();
            if (events.size() >= count)
                return events;
            std::this_thread::sleep_for(10ms);
        }
        // On timeout the caller gets what there is, and its own size check reports the shortfall.
        return sign_in_events();
    }

    // Looks into the fake keychain directly, past the app, so it shows what was really written.
    std::optional<std::string> stored() const { return keys->peek("Hourlooms", "Hourlooms/auth_token"); }
    bool main_in_front() const
    {
        fake->wait_idle();
        auto main = fake->window_state("main");
        return main && main->visible && main->focused;
    }
    // Flattens the result of the read: a value that cannot be read and a flow that is not pending
    // both give nullopt.
    std::optional<std::string> pending() { return flow->pending.read().value_or(std::nullopt); }

    // Stands still until a test advances it, so a slow machine cannot run a flow into its
    // deadline.
    runtime::ManualClock clock;
    std::shared_ptr<platform::fake::FakeKeychain> keys;
    host::fake::FakeBackend* fake { nullptr };
    host::AppHandle app;
    std::shared_ptr<coaching::CoachState> coach;
    std::shared_ptr<auth::AuthFlow> flow;
    std::thread loop;
    std::vector<std::uint16_t> ports;
};

TEST_F(BrowserSignIn, AStartThroughTheBridgeEndsWithTheTokenStoredAndTheUserAnnounced)
{
    **coach->nudge_enabled.lock() = true;
    const auto address = start({ { "email", "  demo@tallomer.test " } });
    EXPECT_TRUE(address.url.starts_with(service->origin() + "/desktop-auth?challenge=")) << address.url;
    EXPECT_TRUE(address.url.ends_with("&email=demo%40tallomer.test")) << address.url;
    EXPECT_EQ(pending(), address.state);

    const auto browser = browse(address.url);
    ASSERT_TRUE(browser.error.empty()) << browser.error;
    EXPECT_EQ(browser.status, 200);
    EXPECT_NE(browser.body.find("<h1>You're signed in</h1>"), std::string::npos) << browser.body;

    const auto events = wait_for_events(1);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(events[0].payload.contains("user")) << events[0].payload.dump();
    // One key and no more, so neither an error nor a token rides along beside the user.
    EXPECT_EQ(events[0].payload.size(), 1u);
    EXPECT_EQ(events[0].payload["user"]["id"], "usr_demo");
    EXPECT_EQ(events[0].payload["user"]["email"], "demo@tallomer.test");

    const auto token = stored();
    ASSERT_TRUE(token.has_value());
    ASSERT_FALSE(token->empty());
    EXPECT_EQ(events[0].payload.dump().find(*token), std::string::npos) << "the token stays native";
    EXPECT_EQ(browser.body.find(*token), std::string::npos);
    // Using the stored token against the service shows that it opens a session of the right user
    // and is not just some non-empty string.
    auto session = service->request("GET", "/api/auth/get-session", std::nullopt, *token);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->status, 200);
    EXPECT_EQ(session->json().value()["user"]["id"], "usr_demo");

    // The exchange: the verifier behind the address's challenge, no credentials, the desktop client.
    const auto exchanges = received(TOKEN_PATH);
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0]["method"], "POST");
    EXPECT_EQ(exchanges[0]["status"], 200);
    const std::string verifier = exchanges[0]["body"]["verifier"];
    EXPECT_EQ(verifier.size(), 64u);
    // The address shows the challenge alone, and the verifier first appears in the exchange.
    // Computing the challenge again from that verifier ties both requests to the same flow.
    EXPECT_EQ(auth::challenge_for(verifier), query_value(address.url, "challenge"));
    EXPECT_FALSE(exchanges[0]["headers"].contains("authorization"));
    EXPECT_EQ(exchanges[0]["headers"]["user-agent"], "Tallomer-Desktop/0.9.7");

    EXPECT_EQ(coach->nudge_enabled.read(), std::optional<bool>(false)) << "the coach starts over for the new user";
    EXPECT_EQ(pending(), std::nullopt);
    EXPECT_TRUE(main_in_front());
    EXPECT_TRUE(port_closes(address.port));
}

TEST_F(BrowserSignIn, FailedExchangesReachThePageAndTheEventButStoreNothing)
{
    // A case without a script lets the service answer normally, and keychain_failure then breaks
    // the write after a good exchange. error is the plain text in the event, while page_text is
    // the same message escaped for HTML: "<used>" stays as it is in the event and becomes
    // "&lt;used&gt;" on the page.
    struct Case {
        const char* name;
        std::optional<ScriptedAnswer> script;
        std::optional<std::string> keychain_failure;
        std::string error;
        std::string page_text;
    };
    // The three token cases answer 200, so the app itself has to turn down a token that is empty,
    // holds a line break or sits outside "data". The line break matters because a token is later
    // sent in an Authorization header, where CR LF would begin a new header.
    const std::vector<Case> cases {
        { "refused with a message",
            ScriptedAnswer { .method = "POST",
                .path = TOKEN_PATH,
                .status = 400,
                .body = json { { "message", "Code <used> & \"gone\"" } } },
            std::nullopt, "Code <used> & \"gone\"", "<p>Code &lt;used&gt; &amp; &quot;gone&quot;</p>" },
        { "refused without JSON",
            ScriptedAnswer { .method = "POST", .path = TOKEN_PATH, .status = 502, .body = json("Bad gateway") },
            std::nullopt, "That sign-in expired. Try again.", "<p>That sign-in expired. Try again.</p>" },
        { "empty token",
            ScriptedAnswer { .method = "POST",
                .path = TOKEN_PATH,
                .status = 200,
                .body = json { { "data", { { "token", "" }, { "user", nullptr } } } } },
            std::nullopt, "The sign-in did not complete.", "<p>The sign-in did not complete.</p>" },
        { "token with a line break",
            ScriptedAnswer { .method = "POST",
                .path = TOKEN_PATH,
                .status = 200,
                .body = json { { "data", { { "token", "tok\r\nX-Extra: 1" }, { "user", json::object() } } } } },
            std::nullopt, "The sign-in did not complete.", "<p>The sign-in did not complete.</p>" },
        { "token at the top level",
            ScriptedAnswer { .method = "POST",
                .path = TOKEN_PATH,
                .status = 200,
                .body = json { { "token", "tok-top" }, { "user", json::object() } } },
            std::nullopt, "The sign-in did not complete.", "<p>The sign-in did not complete.</p>" },
        { "no reply", ScriptedAnswer { .method = "POST", .path = TOKEN_PATH, .close_connection = true }, std::nullopt,
            "Could not reach Tallomer to finish signing in.", "<p>Could not reach Tallomer to finish signing in.</p>" },
        { "keychain write fails", std::nullopt, "locked", "Keychain write failed: locked",
            "<p>Keychain write failed: locked</p>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.script) {
            ASSERT_TRUE(service->script(*c.script));
        }
        keys->fail_writes(c.keychain_failure);
        // The cases share one app and its growing list of events. In the third case, for example,
        // this is 2, and the flow must bring the count to exactly 3.
        const auto before = sign_in_events().size();
        const auto address = start();
        const auto browser = browse(address.url);
        ASSERT_TRUE(browser.error.empty()) << browser.error;
        EXPECT_EQ(browser.status, 200) << "every page goes out as 200";
        EXPECT_NE(browser.body.find("<h1>Sign-in did not finish</h1>"), std::string::npos) << browser.body;
        EXPECT_NE(browser.body.find(c.page_text), std::string::npos) << browser.body;
        const auto events = wait_for_events(before + 1);
        ASSERT_EQ(events.size(), before + 1);
        EXPECT_EQ(events.back().payload, (json { { "error", c.error } }));
        EXPECT_EQ(stored(), std::nullopt);
        EXPECT_EQ(pending(), std::nullopt);
        EXPECT_TRUE(port_closes(address.port));
        keys->fail_writes(std::nullopt);
    }
}

// The callback carries the flow's own state, so the cancelled page can only be due to the cancel.
// The connection is opened first, because the listener may be gone once the cancel has been
// answered.
TEST_F(BrowserSignIn, CancelBeforeTheCallbackAnswersTheCancelledPageAndNothingElse)
{
    const auto address = start();
    // The browser is already at the door when the cancel comes.
    auto browser = Raw::connect(address.port);
    ASSERT_TRUE(browser.has_value());
    auto cancelled = wait(fake->invoke("main", "auth_browser_cancel"));
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_TRUE(cancelled->is_null());
    browser->send("GET /callback?code=abc&state=" + address.state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const auto page = browser->read_to_end();
    EXPECT_NE(
        page.find("<h1>That sign-in was cancelled</h1><p>Go back to Tallomer and start again.</p>"), std::string::npos)
        << page;

    EXPECT_TRUE(port_closes(address.port)) << "a cancelled flow lets go of its port";
    fake->wait_idle();
    EXPECT_TRUE(sign_in_events().empty());
    EXPECT_TRUE(received(TOKEN_PATH).empty()) << "no token exchange";
    EXPECT_EQ(stored(), std::nullopt);
    // Cancelling leaves the hidden window alone, unlike success and the timeout, which bring it
    // forward.
    EXPECT_FALSE(main_in_front());

    // Its time running out later changes nothing either.
    clock.advance(auth::FLOW_LIMIT);
    fake->wait_idle();
    EXPECT_TRUE(sign_in_events().empty());
}

// The cancel is answered while the exchange is still held, so it does not wait for the network.
// The token that arrives afterwards is not stored; the app signs it out on the service, so that no
// live session is left behind.
TEST_F(BrowserSignIn, CancelDuringTheExchangeRevokesTheTokenItBrings)
{
    auto [address, browser] = browse_with_held_exchange();
    ASSERT_EQ(received(TOKEN_PATH).size(), 1u) << "the exchange never started";
    ASSERT_TRUE(wait(fake->invoke("main", "auth_browser_cancel")).has_value());
    ASSERT_TRUE(service->release_held()); // the token comes after the cancel

    const auto result = browser.get();
    ASSERT_TRUE(result.error.empty()) << result.error;
    EXPECT_NE(result.body.find("<h1>That sign-in was cancelled</h1>"), std::string::npos) << result.body;

    auto sign_outs = service->wait_for_requests("/api/auth/sign-out", 1, 15s);
    ASSERT_TRUE(sign_outs.has_value());
    ASSERT_EQ(sign_outs->size(), 1u);
    const std::string bearer = (*sign_outs)[0]["headers"]["authorization"];
    // "Bearer " is 7 characters long, so a longer value means that a token really follows, and
    // substr(7) gives just that token.
    ASSERT_TRUE(bearer.starts_with("Bearer ") && bearer.size() > 7) << bearer;
    auto after = service->request("GET", "/api/auth/get-session", std::nullopt, bearer.substr(7));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status, 401) << "the revoked token no longer works";

    EXPECT_TRUE(port_closes(address.port));
    fake->wait_idle();
    EXPECT_TRUE(sign_in_events().empty());
    EXPECT_EQ(stored(), std::nullopt);
}

// Starting again cancels the older flow and moves pending on to the newer state. The late
// connection is made before the second start, while the first listener is still there to take it.
// Its callback has the right state for the first flow and still gets the cancelled page.
TEST_F(BrowserSignIn, ARestartRacingTheOlderCallbackLeavesOnlyTheNewerFlowToFinish)
{
    const auto first = start();
    auto late = Raw::connect(first.port);
    ASSERT_TRUE(late.has_value());
    const auto second = start({ { "email", "sam@tallomer.test" } });
    EXPECT_EQ(pending(), second.state);

    late->send("GET /callback?code=abc&state=" + first.state + " HTTP/1.1\r\n\r\n");
    EXPECT_NE(late->read_to_end().find("<h1>That sign-in was cancelled</h1>"), std::string::npos);
    EXPECT_TRUE(port_closes(first.port));

    const auto browser = browse(second.url);
    ASSERT_TRUE(browser.error.empty()) << browser.error;
    EXPECT_NE(browser.body.find("<h1>You're signed in</h1>"), std::string::npos) << browser.body;
    const auto events = wait_for_events(1);
    ASSERT_EQ(events.size(), 1u);
    // The user follows the email given to the second start. The single exchange checked next shows
    // that the older callback did not lead to one of its own.
    EXPECT_EQ(events[0].payload["user"]["id"], "usr_sam");
    EXPECT_EQ(received(TOKEN_PATH).size(), 1u);
    EXPECT_TRUE(stored().has_value());
    EXPECT_TRUE(port_closes(second.port));
}

// A callback whose state does not match gets a page but does not use up the flow, so a stray
// request to the port cannot end a sign-in. The real callback must still succeed afterwards and
// bring the one event.
TEST_F(BrowserSignIn, ACallbackWithAnotherFlowsStateLeavesTheFlowWaiting)
{
    const auto address = start();
    auto stranger = Raw::connect(address.port);
    ASSERT_TRUE(stranger.has_value());
    stranger->send("GET /callback?code=abc&state=" + std::string(64, '0') + " HTTP/1.1\r\n\r\n");
    EXPECT_NE(stranger->read_to_end().find("<h1>That sign-in is not this app's</h1>"), std::string::npos);

    const auto browser = browse(address.url);
    EXPECT_NE(browser.body.find("<h1>You're signed in</h1>"), std::string::npos) << browser.body;
    EXPECT_EQ(wait_for_events(1).size(), 1u);
}

// The clock goes to one second before the limit, where the flow must still be waiting, and then
// onto the limit itself: 299 s is in time, exactly 300 s is too late.
TEST_F(BrowserSignIn, NoCallbackForThreeHundredSecondsTimesOut)
{
    const auto address = start();
    clock.advance(auth::FLOW_LIMIT - 1s);
    // A knock answered after the move shows the flow has looked at the new time and kept going.
    auto knock = Raw::connect(address.port);
    ASSERT_TRUE(knock.has_value());
    knock->send("GET /callback?code=abc&state=" + std::string(64, '0') + " HTTP/1.1\r\n\r\n");
    EXPECT_NE(knock->read_to_end().find("<h1>That sign-in is not this app's</h1>"), std::string::npos);
    fake->wait_idle();
    EXPECT_TRUE(sign_in_events().empty());
    EXPECT_EQ(pending(), address.state);
    EXPECT_FALSE(main_in_front());

    clock.advance(1s);
    expect_timed_out(address.port);
    EXPECT_TRUE(received(TOKEN_PATH).empty());
}

// expect_timed_out() runs while the service still holds the exchange, so the flow's end cannot
// depend on that reply. The token released afterwards must be signed out and not stored, as after
// a cancel, but here the browser gets no page.
TEST_F(BrowserSignIn, TheDeadlineDuringTheExchangeEndsTheFlowAndTheLateTokenIsRevoked)
{
    auto [address, browser] = browse_with_held_exchange();
    ASSERT_EQ(received(TOKEN_PATH).size(), 1u) << "the exchange never started";

    clock.advance(auth::FLOW_LIMIT);
    expect_timed_out(address.port);
    ASSERT_TRUE(service->release_held()); // the token comes after the deadline

    // The browser's request may have failed outright by now, so the test checks just that no page
    // came and leaves result.error alone.
    const auto result = browser.get();
    EXPECT_EQ(result.body.find("<h1>"), std::string::npos) << "no page after the deadline: " << result.body;
    auto sign_outs = service->wait_for_requests("/api/auth/sign-out", 1, 10s);
    ASSERT_TRUE(sign_outs.has_value());
    ASSERT_EQ(sign_outs->size(), 1u) << "the token that came too late was not given back";
    EXPECT_EQ(stored(), std::nullopt);
}

}
