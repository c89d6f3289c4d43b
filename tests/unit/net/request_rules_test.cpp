// What the HTTP client will build and when it may follow a redirect.

#include "net/http_client.h"

#include <gtest/gtest.h>

namespace {

net::Request request(std::string url)
{
    net::Request r;
    r.url = std::move(url);
    return r;
}

TEST(RequestBuild, OnlyWholeHttpAddressesWithinTheLengthAndCleanHeadersAreBuilt)
{
    const std::string base = "http://127.0.0.1:8080/api/workspaces/";
    struct Case {
        const char* what;
        std::string url;
        std::vector<net::Header> headers;
        bool builds;
    };
    const Case cases[] = {
        { "a plain address", base + "ws_acme", {}, true },
        { "an address of the longest length", base + std::string(net::MAX_URL_BYTES - base.size(), 'a'), {}, true },
        { "one byte longer", base + std::string(net::MAX_URL_BYTES - base.size() + 1, 'a'), {}, false },
        { "a 20 KB identifier", base + std::string(20'000, 'w'), {}, false },
        { "no scheme", "127.0.0.1/api", {}, false },
        { "another protocol", "ftp://127.0.0.1/api", {}, false },
        { "a bare path", "/api/workspaces", {}, false },
        { "a blank in the address", "http://127.0.0.1/a b", {}, false },
        { "a line break in a header value", base, { { "Authorization", "Bearer a\r\nX: y", true } }, false },
        { "a colon in a header name", base, { { "X:Y", "z" } }, false },
        { "a nameless header", base, { { "", "z" } }, false },
        { "clean headers", base, { { "Authorization", "Bearer tok", true }, { "Accept", "*/*" } }, true },
    };
    for (const auto& c : cases) {
        auto r = request(c.url);
        r.headers = c.headers;
        EXPECT_EQ(!net::build_problem(r).has_value(), c.builds) << c.what;
    }
    EXPECT_EQ(net::build_problem(request(base + std::string(20'000, 'w'))),
        std::optional<std::string>("the address is longer than 8000 bytes"));
}

TEST(RequestRedirects, OnlyAPlainRequestWithoutCredentialOrBodyMayFollow)
{
    auto plain = request("http://127.0.0.1/releases/latest.json");
    EXPECT_TRUE(net::may_follow_redirects(plain));

    auto with_header = plain;
    with_header.headers.push_back({ "Accept", "application/json" });
    EXPECT_TRUE(net::may_follow_redirects(with_header)) << "an ordinary header is no credential";

    auto with_token = plain;
    with_token.headers.push_back({ "Authorization", "Bearer tok", true });
    EXPECT_FALSE(net::may_follow_redirects(with_token));

    auto with_body = plain;
    with_body.method = "POST";
    with_body.body = R"({"entries":[]})";
    EXPECT_FALSE(net::may_follow_redirects(with_body));

    auto with_empty_body = plain;
    with_empty_body.body = "";
    EXPECT_FALSE(net::may_follow_redirects(with_empty_body)) << "an empty body is still a body";
}

}
