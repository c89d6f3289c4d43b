// The sign-in listener: where it binds, when it lets go of its port, and how
// its callback loop treats connections, driven by a manual clock.

#include "auth/sign_in.h"
#include "config/config.h"
#include "host/fake/fake_backend.h"
#include "platform/fake/keychain.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using nlohmann::json;
namespace auth = auth;

namespace {

// A connected client socket, or none when the connection was refused.
class Client {
public:
    // Succeeds as soon as the kernel completes the handshake, which can be before the server
    // accepts the connection. A failed socket call and a refused connection both give an empty
    // optional. The address parameter lets a test try a loopback address other than 127.0.0.1.
    static std::optional<Client> connect(std::uint16_t port, const char* address = "127.0.0.1")
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return std::nullopt;
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &to.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            return std::nullopt;
        }
        return Client(fd);
    }
    // The source is left with -1, so its destructor does not close the descriptor this object now
    // owns. The move is needed because connect returns the client inside an optional and one test
    // collects clients in a vector.
    Client(Client&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a SIGPIPE that
    // would end the test process. The result is dropped, so a failed send shows up only in the
    // reply that follows.
    void send(std::string_view bytes) const { (void)::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // Everything until the peer closes; none when it stays open for `within`.
    std::optional<std::string> read_to_end(std::chrono::milliseconds within = 30s) const
    {
        std::string out;
        // The limit is real time, not the manual clock, and covers the whole read: each poll below
        // gets just what is left of it.
        const auto until = std::chrono::steady_clock::now() + within;
        for (;;) {
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return std::nullopt;
            pollfd entry { m_fd, POLLIN, 0 };
            // A timeout gives none even when some bytes had arrived; those bytes are lost to the
            // caller.
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char buffer[4096];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close and a negative value an error such as a reset. Both count
            // as the end, so a connection dropped without a reply yields an empty string, not an
            // empty optional.
            if (got <= 0)
                return out;
            out.append(buffer, static_cast<std::size_t>(got));
        }
    }

private:
    explicit Client(int fd)
        : m_fd(fd)
    {
    }
    int m_fd;
};

// Connections refused soon (the bound only ends a wait that would hang).
bool port_closes(std::uint16_t port)
{
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        // The probing client is a temporary, so a connection that still succeeds is closed again
        // before the next try.
        if (!Client::connect(port))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The 6 is the length of "&port=". stoi stops at the first character that is no digit, so
// "49152&email=..." gives 49152.
std::uint16_t port_of(const std::string& url)
{
    const auto at = url.find("&port=");
    return static_cast<std::uint16_t>(std::stoi(url.substr(at + 6)));
}

// Takes the text between "&state=" (7 characters) and the next "&", which is there because the
// port follows the state in the address.
std::string state_of(const std::string& url)
{
    const auto at = url.find("&state=") + 7;
    return url.substr(at, url.find('&', at) - at);
}

// Builds a whole request up to its blank line. With the default code the fake exchange below
// yields the token "tok-c0de".
std::string callback(std::string_view state, std::string_view code = "c0de")
{
    return "GET /callback?code=" + std::string(code) + "&state=" + std::string(state)
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The iterator holds a descriptor of its own on the directory while it counts. That adds the same
// one to each call, so two counts can be compared with each other, but a single count is one too
// high.
std::size_t open_fds()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// --- the commands on an app whose loop is not running ---

class BrowserStart : public testing::Test {
protected:
    void SetUp() override
    {
        auto platform = std::make_shared<platform::Platform>();
        platform->keychain = std::make_shared<platform::fake::FakeKeychain>();
        config = std::make_shared<host::Settings>(config::build());
        // Nothing answers here; no test below reaches the token exchange.
        config->build.site_origin = "http://127.0.0.1:9";
        config->build.api_base = "http://127.0.0.1:9/api";
        host::Context context;
        // The context shares the settings object with the fixture, so a test can change the site
        // origin after the app exists and the next start sees it.
        context.settings = config;
        app = host::App::create(std::move(context), std::make_unique<host::fake::FakeBackend>(), platform, clock);
        flow = std::make_shared<auth::AuthFlow>();
        app->manage(flow);
    }
    // Cancel makes the last flow stale, then each port that start() handed out must refuse
    // connections. A listener left open is thus caught in the test that left it, not in a later
    // one.
    void TearDown() override
    {
        (void)auth::auth_browser_cancel(app);
        for (auto port : ports)
            EXPECT_TRUE(port_closes(port)) << port;
    }

    // Starts a flow, notes its port for TearDown and answers the address. On failure it records
    // the error and returns an empty string, since a helper with a return value cannot use ASSERT.
    std::string start(std::optional<std::string> email = std::nullopt)
    {
        auto url = auth::auth_browser_start(app, email, {});
        EXPECT_TRUE(url.has_value()) << url.error();
        if (!url || !url->is_string())
            return {};
        ports.push_back(port_of(url->get<std::string>()));
        return url->get<std::string>();
    }

    // The app is given this clock when it is created. Members are destroyed in reverse order, so
    // the clock outlives the app handle declared below it.
    runtime::ManualClock clock;
    std::shared_ptr<host::Settings> config;
    host::AppHandle app;
    std::shared_ptr<auth::AuthFlow> flow;
    std::vector<std::uint16_t> ports;
};

TEST_F(BrowserStart, AnswersTheSignInAddressAndListensOnLoopbackOnly)
{
    const auto url = start(" demo@tallomer.test ");
    const auto port = port_of(url);
    const auto state = state_of(url);
    EXPECT_TRUE(url.starts_with("http://127.0.0.1:9/desktop-auth?challenge=")) << url;
    EXPECT_TRUE(url.ends_with("&port=" + std::to_string(port) + "&email=demo%40tallomer.test")) << url;
    EXPECT_EQ(state.size(), 64u);
    EXPECT_EQ(flow->pending.read().value(), std::optional<std::string>(state));
    // A SHA-256 is 256 bits; at six bits a character that makes 43 Base64 characters without
    // padding. The "&" in the next check catches a shorter challenge, because the slice would then
    // run into the following parameter.
    const auto challenge = url.substr(url.find("challenge=") + 10, 43);
    EXPECT_EQ(challenge.find_first_of("=+/&"), std::string::npos);

    EXPECT_TRUE(Client::connect(port, "127.0.0.1").has_value());
    // Another loopback address of this machine: a listener on 127.0.0.1 alone refuses it.
    EXPECT_FALSE(Client::connect(port, "127.0.0.2").has_value());
}

TEST_F(BrowserStart, CancelClearsTheFlowAndFreesThePortPromptly)
{
    const auto url = start();
    // Proves the listener was up before the cancel; without this, a port that never opened would
    // also pass as closed.
    ASSERT_TRUE(Client::connect(port_of(url)).has_value());
    auto cancelled = auth::auth_browser_cancel(app);
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_TRUE(cancelled->is_null());
    EXPECT_EQ(flow->pending.read().value(), std::optional<std::string>());
    // No clock movement needed: a stale flow does not wait out its 300 s.
    EXPECT_TRUE(port_closes(port_of(url)));
    // Cancelling with nothing pending is no error.
    EXPECT_TRUE(auth::auth_browser_cancel(app).value().is_null());
}

TEST_F(BrowserStart, ANewerStartMakesTheOlderFlowStale)
{
    const auto first = start();
    const auto second = start();
    EXPECT_NE(port_of(first), port_of(second));
    EXPECT_NE(state_of(first), state_of(second));
    // There is one pending slot for all flows. The second start overwrites it, and that alone
    // makes the first flow stale, so its listener goes away without a cancel.
    EXPECT_EQ(flow->pending.read().value(), std::optional<std::string>(state_of(second)));
    EXPECT_TRUE(port_closes(port_of(first)));
    EXPECT_TRUE(Client::connect(port_of(second)).has_value());
}

TEST_F(BrowserStart, FailuresChangeNothing)
{
    **flow->pending.lock() = std::string("older");

    config->build.site_origin = "no address";
    // Taken while this test has no listener open, so a socket left behind by either failed start
    // below would raise the count.
    const auto before = open_fds();
    auto bad_origin = auth::auth_browser_start(app, std::nullopt, {});
    ASSERT_FALSE(bad_origin.has_value());
    EXPECT_EQ(bad_origin.error(), "SITE_ORIGIN is an address");
    EXPECT_EQ(flow->pending.read().value(), std::optional<std::string>("older"));
    EXPECT_EQ(open_fds(), before);

    config->build.site_origin = "http://127.0.0.1:9";
    // The exception leaves the block while the guard is still held. Its destructor runs during
    // unwinding and marks the lock as poisoned, and later users of the lock get an error instead
    // of the value.
    try {
        auto held = flow->pending.lock();
        throw std::runtime_error("a holder failed");
    } catch (const std::runtime_error&) {
    }
    auto poisoned = auth::auth_browser_start(app, std::nullopt, {});
    ASSERT_FALSE(poisoned.has_value());
    EXPECT_EQ(poisoned.error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(open_fds(), before) << "the listener is closed again";
    // Cancel on a poisoned lock still answers null.
    EXPECT_TRUE(auth::auth_browser_cancel(app).value().is_null());
}

// No AuthFlow is handed to app->manage here. Start then fails with a text that names both the
// missing state and the command, while cancel treats it as nothing to cancel and answers null.
TEST(BrowserStartWithoutState, FailsWithTheStateText)
{
    auto platform = std::make_shared<platform::Platform>();
    host::Context context;
    context.settings = std::make_shared<host::Settings>(config::build());
    auto app = host::App::create(std::move(context), std::make_unique<host::fake::FakeBackend>(), platform);
    auto url = auth::auth_browser_start(app, std::nullopt, {});
    ASSERT_FALSE(url.has_value());
    EXPECT_EQ(url.error(), "state `AuthFlow` needed by command `auth_browser_start` is not set up yet");
    EXPECT_TRUE(auth::auth_browser_cancel(app).value().is_null());
}

// --- the callback loop on a listener of its own ---

struct Steps {
    // Atomic because the test thread clears it while the loop's thread reads it. Clearing it
    // stands for a cancel or a newer start.
    std::atomic<bool> current { true };
    // Guards the three lists below, which the steps fill off the test thread while a test may be
    // reading them.
    std::mutex mutex;
    std::vector<std::string> codes;
    std::vector<std::string> stored;
    std::vector<std::string> revoked;
    // Set: every exchange waits for it, as for a service that is slow to answer.
    std::optional<std::shared_future<void>> hold;

    // The list comes in by reference and is copied only once the lock is held. A by-value
    // parameter would be copied by the caller before the lock was taken.
    std::vector<std::string> read(const std::vector<std::string>& list)
    {
        std::lock_guard lock(mutex);
        return list;
    }

    // Builds steps that record their calls in this object. They hold `this` and the clock by
    // reference, so both must outlive the loop and any exchange still under way. The token is
    // "tok-" plus the code, which lets a test trace a stored or revoked token back to its request.
    auth::CallbackSteps make(runtime::Clock& clock, runtime::Instant deadline)
    {
        auth::CallbackSteps s;
        s.is_current = [this] { return current.load(); };
        s.redeem = [this](const std::string& code) -> std::expected<auth::Redeemed, std::string> {
            {
                // The code is noted before the wait so a test can see that the exchange has begun,
                // and the lock is dropped before the wait too. Holding it would block read() until
                // the exchange was released.
                std::lock_guard lock(mutex);
                codes.push_back(code);
            }
            if (hold)
                hold->wait();
            return auth::Redeemed { "tok-" + code, json { { "code", code } } };
        };
        s.store = [this](const std::string& token) -> std::expected<void, std::string> {
            std::lock_guard lock(mutex);
            stored.push_back(token);
            return {};
        };
        s.revoke = [this](const std::string& token) {
            std::lock_guard lock(mutex);
            revoked.push_back(token);
        };
        // Reaching the deadline counts as past it: with a 300 s limit, the flow has expired at
        // exactly 300 s.
        s.expired = [&clock, deadline] { return clock.monotonic() >= deadline; };
        return s;
    }
};

class CallbackLoop : public testing::Test {
protected:
    void SetUp() override
    {
        // Non-blocking, so an accept with no connection waiting returns at once instead of holding
        // up the loop, which also has to watch for staleness and its deadline.
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // The port stays zero from this initialisation, so bind picks a free one; getsockname
        // below reads back which.
        sockaddr_in at {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        // A backlog of 16 has room for the 13 connections the busiest test opens, even if the loop
        // has accepted none of them yet.
        ASSERT_EQ(::listen(listener, 16), 0);
        socklen_t length = sizeof at;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
        port = ntohs(at.sin_port);
        // Must come before the loop is launched, because redeem reads the hold without a lock. The
        // virtual call reaches a derived fixture's answer since SetUp runs after construction.
        if (holding_exchanges())
            steps.hold = release.get_future().share();
        const auto deadline = clock.monotonic() + auth::FLOW_LIMIT;
        // The captured `steps` is the set of callbacks made here on the test thread and hides the
        // fixture member of the same name. The deadline is also fixed before the launch, so a test
        // that advances the clock at once cannot shift it.
        result = std::async(std::launch::async, [this, deadline, steps = steps.make(clock, deadline)] {
            return auth::serve_callbacks(listener, state, steps, clock, deadline);
        });
    }
    // The order matters: mark the flow stale so the loop returns, free an exchange that is still
    // held, wait for the loop, and only then close the listener it was using. The result is no
    // longer valid once outcome() has taken it, hence the check.
    void TearDown() override
    {
        steps.current = false;
        if (steps.hold && !released)
            release.set_value();
        if (result.valid())
            result.wait();
        ::close(listener);
    }

    virtual bool holding_exchanges() const { return false; }

    // Watches the loop for 150 ms of real time. Not to be called after outcome(), which empties
    // the future.
    bool still_serving() { return result.wait_for(150ms) == std::future_status::timeout; }
    // May be called once per test, since get() consumes the result. A loop that hangs is reported
    // as a failed outcome after 30 s; an empty optional means the loop ended with nothing to
    // report.
    std::optional<auth::FlowOutcome> outcome()
    {
        if (result.wait_for(30s) != std::future_status::ready)
            return auth::FlowOutcome::failed("the loop did not return");
        return result.get();
    }

    const std::string state = std::string(64, 'e');
    runtime::ManualClock clock;
    Steps steps;
    int listener { -1 };
    std::uint16_t port { 0 };
    std::future<std::optional<auth::FlowOutcome>> result;
    std::promise<void> release;
    bool released { false };
};

// The cases run one after another against the same loop, so each also shows that the one before it
// did no harm. The real callback at the end must still complete the sign-in.
TEST_F(CallbackLoop, WrongRequestsGetTheirAnswersAndTheFlowKeepsWaiting)
{
    struct Case {
        const char* name;
        std::string request;
        std::string starts_with;
    };
    const std::vector<Case> cases {
        { "not a callback", "GET / HTTP/1.1\r\n\r\n", auth::NOT_FOUND_REPLY },
        { "empty request line", "\r\n\r\n", auth::NOT_FOUND_REPLY },
        { "encoded value", "GET /callback?code=a%2Db&state=" + state + " HTTP/1.1\r\n\r\n", auth::NOT_FOUND_REPLY },
        { "capital C", "GET /Callback?code=a&state=" + state + " HTTP/1.1\r\n\r\n", auth::NOT_FOUND_REPLY },
        { "another flow's state", callback(std::string(64, 'f')), "HTTP/1.1 200 OK\r\n" },
        { "invalid UTF-8", "GET /callback?code=\xff\xfe&state=" + state + " HTTP/1.1\r\n\r\n", auth::NOT_FOUND_REPLY },
        // The state comes after the first 4096 bytes: only one read counts.
        { "callback past the read limit", "GET /callback?code=a&pad=" + std::string(4100, 'p') + "&state=" + state,
            auth::NOT_FOUND_REPLY },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = Client::connect(port);
        ASSERT_TRUE(client.has_value());
        client->send(c.request);
        auto reply = client->read_to_end();
        ASSERT_TRUE(reply.has_value()) << "no close";
        EXPECT_TRUE(reply->starts_with(c.starts_with)) << *reply;
        // A request with another flow's state is well formed as a callback, so it gets a 200 page
        // that explains itself instead of a 404. It does not end this flow.
        if (c.starts_with != auth::NOT_FOUND_REPLY) {
            EXPECT_NE(reply->find("That sign-in is not this app's"), std::string::npos);
        }
        EXPECT_TRUE(still_serving());
    }
    EXPECT_TRUE(steps.codes.empty());

    auto client = Client::connect(port);
    client->send(callback(state, "good"));
    auto reply = client->read_to_end();
    ASSERT_TRUE(reply.has_value());
    EXPECT_NE(reply->find("You're signed in"), std::string::npos);
    auto end = outcome();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, auth::FlowOutcome::Kind::SignedIn) << end->error;
    EXPECT_EQ(end->user, (json { { "code", "good" } }));
    // The code "good" became "tok-good" in redeem, and that token was stored exactly once.
    EXPECT_EQ(steps.stored, std::vector<std::string> { "tok-good" });
}

TEST_F(CallbackLoop, ASilentConnectionIsClosedAfterFiveSecondsWithoutAReply)
{
    auto silent = Client::connect(port);
    ASSERT_TRUE(silent.has_value());
    // The limit runs from the accept, which comes after the connect: it can
    // never close before five seconds of clock time from here.
    std::chrono::seconds advanced { 0 };
    std::optional<std::string> closed;
    while (!closed && advanced < 20s) {
        clock.advance(1s);
        advanced += 1s;
        // Gives none while the connection is open and an empty string once it is closed, which
        // ends the loop. The 300 ms of real time give the server a chance to react to each
        // one-second step.
        closed = silent->read_to_end(300ms);
    }
    ASSERT_TRUE(closed.has_value()) << "still open after " << advanced.count() << " s";
    EXPECT_GE(advanced, 5s);
    EXPECT_EQ(*closed, "") << "no reply at all";
    EXPECT_TRUE(still_serving());

    auto client = Client::connect(port);
    client->send(callback(state));
    ASSERT_TRUE(client->read_to_end().has_value());
    auto end = outcome();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, auth::FlowOutcome::Kind::SignedIn);
}

// Pins the boundary from both sides: at 299 s the loop still serves, and at 299 + 1 = 300 s it has
// timed out.
TEST_F(CallbackLoop, TimesOutAtThreeHundredSeconds)
{
    clock.advance(299s);
    EXPECT_TRUE(still_serving());
    clock.advance(1s);
    auto end = outcome();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, auth::FlowOutcome::Kind::TimedOut);
    EXPECT_TRUE(steps.codes.empty());
}

TEST_F(CallbackLoop, TheDeadlineDropsAnOpenConnectionWithoutAPage)
{
    clock.advance(298s);
    auto slow = Client::connect(port);
    ASSERT_TRUE(slow.has_value());
    EXPECT_FALSE(slow->read_to_end(200ms).has_value()) << "the connection waits for its request";
    // 298 + 2 = 300 s reaches the flow's deadline while the connection is just 2 s old by the
    // clock, short of its own five-second limit.
    clock.advance(2s);
    auto end = outcome();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, auth::FlowOutcome::Kind::TimedOut);
    auto after = slow->read_to_end();
    // Either the connection's own read already ended it empty, or the
    // deadline did: no page either way.
    if (after) {
        EXPECT_EQ(after->find("HTTP/1.1"), std::string::npos);
    }
}

TEST_F(CallbackLoop, AStaleFlowStopsWaitingAtOnce)
{
    EXPECT_TRUE(still_serving());
    steps.current = false;
    // The clock is not moved, so staleness alone must end the wait. If the loop fails to return,
    // the timed-out value stands in and makes the next check fail instead of hanging.
    auto end = result.wait_for(30s) == std::future_status::ready ? result.get() : auth::FlowOutcome::timed_out();
    EXPECT_FALSE(end.has_value()) << "nothing to report for a stale flow";
}

// The connection exists before the flow goes stale and sends its request after. Unlike an idle
// stale flow, which reports nothing, this one owes the browser a page and ends as failed with
// "cancelled".
TEST_F(CallbackLoop, AStaleFlowStillAnswersACallbackAlreadyAtItsDoor)
{
    auto client = Client::connect(port);
    ASSERT_TRUE(client.has_value());
    steps.current = false;
    client->send(callback(state));
    auto reply = client->read_to_end();
    ASSERT_TRUE(reply.has_value());
    EXPECT_NE(reply->find("<h1>That sign-in was cancelled</h1>"), std::string::npos) << *reply;
    auto end = outcome();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, auth::FlowOutcome::Kind::Failed);
    EXPECT_EQ(end->error, "cancelled");
    EXPECT_TRUE(steps.codes.empty()) << "no token exchange for a stale flow";
}

TEST_F(CallbackLoop, SilentConnectionsDoNotHoldBackTheCallback)
{
    std::vector<Client> silent;
    for (int i = 0; i < 12; ++i) {
        auto client = Client::connect(port);
        ASSERT_TRUE(client.has_value());
        // The vector keeps the sockets open until the test ends. A client destroyed inside the
        // loop would close its connection and no longer count as silent.
        silent.push_back(std::move(*client));
    }
    // The clock stands still: none of the silent connections reaches its read limit.
    auto browser = Client::connect(port);
    ASSERT_TRUE(browser.has_value());
    browser->send(callback(state));
    auto reply = browser->read_to_end();
    ASSERT_TRUE(reply.has_value()) << "the callback waited behind the silent connections";
    EXPECT_NE(reply->find("You're signed in"), std::string::npos) << *reply;
    auto end = outcome();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, auth::FlowOutcome::Kind::SignedIn) << end->error;
    EXPECT_EQ(steps.read(steps.stored), std::vector<std::string> { "tok-c0de" });
}

class CallbackLoopSlowExchange : public CallbackLoop {
protected:
    bool holding_exchanges() const override { return true; }
};

TEST_F(CallbackLoopSlowExchange, TheDeadlineDropsAnExchangeUnderWayAndItsLateTokenIsRevoked)
{
    // Leaves 10 s of the flow: the exchange starts at 290 s, and the later advance lands exactly
    // on the 300 s limit.
    clock.advance(auth::FLOW_LIMIT - 10s);
    auto browser = Client::connect(port);
    ASSERT_TRUE(browser.has_value());
    browser->send(callback(state));
    const auto until = std::chrono::steady_clock::now() + 30s;
    // Waits until redeem has noted the code. Moving the clock earlier could let the deadline pass
    // before the exchange began, and then there would be no late token to revoke.
    while (steps.read(steps.codes).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(steps.read(steps.codes).size(), 1u) << "the exchange never started";
    EXPECT_TRUE(still_serving());

    clock.advance(10s);
    auto end = outcome();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, auth::FlowOutcome::Kind::TimedOut) << end->error;
    auto page = browser->read_to_end();
    if (page) {
        EXPECT_EQ(page->find("HTTP/1.1"), std::string::npos) << "no page after the deadline";
    }

    // The service answers after all: that token is given back, not kept.
    release.set_value();
    // Tells TearDown not to release again; a second set_value on the same promise throws.
    released = true;
    const auto revoked_by = std::chrono::steady_clock::now() + 30s;
    // The loop has already returned its outcome, so the revocation happens on its own time and has
    // to be polled for.
    while (steps.read(steps.revoked).empty() && std::chrono::steady_clock::now() < revoked_by)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(steps.read(steps.revoked), std::vector<std::string> { "tok-c0de" });
    EXPECT_TRUE(steps.read(steps.stored).empty());
}

}
