// Version precedence and the release feed's reading: what decides whether an
// update is offered at all.

#include "config/config.h"
#include "host/updater/updater.h"

#include <gtest/gtest.h>

using namespace host::updater;

namespace {

Version v(std::string_view text)
{
    auto parsed = parse_version(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Version {});
}

struct Ordered {
    const char* lower;
    const char* higher;
};

class VersionOrder : public testing::TestWithParam<Ordered> { };

TEST_P(VersionOrder, LowerComesBeforeHigher)
{
    const auto [lower, higher] = GetParam();
    EXPECT_LT(compare(v(lower), v(higher)), 0) << lower << " < " << higher;
    EXPECT_GT(compare(v(higher), v(lower)), 0) << higher << " > " << lower;
}

INSTANTIATE_TEST_SUITE_P(Table, VersionOrder,
    testing::Values(Ordered { "0.9.7", "0.9.8" }, Ordered { "0.9.7", "0.10.0" }, Ordered { "0.9.7", "1.0.0" },
        Ordered { "0.9.10", "0.10.0" }, Ordered { "0.9.9", "0.9.10" }, Ordered { "1.0.0-alpha", "1.0.0" },
        Ordered { "1.0.0-alpha", "1.0.0-alpha.1" }, Ordered { "1.0.0-alpha.1", "1.0.0-alpha.beta" },
        Ordered { "1.0.0-alpha.beta", "1.0.0-beta" }, Ordered { "1.0.0-beta.2", "1.0.0-beta.11" },
        Ordered { "1.0.0-beta.11", "1.0.0-rc.1" }, Ordered { "0.9.7", "0.9.8-rc.1" }, Ordered { "0.9.7-rc.9", "0.9.7" },
        Ordered { "1.0.0-9", "1.0.0-10" },
        Ordered { "1.0.0-99999999999999999999998", "1.0.0-99999999999999999999999" }));

TEST(Version, BuildMetadataTakesNoPartInPrecedence)
{
    EXPECT_EQ(compare(v("0.9.7+build.5"), v("0.9.7")), 0);
    EXPECT_EQ(compare(v("1.0.0-rc.1+a"), v("1.0.0-rc.1+b")), 0);
}

TEST(Version, ParsesItsParts)
{
    const auto parsed = v("12.0.345-beta.2+exp.sha.5114f85");
    EXPECT_EQ(parsed.major, 12u);
    EXPECT_EQ(parsed.minor, 0u);
    EXPECT_EQ(parsed.patch, 345u);
    EXPECT_EQ(parsed.pre_release, (std::vector<std::string> { "beta", "2" }));
}

class BadVersion : public testing::TestWithParam<const char*> { };

TEST_P(BadVersion, IsRefused)
{
    EXPECT_FALSE(parse_version(GetParam()).has_value()) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Table, BadVersion,
    testing::Values("", "1", "1.0", "1.0.0.0", "v1.0.0", "01.0.0", "1.00.0", "1.0.-1", "1.0.0-", "1.0.0-01",
        "1.0.0-a..b", "1.0.0+", "1.0.0-rc!", " 1.0.0", "1.0.x", "99999999999999999999999.0.0"));

// ---- the feed ---------------------------------------------------------------

const Version RUNNING = Version { 0, 9, 7, {} };

std::string feed(std::string_view version, std::string_view platforms)
{
    return R"({"version":")" + std::string(version) + R"(","notes":"- Faster sync","pub_date":"2026-04-01T12:00:00Z",)"
        + R"("platforms":)" + std::string(platforms) + "}";
}
const std::string LINUX = R"({"linux-x86_64":{"url":"https://example.test/t","signature":"sig"}})";

TEST(Feed, ANewerVersionIsOfferedWithItsDownload)
{
    auto read = read_feed(feed("0.9.8", LINUX), RUNNING, PLATFORM_KEY);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_TRUE(read->has_value());
    const Release& release = **read;
    EXPECT_EQ(release.version, "0.9.8");
    EXPECT_EQ(release.notes, "- Faster sync");
    EXPECT_EQ(release.pub_date, "2026-04-01T12:00:00Z");
    EXPECT_EQ(release.url, "https://example.test/t");
    EXPECT_EQ(release.signature, "sig");
}

TEST(Feed, TheSameOrAnOlderVersionIsNoUpdate)
{
    for (const char* version : { "0.9.7", "0.9.6", "0.1.0", "0.9.7-rc.1", "0.9.7+rebuild" }) {
        auto read = read_feed(feed(version, LINUX), RUNNING, PLATFORM_KEY);
        ASSERT_TRUE(read.has_value()) << version << ": " << read.error();
        EXPECT_FALSE(read->has_value()) << version;
    }
}

TEST(Feed, AnOlderVersionNeedsNoPlatformEntry)
{
    auto read = read_feed(feed("0.9.7", "{}"), RUNNING, PLATFORM_KEY);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->has_value());
}

TEST(Feed, NotesAndDateMayBeAbsent)
{
    auto read = read_feed(R"({"version":"1.0.0","platforms":)" + LINUX + "}", RUNNING, PLATFORM_KEY);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_FALSE((*read)->notes.has_value());
    EXPECT_FALSE((*read)->pub_date.has_value());
}

struct BadFeed {
    const char* name;
    std::string text;
    const char* error_part;
};

class BadFeeds : public testing::TestWithParam<BadFeed> { };

TEST_P(BadFeeds, AreErrors)
{
    auto read = read_feed(GetParam().text, RUNNING, PLATFORM_KEY);
    ASSERT_FALSE(read.has_value()) << GetParam().name;
    EXPECT_NE(read.error().find(GetParam().error_part), std::string::npos) << read.error();
}

INSTANTIATE_TEST_SUITE_P(Table, BadFeeds,
    testing::Values(BadFeed { "not json", "{\"version\":", "not a JSON object" },
        BadFeed { "array", "[]", "not a JSON object" }, BadFeed { "no version", R"({"platforms":{}})", "no version" },
        BadFeed { "bad version", feed("1.0", LINUX), "not a semantic version" },
        BadFeed { "no platform", feed("1.0.0", R"({"darwin-x86_64":{"url":"https://x/y","signature":"s"}})"),
            "no download for linux-x86_64" },
        BadFeed { "no url", feed("1.0.0", R"({"linux-x86_64":{"signature":"s"}})"), "url or signature" },
        BadFeed { "no signature", feed("1.0.0", R"({"linux-x86_64":{"url":"https://x/y"}})"), "url or signature" }),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// ---- which addresses may be fetched -------------------------------------------------

TEST(Fetch, HttpsAlwaysAndPlainHttpOnlyFromTheDevelopmentLoopbackFeed)
{
    Options release;
    const Updater strict(release);
    Options dev;
    dev.loopback_origin = "http://127.0.0.1:4567";
    const Updater loose(dev);

    struct Case {
        const char* url;
        bool strict_ok;
        bool loose_ok;
    };
    for (const auto& c :
        { Case { "https://tallomer.app/releases/t", true, true },
            Case { "http://tallomer.app/releases/t", false, false },
            Case { "http://127.0.0.1:4567/releases/t", false, true }, Case { "http://127.0.0.1:4567", false, true },
            Case { "http://127.0.0.1:45678/t", false, false }, Case { "http://127.0.0.1:4568/t", false, false },
            Case { "http://127.0.0.1:4567@evil.test/t", false, false }, Case { "ftp://127.0.0.1:4567/t", false, false },
            Case { "file:///usr/bin/tallomer", false, false }, Case { "https://", false, false } }) {
        EXPECT_EQ(strict.may_fetch(c.url), c.strict_ok) << c.url;
        EXPECT_EQ(loose.may_fetch(c.url), c.loose_ok) << c.url;
    }
}

TEST(Options, ComeFromTheConfiguration)
{
    auto config = config::build();
    config.build.releases_base = "https://tallomer.app/releases/hourlooms-app";
    config::point_updater(config);
    auto options = options_from(config);
    EXPECT_EQ(options.current_version, "0.9.7");
    EXPECT_EQ(options.pubkey_base64, config.plugins["updater"]["pubkey"].get<std::string>());
    EXPECT_EQ(
        options.endpoints, (std::vector<std::string> { "https://tallomer.app/releases/hourlooms-app/latest.json" }));
    EXPECT_FALSE(options.loopback_origin.has_value());

    config.build.releases_base = "http://127.0.0.1:4567/releases/hourlooms-app";
    config.build.dev_build = true;
    EXPECT_EQ(options_from(config).loopback_origin, "http://127.0.0.1:4567");
    config.build.dev_build = false;
    EXPECT_FALSE(options_from(config).loopback_origin.has_value());
}

TEST(Options, WithoutUpdaterSettingsNothingCanBeChecked)
{
    auto config = config::build();
    config.plugins = nlohmann::json::object();
    Updater updater(options_from(config));
    auto checked = updater.check();
    EXPECT_FALSE(checked.has_value());
}

}
