// The account commands against a real HTTP server on 127.0.0.1.

#include "auth/account.h"
#include "coaching/state.h"
#include "service_fixture.h"

using namespace std::chrono_literals;
using commands_it::ServiceTest;
using nlohmann::json;
using tallomer::testing::ScriptedAnswer;

namespace {

// Calls the account functions with a keychain, client and base address handed in, and lets a local
// server answer either for real or from a script. Each test compares three things: the returned
// value or error, whether the stored token survived, and whether the coach was reset.
// make_coach_busy puts the coach in a state that coach_reset can tell from a fresh one, so it has
// to run before the call whose effect is checked. The reset itself arrives through the callback
// from reset_coach.
class Account : public ServiceTest {
protected:
    std::expected<json, std::string> session()
    {
        auto http = auth::client();
        return auth::auth_session(keychain, *http, api_base, reset_coach());
    }
    void make_coach_busy()
    {
        **coach.nudge_enabled.lock() = true;
        **coach.coach.lock() = coaching::Coach { 1, 2, std::nullopt };
    }
    // True only when both parts are back: the nudge flag is false and the coach equals a default
    // one. A half-done reset counts as none.
    bool coach_reset()
    {
        return coach.nudge_enabled.read() == std::optional<bool>(false) && coach.coach.read() == coaching::Coach {};
    }

    // What the app wires to a sign-out: the coach starts over.
    auth::SignedOut reset_coach()
    {
        // The callback captures the fixture, so it must not outlive the test.
        return [this] { coach.signed_out(); };
    }

    coaching::CoachState coach;
};

TEST_F(Account, SessionWithARealTokenAnswersTheUser)
{
    auto token = service->issue_token("usr_demo");
    ASSERT_TRUE(token.has_value());
    store_token(*token);
    auto user = session();
    ASSERT_TRUE(user.has_value()) << user.error();
    ASSERT_TRUE(user->is_object());
    EXPECT_EQ((*user)["id"], "usr_demo");
    // A good answer leaves the token where it was.
    EXPECT_EQ(stored_token(), token);
    auto seen = received("/api/auth/get-session");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer " + *token);
    EXPECT_EQ(seen[0]["headers"]["user-agent"], "Tallomer-Desktop/0.9.7");
}

TEST_F(Account, SessionWithoutATokenAsksNobody)
{
    make_coach_busy();
    auto answer = session();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->is_null());
    // With no token the question is settled locally, and the service's log stays empty.
    EXPECT_TRUE(received("/api/auth/get-session").empty());
    EXPECT_FALSE(coach_reset()) << "nothing was deleted, so the coach stays";
}

TEST_F(Account, SessionAnswersTable)
{
    // One row for each kind of answer. A row names the reply to script, the expected result, and
    // whether the token must be gone afterwards.
    struct Case {
        const char* name;
        int status;
        std::optional<json> body;
        std::optional<std::string> content_type;
        // The answer: a JSON value, or an error text.
        std::expected<json, std::string> expected;
        bool token_deleted;
    };
    const json user { { "id", "usr_x" }, { "email", "x@example.com" } };
    // The token goes on a 401, whatever its body says, and on a 200 that says there is no user,
    // either as null or as a null user. Other answers keep it: a 500 or an HTML page says nothing
    // about the token, so dropping it would sign the user out over a passing fault. An object
    // without a user key is an error too, unlike one whose user is null.
    const std::vector<Case> cases {
        { "401", 401, json { { "message", "Unauthorized" } }, std::nullopt, json(nullptr), true },
        { "401 with a user body", 401, json { { "user", user } }, std::nullopt, json(nullptr), true },
        { "200 null", 200, json(nullptr), std::nullopt, json(nullptr), true },
        { "200 user null", 200, json { { "user", nullptr } }, std::nullopt, json(nullptr), true },
        { "200 user object", 200, json { { "user", user }, { "session", json::object() } }, std::nullopt, user, false },
        { "200 user text", 200, json { { "user", "x" } }, std::nullopt,
            std::unexpected("The session check answered something unexpected."), false },
        { "200 without user", 200, json::object(), std::nullopt,
            std::unexpected("The session check answered something unexpected."), false },
        { "200 array", 200, json::array(), std::nullopt,
            std::unexpected("The session check answered something unexpected."), false },
        { "200 html", 200, json("<html><body>Sign in</body></html>"), "text/html",
            std::unexpected("The session check did not answer in JSON."), false },
        { "200 empty", 200, json(""), std::nullopt, std::unexpected("The session check did not answer in JSON."),
            false },
        { "204", 204, std::nullopt, std::nullopt, std::unexpected("The session check did not answer in JSON."), false },
        { "403", 403, json { { "message", "Forbidden" } }, std::nullopt, std::unexpected("HTTP 403 Forbidden"), false },
        { "500", 500, json("boom"), std::nullopt, std::unexpected("HTTP 500 Internal Server Error"), false },
        { "599", 599, json("?"), std::nullopt, std::unexpected("HTTP 599 <unknown status code>"), false },
        { "302", 302, json(""), std::nullopt, std::unexpected("HTTP 302 Found"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored again in each round, since an earlier row may have deleted it. The coach is made
        // busy again for the same reason.
        store_token("tok-abc");
        make_coach_busy();
        ASSERT_TRUE(service->script(ScriptedAnswer {
            .path = "/api/auth/get-session", .status = c.status, .body = c.body, .content_type = c.content_type }));
        auto answer = session();
        // Success or failure is compared first, because the lines below read the value or the
        // error according to the expected side.
        ASSERT_EQ(answer.has_value(), c.expected.has_value()) << (answer ? answer->dump() : answer.error());
        if (c.expected)
            EXPECT_EQ(*answer, *c.expected);
        else
            EXPECT_EQ(answer.error(), c.expected.error());
        // Reads as "the token is gone", to match the column. The 401 row expects true, the 500 row
        // false.
        EXPECT_EQ(!stored_token().has_value(), c.token_deleted);
        EXPECT_EQ(coach_reset(), c.token_deleted) << "the coach is reset exactly when the token goes";
        if (!answer)
            EXPECT_EQ(answer.error().find("tok-abc"), std::string::npos);
    }
}

TEST_F(Account, SessionTransportFailureKeepsTheToken)
{
    store_token("tok-abc");
    // The server drops the connection without an answer, so there is no status to judge by. The
    // token stays, and the error text must not contain it.
    ASSERT_TRUE(service->script(ScriptedAnswer { .path = "/api/auth/get-session", .close_connection = true }));
    auto answer = session();
    ASSERT_FALSE(answer.has_value());
    EXPECT_FALSE(answer.error().empty());
    EXPECT_EQ(answer.error().find("tok-abc"), std::string::npos);
    EXPECT_EQ(stored_token(), std::optional<std::string>("tok-abc"));
}

TEST_F(Account, SignOutRevokesOnTheServiceAndDeletesLocally)
{
    auto token = service->issue_token();
    ASSERT_TRUE(token.has_value());
    store_token(*token);
    make_coach_busy();
    // Counts the second callback, which sign-out calls to close what is on screen. It must run
    // once.
    int closed = 0;
    auto http = auth::client();
    auto result = auth::auth_sign_out(keychain, *http, api_base, reset_coach(), [&] { ++closed; });
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(coach_reset());
    EXPECT_FALSE(stored_token().has_value());

    auto seen = received("/api/auth/sign-out");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer " + *token);
    EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
    // The body is an empty JSON object rather than nothing, matching the content type sent with
    // it.
    EXPECT_EQ(seen[0]["body"], json::object());
    // The service no longer honours the token.
    auto after = service->request("GET", "/api/auth/get-session", std::nullopt, *token);
    // Asks the service directly with the old token, past the account code, to show that it was
    // revoked there and not just deleted here.
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status, 401);
}

TEST_F(Account, SignOutWithoutATokenSendsNothing)
{
    // Even with no token, sign-out closes the nudges and resets the coach; only the request is
    // left out.
    make_coach_busy();
    int closed = 0;
    auto http = auth::client();
    auto result = auth::auth_sign_out(keychain, *http, api_base, reset_coach(), [&] { ++closed; });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(coach_reset());
    auto all = service->requests();
    ASSERT_TRUE(all.has_value());
    EXPECT_TRUE(all->empty());
}

TEST_F(Account, SignOutDeletesLocallyWhenTheServiceIsGoneOrRefuses)
{
    // Both ways the remote half can fail: no answer at all, and a refusal. The result is still a
    // success and the local token is still deleted, so signing out works offline.
    for (bool drop : { true, false }) {
        SCOPED_TRACE(drop ? "connection dropped" : "500");
        store_token("tok-abc");
        ASSERT_TRUE(service->script(drop ? ScriptedAnswer { .path = "/api/auth/sign-out", .close_connection = true }
                                         : ScriptedAnswer { .path = "/api/auth/sign-out", .status = 500 }));
        auto http = auth::client();
        // The empty braces pass an empty close callback, which sign-out has to accept.
        auto result = auth::auth_sign_out(keychain, *http, api_base, reset_coach(), {});
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(stored_token().has_value());
    }
}

TEST_F(Account, DeletionFailureIsTheOutcomeAndKeepsTheCoach)
{
    store_token("tok-abc");
    // Only removal fails from here on. Reading still works, as the last check of this test needs.
    keychain.fail_removes("The collection is locked");

    make_coach_busy();
    // Forgetting deletes first and resets the coach afterwards, so a failed deletion leaves the
    // coach busy.
    auto forgotten = auth::forget_session(keychain, reset_coach());
    ASSERT_FALSE(forgotten.has_value());
    EXPECT_EQ(forgotten.error(), "Keychain delete failed: The collection is locked");
    EXPECT_FALSE(coach_reset()) << "drop_token leaves the coach when the deletion fails";

    auto http = auth::client();
    // Sign-out works in the other order. The coach is reset before the deletion is tried, so the
    // same failure comes back with the coach already fresh. The coach is still busy from above,
    // which makes that reset visible.
    auto signed_out = auth::auth_sign_out(keychain, *http, api_base, reset_coach(), {});
    ASSERT_FALSE(signed_out.has_value());
    EXPECT_EQ(signed_out.error(), "Keychain delete failed: The collection is locked");
    EXPECT_TRUE(coach_reset()) << "sign-out reset the coach before deleting";
    // Neither attempt removed the token, so the user is still signed in as far as the keychain
    // goes.
    EXPECT_EQ(stored_token(), std::optional<std::string>("tok-abc"));
}

TEST_F(Account, ForgetWithoutATokenStillResetsTheCoach)
{
    make_coach_busy();
    // Unlike a session check without a token, which leaves the coach alone, forgetting resets it
    // even when there was nothing to delete.
    ASSERT_TRUE(auth::forget_session(keychain, reset_coach()));
    EXPECT_TRUE(coach_reset());
    auto all = service->requests();
    ASSERT_TRUE(all.has_value());
    EXPECT_TRUE(all->empty());
}

TEST(SessionAnswer, Shapes)
{
    using Kind = auth::SessionAnswer::Kind;
    struct Case {
        json reply;
        Kind kind;
    };
    // The decision on its own, without HTTP. Null and a null user mean signed out, and an object
    // under user is a user. The rest is unexpected, including an array under user and the bare
    // text "user".
    const std::vector<Case> cases {
        { json(nullptr), Kind::SignedOut },
        { json { { "user", nullptr } }, Kind::SignedOut },
        { json { { "user", { { "id", "u" } } } }, Kind::User },
        { json { { "user", "x" } }, Kind::Unexpected },
        { json { { "user", json::array() } }, Kind::Unexpected },
        { json::object(), Kind::Unexpected },
        { json(3), Kind::Unexpected },
        { json("user"), Kind::Unexpected },
    };
    for (const auto& c : cases) {
        auto answer = auth::session_answer(c.reply);
        EXPECT_EQ(answer.kind, c.kind) << c.reply.dump();
        // The user is compared only for rows that have one; indexing a reply such as the number 3
        // by key would throw.
        if (c.kind == Kind::User)
            EXPECT_EQ(answer.user, c.reply["user"]);
    }
}

}
