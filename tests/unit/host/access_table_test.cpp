/*
 * Checks the table that decides which window label may call which plugin command, and the glob
 * matcher for labels. The tests share one table that is built on first use and only read
 * afterwards, so they do not depend on each other's order. check() gives an empty optional for a
 * permitted call and the refusal text otherwise, which allowed() turns round into a bool. Counts
 * and scopes pin the grants as a whole, while the parameterised cases probe single combinations of
 * command, label and origin.
 */
#include "host/access.h"

#include <gtest/gtest.h>

namespace {

const host::AccessTable& table()
{
    static const host::AccessTable t = host::AccessTable::build();
    return t;
}

bool allowed(std::string_view key, std::string_view label, bool local = true)
{
    // One label fills both the second and the third argument of check(). An empty result means the
    // call may go ahead, hence the negation.
    return !table().check(key, label, label, local).has_value();
}

TEST(AccessTable, CountsOfKeysPerWindowKind)
{
    const auto& allowed_part = table().allowed();
    EXPECT_EQ(allowed_part.size(), 119u);
    std::size_t main = 0, nudge = 0, other = 0;
    for (const auto& [key, entries] : allowed_part) {
        // A bool adds 0 or 1, so main grows only when both labels may use the key. A total of 119,
        // the size of the table, therefore means that every key is open to both windows.
        main += allowed(key, "main") && allowed(key, "changelog");
        nudge += allowed(key, "nudge-7");
        other += allowed(key, "settings");
    }
    EXPECT_EQ(main, 119u);
    EXPECT_EQ(nudge, 92u);
    EXPECT_EQ(other, 0u);
    EXPECT_TRUE(table().denied().empty());
}

TEST(AccessTable, EntriesPerKeyFollowTheGrants)
{
    const auto& a = table().allowed();
    EXPECT_EQ(a.at("plugin:window|inner_size").size(), 3u); // default twice, nudge once
    EXPECT_EQ(a.at("plugin:menu|append").size(), 2u);
    EXPECT_EQ(a.at("plugin:shell|open").size(), 1u);
    // The scope is an id to look up in scopes(), here 1. A grant without a restriction carries no
    // id, as inner_size shows below.
    EXPECT_EQ(a.at("plugin:shell|open").front().scope, 1);
    EXPECT_EQ(a.at("plugin:window|inner_size").front().scope, std::nullopt);
    ASSERT_TRUE(table().scopes().contains(1));
    EXPECT_EQ(table().scopes().at(1).allow.front()["url"], "https://**");
}

struct Case {
    const char* key;
    const char* label;
    bool local;
    bool expect_allowed;
};

class AccessCases : public testing::TestWithParam<Case> { };

TEST_P(AccessCases, Lookup)
{
    const auto& c = GetParam();
    auto refused = table().check(c.key, c.label, c.label, c.local);
    EXPECT_EQ(!refused.has_value(), c.expect_allowed) << c.key << " from " << c.label;
    if (refused)
        EXPECT_EQ(*refused, std::string("Command ") + c.key + " not allowed by ACL");
}

// The star may match nothing, so "nudge-" passes, while "nudge", "nudge1" and "Nudge-1" miss the
// hyphen or the case. The version command is open to main, yet refused as soon as the call is not
// local.
INSTANTIATE_TEST_SUITE_P(Table, AccessCases,
    testing::Values(Case { "plugin:window|set_size", "main", true, true },
        Case { "plugin:window|set_size", "changelog", true, true },
        Case { "plugin:window|set_size", "nudge-3", true, false },
        Case { "plugin:updater|check", "nudge-1", true, false }, Case { "plugin:shell|open", "nudge-1", true, false },
        Case { "plugin:process|restart", "nudge-1", true, false },
        Case { "plugin:notification|is_permission_granted", "nudge-2", true, false },
        Case { "plugin:notification|notify", "main", true, true }, Case { "plugin:app|version", "nudge-", true, true },
        Case { "plugin:app|version", "nudge", true, false }, Case { "plugin:app|version", "Nudge-1", true, false },
        Case { "plugin:app|version", "nudge1", true, false }, Case { "plugin:app|version", "changelog", true, true },
        Case { "plugin:event|listen", "nudge-12", true, true }, Case { "plugin:window|close", "main", true, false },
        Case { "plugin:window|hide", "main", true, false }, Case { "plugin:window|maximize", "main", true, false },
        Case { "plugin:webview|print", "main", true, false },
        Case { "plugin:window|no_such_command", "main", true, false },
        Case { "plugin:app|version", "main", false, false }, Case { "plugin:event|emit", "main", false, false },
        Case { "plugin:app|version", "MAIN", true, false }));

TEST(AccessTable, NativeCommandsAreNeverLookedUp)
{
    // A name without the "plugin:" prefix passes for these labels and even for a call that is not
    // local. A pass here means only that the table has no objection, not that the command exists.
    for (const char* label : { "main", "nudge-3", "nudge", "whatever" })
        EXPECT_FALSE(table().check("api_request", label, label, true).has_value());
    EXPECT_FALSE(table().check("kv_read", "x", "x", false).has_value());
}

TEST(GlobMatch, WholeLabelCaseSensitive)
{
    struct G {
        const char* pattern;
        const char* text;
        bool match;
    };
    // The pattern must cover the whole text: "xnudge-1" and "mainx" fail on one extra character.
    // In "a*b*c" against "aXbY" the stars take X and Y, but nothing is left for the final c.
    for (auto g : { G { "nudge-*", "nudge-", true }, G { "nudge-*", "nudge-1-2", true },
             G { "nudge-*", "xnudge-1", false }, G { "main", "main", true }, G { "main", "mainx", false },
             G { "*", "", true }, G { "a*b*c", "aXbYc", true }, G { "a*b*c", "aXbY", false } })
        EXPECT_EQ(host::glob_match(g.pattern, g.text), g.match) << g.pattern << " ~ " << g.text;
}

}
