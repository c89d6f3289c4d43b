#include "config/config.h"
#include "host/settings.h"

#include <gtest/gtest.h>

namespace {

TEST(ServedPolicy, ReleaseUnlessPointedAtALoopbackService)
{
    auto c = config::build();
    c.build.dev_build = true;
    c.build.site_origin = "https://tallomer.app";
    c.build.ws_base = "wss://tallomer.app";
    EXPECT_EQ(host::served_policy(c), config::RELEASE_POLICY);
    c.build.site_origin = "http://127.0.0.1:4100";
    c.build.ws_base = "ws://127.0.0.1:4100";
    EXPECT_EQ(host::served_policy(c), std::string(config::RELEASE_POLICY) + " ws://127.0.0.1:4100");
    c.build.dev_build = false;
    EXPECT_EQ(host::served_policy(c), config::RELEASE_POLICY);
}

TEST(ShellMayOpen, HttpsOnlyAndTheLocalServiceInDevelopment)
{
    auto c = config::build();
    c.build.dev_build = true;
    c.build.site_origin = "http://127.0.0.1:4100";
    struct Case {
        const char* url;
        bool ok;
    };
    for (auto k :
        { Case { "https://tallomer.app/privacy", true }, Case { "https://a", false }, Case { "https://-x.org", false },
            Case { "http://tallomer.app", false }, Case { "mailto:a@b.c", false }, Case { "tel:123", false },
            Case { "file:///etc/passwd", false }, Case { "http://127.0.0.1:4100/desktop-auth?x=1", true },
            Case { "http://127.0.0.1:41000/x", false }, Case { "http://127.0.0.1:4100", true } })
        EXPECT_EQ(host::shell_may_open(c, k.url), k.ok) << k.url;
    c.build.dev_build = false;
    EXPECT_FALSE(host::shell_may_open(c, "http://127.0.0.1:4100/desktop-auth"));
}

}
