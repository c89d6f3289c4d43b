// The pure pieces of the browser sign-in: secrets, challenge, sign-in address,
// callback parsing, pages, the token exchange's reading of replies, and what
// one callback request leads to.

#include "auth/sign_in.h"

#include <gtest/gtest.h>

#include <set>

using nlohmann::json;
namespace auth = auth;

namespace {

// Checks the parts of the sign-in without sockets, mostly through tables whose case names
// SCOPED_TRACE adds to a failure. ScriptedHttp takes the place of the network and StepLog that of
// the exchange, the token store and the revocation; both record what they were asked to do. In the
// callback tests STATE is the state of the pending flow, so a request that carries it belongs to
// the app. The early tests cover single functions, and the later ones follow a request through
// answer_request to its page, its outcome and the recorded calls.
const std::string STATE(64, 'a');

// An empty text passes too, so the length has to be checked separately, as the caller does.
bool lower_hex(const std::string& text)
{
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(AuthSecrets, AreSixtyFourLowerHexDigitsAndNeverRepeat)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto secret = auth::random_secret();
        ASSERT_TRUE(secret.has_value()) << secret.error();
        EXPECT_EQ(secret->size(), 64u);
        EXPECT_TRUE(lower_hex(*secret)) << *secret;
        // insert reports false for a value the set already holds, which is how a repeat among the
        // 200 secrets shows.
        EXPECT_TRUE(seen.insert(*secret).second) << "repeated: " << *secret;
    }
    // Every hex digit turns up in every position class, which a UUID-shaped
    // value (fixed version and variant digits) would not give.
    std::set<char> at_twelve;
    for (const auto& s : seen)
        at_twelve.insert(s[12]);
    // Index 12 holds the version digit of a UUID written without hyphens, so values of that shape
    // would put a single digit in the set. Two hundred random secrets should show nearly all 16
    // digits; asking for more than 8 leaves ample room for chance.
    EXPECT_GT(at_twelve.size(), 8u);
}

TEST(AuthChallenge, IsTheUrlSafeBase64OfTheSha256)
{
    // SHA-256("abc") = ba7816bf…f20015ad, whose Base64 holds both "+" and "/".
    EXPECT_EQ(auth::challenge_for("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
    EXPECT_EQ(auth::challenge_for("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"),
        "qK5ubukpq-o6_PxSWMjM1vhSc-DUYm0mxyefMlD3fI4");
}

TEST(AuthChallenge, IsAlwaysFortyThreeUrlSafeCharacters)
{
    for (int i = 0; i < 300; ++i) {
        const auto verifier = auth::random_secret().value();
        const auto challenge = auth::challenge_for(verifier);
        // The 32 bytes of a SHA-256 need 43 Base64 characters plus one "=" of padding, which is
        // dropped. Many random verifiers are tried because "+" and "/" turn up in only some of the
        // hashes.
        ASSERT_EQ(challenge.size(), 43u) << verifier;
        EXPECT_EQ(challenge.find_first_of("=+/"), std::string::npos) << challenge;
    }
}

TEST(AuthAddress, QueryTable)
{
    const std::string origin = "https://tallomer.app";
    // The cases differ only after "&port=". The challenge holds "_" and "-" to show that the
    // URL-safe characters pass through without being escaped.
    const std::string head = origin + "/desktop-auth?challenge=CH_-9&state=" + STATE + "&port=";
    // 254 minus the 5 bytes of "@x.io" leaves 249 letters, so the address is exactly as long as
    // the longest one accepted.
    const std::string long_local(254 - std::string("@x.io").size(), 'a');
    struct Case {
        const char* name;
        std::optional<std::string> email;
        std::uint16_t port;
        std::string expected_tail;
    };
    const std::vector<Case> cases {
        { "no email", std::nullopt, 49152, "49152" },
        { "port zero and max", std::nullopt, 65535, "65535" },
        { "plain email", "demo@tallomer.test", 8080, "8080&email=demo%40tallomer.test" },
        { "trimmed", "  \t sam+work@tallomer.test \n", 8080, "8080&email=sam%2Bwork%40tallomer.test" },
        { "unicode white space trimmed", "\u3000\u00a0a@b.c\u2003\u0085", 1, "1&email=a%40b.c" },
        { "an overlong space is not white space",
            "\xC0\xA0"
            "a@b.c",
            1, "1&email=%C0%A0a%40b.c" },
        { "inner space kept as plus", " a b@c.d ", 1, "1&email=a+b%40c.d" },
        { "non-ascii percent-encoded", "zo\u00eb@x.io", 1, "1&email=zo%C3%AB%40x.io" },
        { "empty", "", 1, "1" },
        { "white space only", " \t\r\n\u3000 ", 1, "1" },
        { "254 bytes", long_local + "@x.io", 1, "1&email=" + long_local + "%40x.io" },
        { "255 bytes", "b" + long_local + "@x.io", 1, "1" },
        { "254 bytes after trimming", "   " + long_local + "@x.io   ", 1, "1&email=" + long_local + "%40x.io" },
        { "254 bytes counted in UTF-8", std::string(252, 'a') + "\u00e9", 1,
            "1&email=" + std::string(252, 'a') + "%C3%A9" },
        { "255 bytes counted in UTF-8", std::string(253, 'a') + "\u00e9", 1, "1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto url = auth::desktop_auth_url(origin, "CH_-9", STATE, c.port, c.email);
        ASSERT_TRUE(url.has_value()) << url.error();
        EXPECT_EQ(*url, head + c.expected_tail);
    }
}

TEST(AuthAddress, UsesTheConfiguredOriginAndRefusesOneThatIsNoAddress)
{
    auto local = auth::desktop_auth_url("http://127.0.0.1:4100", "c", "s", 7, std::nullopt);
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(*local, "http://127.0.0.1:4100/desktop-auth?challenge=c&state=s&port=7");

    // The last one looks like a host name but has no scheme, so it is refused like the others, and
    // with the same text.
    for (const char* bad : { "", "not an address", "tallomer.app" }) {
        SCOPED_TRACE(bad);
        auto url = auth::desktop_auth_url(bad, "c", "s", 7, std::nullopt);
        ASSERT_FALSE(url.has_value());
        EXPECT_EQ(url.error(), "SITE_ORIGIN is an address");
    }
}

TEST(AuthCallback, ParseTable)
{
    const std::string code = "Code_9-x";
    const std::string line_end = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // Wraps a target in an ordinary request; the cases that vary the method, the version or the
    // line ends build their text by hand.
    auto get = [&](const std::string& target) { return "GET " + target + line_end; };
    const std::string ok_target = "/callback?code=" + code + "&state=" + STATE;
    const auto ok = std::optional<auth::Callback>(auth::Callback { code, STATE });
    // The two lengths sit on either side of the limit: 200 characters are accepted and 201 are
    // not, for the code and the state alike.
    const std::string c200(200, 'c');
    const std::string c201(201, 'c');
    struct Case {
        const char* name;
        std::string request;
        std::optional<auth::Callback> expected;
    };
    // The first line is split at white space and its second piece must be the path "/callback"
    // with a query, whatever the method. Each value needs 1 to 200 characters and is not decoded:
    // "ab%2Dc" is refused although %2D stands for "-", a sign allowed when written plainly.
    // Unknown keys are skipped, and a repeated key takes its last value.
    const std::vector<Case> cases {
        { "GET with version", get(ok_target), ok },
        { "POST", "POST " + ok_target + line_end, ok },
        { "any method", "BREW " + ok_target + line_end, ok },
        { "keys the other way round", get("/callback?state=" + STATE + "&code=" + code), ok },
        { "no version, no line end", "GET " + ok_target, ok },
        { "bare line feed", "GET " + ok_target + " HTTP/1.1\nHost: x\n\n", ok },
        { "runs of white space", "GET \t  " + ok_target + "   HTTP/1.1\r\n", ok },
        { "unicode white space between pieces", "GET\u3000" + ok_target + "\u00a0HTTP/1.1\r\n", ok },
        { "other keys ignored", get("/callback?x=1&code=" + code + "&flag&state=" + STATE + "&y="), ok },
        { "later key wins", get("/callback?code=first&code=" + code + "&state=zz&state=" + STATE), ok },
        { "one-character values", get("/callback?code=a&state=b"), auth::Callback { "a", "b" } },
        { "200 characters", get("/callback?code=" + c200 + "&state=" + c200), auth::Callback { c200, c200 } },
        { "201-character code", get("/callback?code=" + c201 + "&state=" + STATE), std::nullopt },
        { "201-character state", get("/callback?code=" + code + "&state=" + c201), std::nullopt },
        { "empty code", get("/callback?code=&state=" + STATE), std::nullopt },
        { "empty state", get("/callback?code=" + code + "&state="), std::nullopt },
        { "missing code", get("/callback?state=" + STATE), std::nullopt },
        { "missing state", get("/callback?code=" + code), std::nullopt },
        { "percent-encoded value", get("/callback?code=ab%2Dc&state=" + STATE), std::nullopt },
        { "plus in value", get("/callback?code=a+b&state=" + STATE), std::nullopt },
        { "equals in value", get("/callback?code=a=b&state=" + STATE), std::nullopt },
        { "dot in value", get("/callback?code=a.b&state=" + STATE), std::nullopt },
        { "non-ascii in value", get("/callback?code=\u00e9&state=" + STATE), std::nullopt },
        { "no query", get("/callback"), std::nullopt },
        { "bare question mark", get("/callback?"), std::nullopt },
        { "capital C", get("/Callback?code=" + code + "&state=" + STATE), std::nullopt },
        { "other path", get("/callbacks?code=" + code + "&state=" + STATE), std::nullopt },
        { "slash before query", get("/callback/?code=" + code + "&state=" + STATE), std::nullopt },
        { "absolute target", get("http://127.0.0.1/callback?code=" + code + "&state=" + STATE), std::nullopt },
        { "method only", "GET\r\n", std::nullopt },
        { "empty", "", std::nullopt },
        { "only white space", " \r\n", std::nullopt },
        { "callback on the second line", "GET / HTTP/1.1\r\n" + get(ok_target), std::nullopt },
        { "state is not examined beyond its characters", get("/callback?code=x&state=" + std::string(64, 'Z')),
            auth::Callback { "x", std::string(64, 'Z') } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(auth::parse_callback(c.request), c.expected);
    }
}

TEST(AuthPage, EscapeHtmlTable)
{
    // Each character is escaped once. "&amp;" becomes "&amp;amp;" because its ampersand is plain
    // text here, while "<" must not end up as "&amp;lt;", which would happen if ampersands were
    // replaced after it. The apostrophe stays as it is.
    const std::vector<std::pair<std::string, std::string>> cases {
        { "plain", "plain" },
        { "a < b > c", "a &lt; b &gt; c" },
        { "&amp;", "&amp;amp;" },
        { "say \"hi\" & 'bye'", "say &quot;hi&quot; &amp; 'bye'" },
        { "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;" },
        { "", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(auth::escape_html(in), out) << in;
}

TEST(AuthPage, IsAWholeResponseWithTheTemplateFilledIn)
{
    const std::string html = "<!doctype html><meta charset=\"utf-8\"><title>Tallomer</title>\n"
                             "<style>body{margin:0;min-height:100vh;display:grid;place-items:center;"
                             "background:#17181c;color:#f1f2f4;font:15px/1.5 -apple-system,Segoe UI,system-ui,"
                             "sans-serif}\n"
                             "main{max-width:360px;padding:28px 30px;border:1px solid #2e3138;border-left:3px solid "
                             "#ffd92e}\n"
                             "h1{margin:0 0 6px;font-size:20px}p{margin:0;color:#969ba7}b{color:#ffd92e;font-weight:"
                             "600}</style>\n"
                             "<main><h1>You're signed in</h1><p>Go back to <b>Tallomer</b>. You can close this "
                             "tab.</p></main>";
    const std::string expected = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + std::to_string(html.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + html;
    // The second argument goes in as markup, since its <b> comes out unchanged. Text from
    // elsewhere therefore has to pass through escape_html before it reaches page.
    EXPECT_EQ(auth::page("You're signed in", "Go back to <b>Tallomer</b>. You can close this tab."), expected);

    // The length counts bytes, not characters.
    const auto accented = auth::page("\u00e9", "");
    // The 4 skips the blank line that ends the headers. The accented letter takes two bytes, so a
    // length counted in characters would come out one too small and a browser would cut off the
    // end.
    const auto body = accented.substr(accented.find("\r\n\r\n") + 4);
    EXPECT_NE(accented.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
}

TEST(AuthReply, MessageOfTable)
{
    // Only a non-empty string under "message" in an object is used. The last three bodies are no
    // objects at all, and they must give the fallback too instead of an exception from the lookup.
    const std::vector<std::tuple<json, std::string>> cases {
        { json { { "message", "Code already used" } }, "Code already used" },
        { json { { "message", "" } }, "fallback" },
        { json { { "message", 5 } }, "fallback" },
        { json { { "message", nullptr } }, "fallback" },
        { json { { "error", "x" } }, "fallback" },
        { json("message"), "fallback" },
        { json(nullptr), "fallback" },
        { json::array({ "message" }), "fallback" },
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(auth::message_of(body, "fallback"), expected) << body.dump();
}

TEST(AuthEvent, PayloadTable)
{
    const json user { { "id", "usr_demo" } };
    EXPECT_EQ(auth::event_payload(auth::FlowOutcome::signed_in(user)), (json { { "user", user } }));
    // A sign-in without user details still carries the "user" key. Receivers can tell success from
    // failure by which key is present, not by its value.
    EXPECT_EQ(auth::event_payload(auth::FlowOutcome::signed_in(nullptr)), (json { { "user", nullptr } }));
    // The error goes into the event as it is; escaping belongs to the HTML page alone.
    EXPECT_EQ(auth::event_payload(auth::FlowOutcome::failed("a <b> & \"c\"")), (json { { "error", "a <b> & \"c\"" } }));
    EXPECT_EQ(auth::event_payload(auth::FlowOutcome::timed_out()),
        (json { { "error", "The browser sign-in timed out. Try again." } }));
}

// --- the token exchange, against a client that answers what the test says ---

class ScriptedHttp final : public net::HttpClient {
public:
    // Returned for every send. Set it before the call under test, because an exchange that
    // succeeds or fails does so entirely through this value.
    net::SendResult answer;
    std::vector<net::Request> sent;
    net::SendResult send(const net::Request& request) override
    {
        // Keeps a copy, so the request can still be examined after redeem has returned.
        sent.push_back(request);
        return answer;
    }
};

// A body_error beside a body describes a reply whose status arrived but whose body broke off, so
// the text can look complete and still must not be trusted.
net::Response reply(int status, std::string body, std::optional<std::string> body_error = std::nullopt)
{
    net::Response r;
    r.status = static_cast<std::uint16_t>(status);
    r.body = std::move(body);
    r.body_error = std::move(body_error);
    return r;
}

TEST(AuthRedeem, SendsCodeAndVerifierAsJsonWithoutCredentials)
{
    ScriptedHttp http;
    http.answer = reply(200, R"({"data":{"token":"tok","user":{"id":"u"}}})");
    // The verifier contains a quotation mark to show that the body is built as JSON and not by
    // joining strings.
    auto got = auth::redeem(http, "http://127.0.0.1:9/api", "the-code", "the\"verifier");
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_EQ(http.sent.size(), 1u);
    const auto& request = http.sent[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "http://127.0.0.1:9/api/desktop/token");
    // The comparison is of exact text, so key order and spacing count as well: "code" comes before
    // "verifier", with no spaces between.
    EXPECT_EQ(request.body, std::optional<std::string>(R"({"code":"the-code","verifier":"the\"verifier"})"));
    for (const auto& header : request.headers)
        EXPECT_NE(header.name, "Authorization");
}

TEST(AuthRedeem, ReplyTable)
{
    const json user { { "id", "usr_demo" }, { "email", "demo@tallomer.test" } };
    struct Case {
        const char* name;
        net::SendResult answer;
        // Either the token and user that redeem should return or the error text it should give.
        std::expected<std::pair<std::string, json>, std::string> expected;
    };
    const std::string expired = "That sign-in expired. Try again.";
    const std::string incomplete = "The sign-in did not complete.";
    // The status is judged first. Outside 200 to 299 the reply's own message is used, or else the
    // "expired" text, so a 401 fails even with a complete token inside. Within that range an
    // unusable body gives the "incomplete" text. A token must be a non-empty string without line
    // feed, carriage return or NUL, while a tab passes. The user may be any JSON value, even null
    // or 7, but its key must be there.
    const std::vector<Case> cases {
        { "no reply", std::unexpected(std::string("Connection refused")),
            std::unexpected(std::string("Could not reach Tallomer to finish signing in.")) },
        { "success", reply(200, json { { "data", { { "token", "tok-1" }, { "user", user } } } }.dump()),
            std::pair { std::string("tok-1"), user } },
        { "201 with null user", reply(201, R"({"data":{"token":"tok-2","user":null},"x":1})"),
            std::pair { std::string("tok-2"), json(nullptr) } },
        { "299", reply(299, R"({"data":{"token":"t","user":7}})"), std::pair { std::string("t"), json(7) } },
        { "token and user at the top level", reply(200, R"({"token":"tok","user":{"id":"u"}})"),
            std::unexpected(incomplete) },
        { "empty token", reply(200, R"({"data":{"token":"","user":null}})"), std::unexpected(incomplete) },
        { "token with a line feed", reply(200, R"({"data":{"token":"tok\nX-Evil: 1","user":{}}})"),
            std::unexpected(incomplete) },
        { "token with a carriage return", reply(200, R"({"data":{"token":"tok\r","user":{}}})"),
            std::unexpected(incomplete) },
        { "token with a NUL", reply(200, R"({"data":{"token":"tok\u0000x","user":{}}})"), std::unexpected(incomplete) },
        { "token with a tab and other signs", reply(200, R"({"data":{"token":"a\tb.c-d_e~f+g/h=","user":{}}})"),
            std::pair { std::string("a\tb.c-d_e~f+g/h="), json::object() } },
        { "token not a string", reply(200, R"({"data":{"token":5,"user":{}}})"), std::unexpected(incomplete) },
        { "no token", reply(200, R"({"data":{"user":{}}})"), std::unexpected(incomplete) },
        { "no user", reply(200, R"({"data":{"token":"t"}})"), std::unexpected(incomplete) },
        { "data not an object", reply(200, R"({"data":"t"})"), std::unexpected(incomplete) },
        { "not json", reply(200, "<html>ok</html>"), std::unexpected(incomplete) },
        { "body cut short", reply(200, R"({"data":{"token":"t","user":{}}})", "timed out"),
            std::unexpected(incomplete) },
        { "400 with message", reply(400, R"({"message":"That code was already used."})"),
            std::unexpected(std::string("That code was already used.")) },
        { "400 with empty message", reply(400, R"({"message":""})"), std::unexpected(expired) },
        { "500 not json", reply(500, "Internal error"), std::unexpected(expired) },
        { "302", reply(302, ""), std::unexpected(expired) },
        { "401 with data", reply(401, R"({"data":{"token":"t","user":{}}})"), std::unexpected(expired) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttp http;
        http.answer = c.answer;
        auto got = auth::redeem(http, "http://x/api", "code", "verifier");
        // Must stop the test on a mismatch: the branches below read c.expected according to what
        // got holds, and that is valid only when both agree.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << (got ? got->token : got.error());
        if (got) {
            EXPECT_EQ(got->token, c.expected->first);
            EXPECT_EQ(got->user, c.expected->second);
        } else {
            EXPECT_EQ(got.error(), c.expected.error());
        }
    }
}

// --- one callback request, with steps the test controls ---

struct StepLog {
    // The first five fields are the answers a test arranges, and their defaults describe a sign-in
    // that succeeds. The rest record what happened.
    bool current_at_callback { true };
    bool current_after_exchange { true };
    bool expired { false };
    // The token text is distinctive so that the table test can search pages and error texts for
    // it.
    std::expected<auth::Redeemed, std::string> redeemed { auth::Redeemed { "tok-secret-1", json { { "id", "u1" } } } };
    std::expected<void, std::string> stored {};

    int current_checks { 0 };
    std::vector<std::string> redeemed_codes;
    std::vector<std::string> stored_tokens;
    std::vector<std::string> revoked_tokens;

    // The callbacks hold `this`, so the log must stay in place for as long as they are used. Each
    // one records its argument before answering, which means a call that then fails is recorded as
    // well.
    auth::CallbackSteps steps()
    {
        auth::CallbackSteps s;
        // The flow is checked once when the callback arrives and again after the exchange. The
        // counter gives the first check one answer and any later check the other, so a flow can go
        // stale in between.
        s.is_current = [this] { return current_checks++ == 0 ? current_at_callback : current_after_exchange; };
        s.redeem = [this](const std::string& code) {
            redeemed_codes.push_back(code);
            return redeemed;
        };
        s.store = [this](const std::string& token) {
            // Recorded even when the arranged answer is a failure. A token in this list was
            // offered to the store, not necessarily kept.
            stored_tokens.push_back(token);
            return stored;
        };
        s.revoke = [this](const std::string& token) { revoked_tokens.push_back(token); };
        s.expired = [this] { return expired; };
        return s;
    }
};

// Reduces a reply to one comparable text: the heading of a page, the status line when there is no
// heading (as in "HTTP/1.1 404 Not Found"), or "(no reply)". The 4 is the length of "<h1>".
std::string title_of(const std::optional<std::string>& reply)
{
    if (!reply)
        return "(no reply)";
    const auto open = reply->find("<h1>");
    const auto close = reply->find("</h1>");
    if (open == std::string::npos || close == std::string::npos)
        return reply->substr(0, reply->find("\r\n"));
    return reply->substr(open + 4, close - open - 4);
}

TEST(AuthAnswer, Table)
{
    const std::string request = "GET /callback?code=c0de&state=" + STATE + " HTTP/1.1\r\n\r\n";
    // Has the right shape and length but is made of "b" where STATE has "a", so nothing except the
    // comparison of states can turn it away.
    const std::string foreign = "GET /callback?code=c0de&state=" + std::string(64, 'b') + " HTTP/1.1\r\n\r\n";
    using Kind = auth::FlowOutcome::Kind;
    struct Case {
        const char* name;
        std::string request;
        std::function<void(StepLog&)> arrange;
        std::string title;
        // Empty when the request leaves the flow waiting for another one.
        std::optional<Kind> end;
        std::string end_error;
        int redeems;
        std::vector<std::string> stored;
        std::vector<std::string> revoked;
    };
    // The order of checks shows in the counts. A request that is no callback, or carries another
    // state, ends nothing; a flow stale on arrival fails with 0 exchanges. Staleness or lost time
    // found after the exchange costs 1 exchange and sends the new token to revoke, with nothing
    // stored. A failed exchange has no token, so both lists stay empty.
    const std::vector<Case> cases {
        { "not a callback", "GET /favicon.ico HTTP/1.1\r\n\r\n", {}, "HTTP/1.1 404 Not Found", std::nullopt, "", 0, {},
            {} },
        { "another flow's state", foreign, {}, "That sign-in is not this app's", std::nullopt, "", 0, {}, {} },
        { "stale at the callback", request, [](StepLog& l) { l.current_at_callback = false; },
            "That sign-in was cancelled", Kind::Failed, "cancelled", 0, {}, {} },
        { "signed in", request, {}, "You're signed in", Kind::SignedIn, "", 1, { "tok-secret-1" }, {} },
        { "exchange fails", request,
            [](StepLog& l) { l.redeemed = std::unexpected(std::string("Bad <code> & \"more\"")); },
            "Sign-in did not finish", Kind::Failed, "Bad <code> & \"more\"", 1, {}, {} },
        { "stale when the exchange returns", request, [](StepLog& l) { l.current_after_exchange = false; },
            "That sign-in was cancelled", Kind::Failed, "cancelled", 1, {}, { "tok-secret-1" } },
        { "keychain write fails", request,
            [](StepLog& l) { l.stored = std::unexpected(std::string("Keychain write failed: locked")); },
            "Sign-in did not finish", Kind::Failed, "Keychain write failed: locked", 1, { "tok-secret-1" }, {} },
        { "time ran out during the exchange", request, [](StepLog& l) { l.expired = true; }, "(no reply)",
            Kind::TimedOut, "", 1, {}, { "tok-secret-1" } },
        { "time ran out and the exchange failed", request,
            [](StepLog& l) {
                // Both are set to show which one wins: the outcome is a timeout with no error text
                // and no page, not the failure of the exchange.
                l.expired = true;
                l.redeemed = std::unexpected(std::string("x"));
            },
            "(no reply)", Kind::TimedOut, "", 1, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepLog log;
        // Cases that keep the defaults leave this function empty, and calling an empty
        // std::function throws.
        if (c.arrange)
            c.arrange(log);
        auto answer = auth::answer_request(c.request, STATE, log.steps());
        EXPECT_EQ(title_of(answer.reply), c.title);
        ASSERT_EQ(answer.end.has_value(), c.end.has_value());
        if (c.end) {
            EXPECT_EQ(answer.end->kind, *c.end);
            EXPECT_EQ(answer.end->error, c.end_error);
        }
        // Zero matters here as much as one: a code must not be spent for a foreign or stale
        // request.
        EXPECT_EQ(static_cast<int>(log.redeemed_codes.size()), c.redeems);
        if (c.redeems) {
            EXPECT_EQ(log.redeemed_codes[0], "c0de");
        }
        EXPECT_EQ(log.stored_tokens, c.stored);
        EXPECT_EQ(log.revoked_tokens, c.revoked);
        // The token must not appear on the page, nor in the error text checked below, which goes
        // on to the event.
        if (answer.reply) {
            EXPECT_EQ(answer.reply->find("tok-secret-1"), std::string::npos);
        }
        if (answer.end) {
            EXPECT_EQ(answer.end->error.find("tok-secret-1"), std::string::npos);
        }
    }
}

TEST(AuthAnswer, ErrorTextIsEscapedOnThePageAndKeptInTheOutcome)
{
    StepLog log;
    // Holds all four characters that escape_html replaces, in the form of a tag a browser would
    // act on if it reached the page unescaped.
    log.redeemed = std::unexpected(std::string("<img src=x onerror=\"a&b\">"));
    auto answer = auth::answer_request("GET /callback?code=k&state=" + STATE + " HTTP/1.1\r\n", STATE, log.steps());
    ASSERT_TRUE(answer.reply.has_value());
    EXPECT_NE(answer.reply->find("<p>&lt;img src=x onerror=&quot;a&amp;b&quot;&gt;</p>"), std::string::npos);
    EXPECT_EQ(answer.reply->find("<img"), std::string::npos);
    ASSERT_TRUE(answer.end.has_value());
    // The same text is unescaped in the event, so the app shows what the service said and not HTML
    // entities.
    EXPECT_EQ(auth::event_payload(*answer.end), (json { { "error", "<img src=x onerror=\"a&b\">" } }));
}

TEST(AuthFlowState, CurrentOnlyForTheExactPendingState)
{
    auth::AuthFlow flow;
    // With nothing pending, no state is current, not even a well-formed one.
    EXPECT_FALSE(auth::flow_is_current(flow, STATE));
    **flow.pending.lock() = STATE;
    EXPECT_TRUE(auth::flow_is_current(flow, STATE));
    // The whole text has to match: one character less, one more, capitals or nothing at all are
    // each refused.
    EXPECT_FALSE(auth::flow_is_current(flow, STATE.substr(1)));
    EXPECT_FALSE(auth::flow_is_current(flow, STATE + "a"));
    EXPECT_FALSE(auth::flow_is_current(flow, std::string(64, 'A')));
    EXPECT_FALSE(auth::flow_is_current(flow, ""));

    // A holder that failed inside leaves the flow unusable, never current.
    try {
        auto held = flow.pending.lock();
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    // The slot still holds STATE, the value that was current a moment ago, so the poisoned lock
    // alone accounts for the false.
    EXPECT_FALSE(auth::flow_is_current(flow, STATE));
}

}
