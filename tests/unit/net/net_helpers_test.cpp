// The text and address helpers the commands build requests and replies with.

#include "net/status.h"
#include "net/url.h"

#include <gtest/gtest.h>

namespace {

TEST(PathSegment, StaysOneSegment)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases {
        { "ws_acme-1.x~", "ws_acme-1.x~" },
        { "a/b", "a%2Fb" },
        { "a b", "a%20b" },
        { "a?b#c", "a%3Fb%23c" },
        { "100%", "100%25" },
        { "..", "%2E%2E" },
        { ".", "%2E" },
        { "...", "..." },
        { "caf\xC3\xA9", "caf%C3%A9" },
        { "a\\b", "a%5Cb" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(net::encode_path_segment(c.in), c.out) << c.in;
}

TEST(FormEncoding, PairsAndSpaces)
{
    EXPECT_EQ(net::form_encode({ { "challenge", "abc-_.*" }, { "email", "a b+c@d.e" }, { "port", "5123" } }),
        "challenge=abc-_.*&email=a+b%2Bc%40d.e&port=5123");
    EXPECT_EQ(net::form_encode({ { "state", "x&y=z" } }), "state=x%26y%3Dz");
    EXPECT_EQ(net::form_encode({}), "");
}

TEST(StatusText, ReasonPhrases)
{
    EXPECT_EQ(net::status_text(500), "500 Internal Server Error");
    EXPECT_EQ(net::status_text(403), "403 Forbidden");
    EXPECT_EQ(net::status_text(404), "404 Not Found");
    EXPECT_EQ(net::status_text(599), "599 <unknown status code>");
}

}
