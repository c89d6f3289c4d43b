// Service access, key-value files and the session record as a page reaches
// them: through the host's bridge, the dispatcher and real HTTP to the fake service.

#include "app_harness.h"
#include "auth/credential.h"
#include "fake_service.h"
#include "timer/session_state.h"

#include <gtest/gtest.h>

using host::Json;
using tallomer::testing::AppHarness;
using tallomer::testing::FakeService;
using tallomer::testing::HarnessOptions;

namespace {

// Drives the host's bridge the way a page would and checks both ends of the trip: the reply the
// page gets, and what the fake service, keychain and data directory then hold. SetUp starts the
// fake service first, because the harness takes its origin as the site to talk to. Signing in is
// simulated by placing a token straight into the harness keychain, so a test that skips sign_in
// runs signed out. The token text stays in the fixture for comparing headers and replies.
class BridgeCommands : public testing::Test {
protected:
    void SetUp() override
    {
        auto started = FakeService::start();
        ASSERT_TRUE(started) << started.error();
        fake = std::move(*started);
        harness = std::make_unique<AppHarness>(
            HarnessOptions { .setup = HarnessOptions::Setup::Product, .site_origin = fake->origin() });
        harness->start();
    }

    void sign_in()
    {
        auto token = fake->issue_token();
        ASSERT_TRUE(token) << token.error();
        harness->keychain->put(auth::credential::KEYCHAIN_SERVICE, auth::credential::TOKEN_ACCOUNT, *token);
        token_text = *token;
    }

    std::unique_ptr<FakeService> fake;
    std::unique_ptr<AppHarness> harness;
    std::string token_text;
};

TEST_F(BridgeCommands, KeyValueRoundTrip)
{
    // A key that was never written reads as JSON null, which is a successful answer and not an
    // error.
    EXPECT_EQ(harness->invoke("kv_read", Json { { "key", "daily_ledger" } }).value(), nullptr);
    const std::string record = R"({"date":"2026-12-16","sessions":1,"totalSec":60})";
    ASSERT_TRUE(harness->invoke("kv_write", Json { { "key", "daily_ledger" }, { "value", record } }));
    EXPECT_EQ(harness->invoke("kv_read", Json { { "key", "daily_ledger" } }).value(), record);
    EXPECT_TRUE(std::filesystem::exists(harness->data_dir / "kv-daily_ledger.json"));
}

TEST_F(BridgeCommands, ApiRequestCarriesTheTokenAndAnswersEveryStatus)
{
    sign_in();
    auto reply
        = harness->invoke("api_request", Json { { "method", "GET" }, { "path", "/workspaces" }, { "body", nullptr } });
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ((*reply)["status"], 200);
    EXPECT_TRUE(Json::parse((*reply)["body"].get<std::string>()).contains("data"));
    // The page gets status and body, but the token must not appear anywhere in the serialized
    // reply.
    EXPECT_EQ(reply->dump().find(token_text), std::string::npos);

    // An HTTP error status is still a successful command: 404 arrives in the reply. The command
    // itself fails only in the next case, where the path leaves the API prefix.
    auto missing = harness->invoke("api_request", Json { { "method", "GET" }, { "path", "/workspaces/nope" } });
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ((*missing)["status"], 404);

    auto outside = harness->invoke("api_request", Json { { "method", "GET" }, { "path", "/../desktop-auth" } });
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "Not a Tallomer API path.");

    auto received = fake->requests("/api/workspaces");
    ASSERT_TRUE(received);
    ASSERT_FALSE(received->empty());
    EXPECT_EQ((*received)[0]["headers"]["authorization"], "Bearer " + token_text);
}

TEST_F(BridgeCommands, AccountCommands)
{
    EXPECT_EQ(harness->invoke("auth_session").value(), nullptr); // no token stored
    sign_in();
    auto user = harness->invoke("auth_session");
    ASSERT_TRUE(user) << user.error();
    EXPECT_EQ((*user)["id"], "usr_demo");

    ASSERT_TRUE(harness->invoke("auth_sign_out"));
    EXPECT_FALSE(harness->keychain->peek(auth::credential::KEYCHAIN_SERVICE, auth::credential::TOKEN_ACCOUNT));
    EXPECT_EQ(fake->requests("/api/auth/sign-out")->size(), 1u);
    EXPECT_EQ(harness->invoke("auth_session").value(), nullptr);

    // Sign-out deleted the token, so a new one is stored before forget_session has anything to
    // remove.
    sign_in();
    ASSERT_TRUE(harness->invoke("forget_session"));
    EXPECT_FALSE(harness->keychain->peek(auth::credential::KEYCHAIN_SERVICE, auth::credential::TOKEN_ACCOUNT));
}

TEST_F(BridgeCommands, RevokedTokenIsDroppedByTheSessionCheck)
{
    sign_in();
    // The token is revoked at the service alone. The keychain still holds it until the session
    // check hears that it no longer counts.
    ASSERT_TRUE(fake->control("POST", "/tokens/revoke", Json { { "token", token_text } }));
    EXPECT_EQ(harness->invoke("auth_session").value(), nullptr);
    EXPECT_FALSE(harness->keychain->peek(auth::credential::KEYCHAIN_SERVICE, auth::credential::TOKEN_ACCOUNT));
}

}
