// What the service proxy lets through before anything is sent: the path and
// method rules, and where the request would go.

#include "net/http_client.h"
#include "net/url.h"
#include "platform/fake/keychain.h"
#include "sync/api_request.h"

#include <gtest/gtest.h>

namespace {

// Counts what reaches the network; the checks below must stop a request before it.
class CountingClient final : public net::HttpClient {
public:
    net::SendResult send(const net::Request& request) override
    {
        sent.push_back(request);
        return net::Response { 200, {}, "{}", std::nullopt };
    }
    std::vector<net::Request> sent;
};

constexpr const char* BASE = "https://tallomer.app/api";

TEST(ApiRequest, PathTable)
{
    struct Case {
        std::string path;
        bool accepted;
    };
    const std::vector<Case> cases {
        { "/", true }, { "/workspaces", true }, { "/workspaces/ws_1/time/timer/current", true },
        { "/workspaces?limit=10&q=a%20b", true },
        { "/search?q=%2e%2e%2f", true }, // encoded forms are fine in the query
        { "/a.b/c", true }, { "/caf\xC3\xA9", true }, { "", false }, { "workspaces", false },
        { "//evil.example/x", false }, { "/x?next=https://evil.example", false }, { "/a://b", false },
        { "/a\\b", false }, { "/a/../b", false }, { "/a..b", false }, { "/..", false }, { "/x?q=..", false },
        { "/a b", false }, { "/a\tb", false }, { "/a\nb", false }, { "/a\rb", false },
        { std::string("/a\0b", 4), false }, { "/a\x7F", false }, { "/x?q=a b", false },
        { "/a\xC2\xA0"
          "b",
            false }, // no-break space
        { "/a\xE2\x80\x83"
          "b",
            false }, // em space
        { "/a\xC2\x85"
          "b",
            false }, // next line (C1 control)
        { "/a\xC2\x9F", false }, // last C1 control
        { "/\xC2\xA1", true }, // first character after the no-break space
        { "/a\xE3\x80\x80", false }, // ideographic space
        { "/a\xE2\x80\x8B", true }, // zero width space is no white space
        { "/%2e%2e/admin", false }, { "/%2E%2E/admin", false }, { "/a%2eb", false }, { "/a%2fb", true },
        { "/a%2Fb", true }, { "/a%2F..%2Fb", false }, { "/a%2f%2e%2e", false }, { "/a%5cb", false },
        { "/a%5Cb", false }, { "/a%252e", true }, // a literal "%2e", encoded: the server decodes it to text, not a dot
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "path: " << c.path);
        EXPECT_EQ(activity_sync::api_path_allowed(c.path), c.accepted);

        platform::fake::FakeKeychain keychain;
        CountingClient http;
        auto reply = activity_sync::api_request(keychain, http, BASE, "GET", c.path, std::nullopt);
        if (c.accepted) {
            ASSERT_TRUE(reply.has_value()) << reply.error();
            ASSERT_EQ(http.sent.size(), 1u);
            EXPECT_EQ(http.sent[0].url, std::string(BASE) + c.path);
        } else {
            ASSERT_FALSE(reply.has_value());
            EXPECT_EQ(reply.error(), "Not a Tallomer API path.");
            EXPECT_TRUE(http.sent.empty());
            EXPECT_EQ(keychain.reads(), 0u) << "the token is not even read";
        }
    }
}

// An identifier goes into a path as one encoded segment, by the page
// (encodeURIComponent) or by the native side (encode_path_segment); what can
// climb out of the REST base stays refused either way.
TEST(ApiRequest, IdentifiersEncodedAsOneSegment)
{
    struct Case {
        std::string id;
        std::string page_encoded; // what encodeURIComponent(id) gives
        bool accepted;
    };
    const std::vector<Case> cases {
        { "a/b", "a%2Fb", true },
        { "a b", "a%20b", true },
        { "\xC3\xBC", "%C3%BC", true }, // ü
        { "%2e%2e", "%252e%252e", true }, // the text itself, not dots
        { "a?b#c", "a%3Fb%23c", true },
        { "..", "..", false },
        { "../x", "..%2Fx", false },
        { "a\\b", "a%5Cb", false },
    };
    for (const auto& c : cases) {
        for (const auto& encoded : { c.page_encoded, net::encode_path_segment(c.id) }) {
            const std::string path = "/workspaces/" + encoded + "/tasks";
            SCOPED_TRACE(testing::Message() << "id: " << c.id << ", path: " << path);
            platform::fake::FakeKeychain keychain;
            CountingClient http;
            auto reply = activity_sync::api_request(keychain, http, BASE, "GET", path, std::nullopt);
            if (c.accepted) {
                ASSERT_TRUE(reply.has_value()) << reply.error();
                ASSERT_EQ(http.sent.size(), 1u);
                EXPECT_EQ(http.sent[0].url, std::string(BASE) + path);
            } else {
                ASSERT_FALSE(reply.has_value());
                EXPECT_EQ(reply.error(), "Not a Tallomer API path.");
                EXPECT_TRUE(http.sent.empty());
            }
        }
    }
}

TEST(ApiRequest, MethodTable)
{
    struct Case {
        std::string given;
        std::optional<std::string> sent;
    };
    const std::vector<Case> cases {
        { "get", "GET" },
        { "GET", "GET" },
        { "Patch", "PATCH" },
        { "delete", "DELETE" },
        { "options", "OPTIONS" },
        { "purge", "PURGE" },
        { "x-custom_1!", "X-CUSTOM_1!" },
        { "po\xC5\xBFt", "POST" }, // long s upper-cases to S
        { "\xEF\xAC\x80", "FF" }, // the ff ligature upper-cases to FF
        { "", std::nullopt },
        { "GE T", std::nullopt },
        { "GET\n", std::nullopt },
        { "GE(T", std::nullopt },
        { "G\xC3\xA9T", std::nullopt },
        { "GET/", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "method: " << c.given);
        EXPECT_EQ(activity_sync::http_method(c.given), c.sent);

        platform::fake::FakeKeychain keychain;
        CountingClient http;
        auto reply = activity_sync::api_request(keychain, http, BASE, c.given, "/workspaces", std::nullopt);
        if (c.sent) {
            ASSERT_TRUE(reply.has_value());
            ASSERT_EQ(http.sent.size(), 1u);
            EXPECT_EQ(http.sent[0].method, *c.sent);
        } else {
            ASSERT_FALSE(reply.has_value());
            EXPECT_EQ(reply.error(), "Unknown method.");
            EXPECT_TRUE(http.sent.empty());
        }
    }
}

TEST(ApiRequest, BadPathWinsOverBadMethod)
{
    platform::fake::FakeKeychain keychain;
    CountingClient http;
    auto reply = activity_sync::api_request(keychain, http, BASE, "", "../x", std::nullopt);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "Not a Tallomer API path.");
}

TEST(ApiRequest, OddButHarmlessPathsStayUnderTheRestBase)
{
    // The last check before sending: the address built must lie under the REST base.
    platform::fake::FakeKeychain keychain;
    CountingClient http;
    for (const char* path : { "/@evil.example/x", "/x#@evil", "/;x" }) {
        SCOPED_TRACE(path);
        auto reply = activity_sync::api_request(keychain, http, "https://tallomer.app/api", "GET", path, std::nullopt);
        ASSERT_TRUE(reply.has_value()) << "still under https://tallomer.app/api/";
    }
    EXPECT_EQ(http.sent.size(), 3u);
    EXPECT_TRUE(net::lies_under("https://tallomer.app/api", "https://tallomer.app/api/x"));
    EXPECT_TRUE(net::lies_under("https://tallomer.app/api", "https://TALLOMER.app:443/api/x"));
    EXPECT_FALSE(net::lies_under("https://tallomer.app/api", "https://tallomer.app/apix"));
    EXPECT_FALSE(net::lies_under("https://tallomer.app/api", "https://tallomer.app/api"));
    EXPECT_FALSE(net::lies_under("https://tallomer.app/api", "https://tallomer.app/api/../admin"));
    EXPECT_FALSE(net::lies_under("https://tallomer.app/api", "https://evil.example/api/x"));
    EXPECT_FALSE(net::lies_under("https://tallomer.app/api", "http://tallomer.app/api/x"));
    EXPECT_FALSE(net::lies_under("https://tallomer.app/api", "https://tallomer.app:8443/api/x"));
    EXPECT_FALSE(net::lies_under("https://tallomer.app/api", "https://user@tallomer.app/api/x"));
}

TEST(ApiRequest, TokenGoesOnlyIntoTheSensitiveHeader)
{
    platform::fake::FakeKeychain keychain;
    keychain.put("Hourlooms", "Hourlooms/auth_token", "tok-secret");
    CountingClient http;
    auto reply = activity_sync::api_request(keychain, http, BASE, "post", "/workspaces", nlohmann::json::object());
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(http.sent.size(), 1u);
    const auto& request = http.sent[0];
    int authorization = 0;
    for (const auto& header : request.headers) {
        if (header.name == "Authorization") {
            ++authorization;
            EXPECT_EQ(header.value, "Bearer tok-secret");
            EXPECT_TRUE(header.sensitive);
        } else {
            EXPECT_EQ(header.value.find("tok-secret"), std::string::npos);
        }
    }
    EXPECT_EQ(authorization, 1);
    EXPECT_EQ(reply->dump().find("tok-secret"), std::string::npos);
}

}
