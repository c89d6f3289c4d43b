// The release notes from the fake service's release feed.

#include "session_fixture.h"
#include "sync/api_request.h"
#include "updates/changelog.h"

using nlohmann::json;

namespace {

class ChangelogFetch : public session_it::SessionTest {
protected:
    // ASSERT_TRUE returns from the enclosing function, so this must stay void; a refusal ends only
    // the helper, and the test body goes on with the failure recorded.
    void put_feed_file(const json& file) { ASSERT_TRUE(service->control("PUT", "/releases/changelog.json", file)); }
};

TEST_F(ChangelogFetch, AnswersTheFileAsTextWithoutCredentials)
{
    // Without a session, the check below for a missing authorization header would prove nothing.
    sign_in();
    put_feed_file(json { { "body", "[]" }, { "contentType", "application/json" } });
    auto text = updates::fetch_changelog(app);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "[]");
    // The control route names the file directly, while the client asks for it under
    // `hourlooms-app`.
    const auto sent = received("/releases/hourlooms-app/changelog.json");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["headers"]["cache-control"], "no-cache");
    EXPECT_FALSE(sent[0]["headers"].contains("authorization"));
    EXPECT_FALSE(sent[0]["headers"].contains("user-agent"));
}

TEST_F(ChangelogFetch, ABodyThatIsNotJsonComesBackUnchanged)
{
    // The lone brace at the end makes the text invalid JSON, so an attempt to parse it could not
    // succeed.
    put_feed_file(json { { "body", "## 0.9.7\n- not JSON at all {" }, { "contentType", "text/plain" } });
    auto text = updates::fetch_changelog(app);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "## 0.9.7\n- not JSON at all {");
}

TEST_F(ChangelogFetch, MissingFileIsAnError)
{
    ASSERT_TRUE(service->control("DELETE", "/releases/changelog.json"));
    auto text = updates::fetch_changelog(app);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), "Changelog fetch failed with status 404 Not Found");
}

TEST_F(ChangelogFetch, UnreachableFeedGivesTheClientsText)
{
    // A port nothing listens on.
    auto refused = updates::fetch_changelog(*activity_sync::client(), "http://127.0.0.1:9/releases");
    ASSERT_FALSE(refused.has_value());
    // Leaving out the first letter accepts both "Connect" and "connect".
    EXPECT_NE(refused.error().find("onnect"), std::string::npos) << refused.error();
}

}
