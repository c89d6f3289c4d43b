#include "config/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <openssl/evp.h>

namespace {

TEST(PointUpdater, SetsTheOneFeedEndpoint)
{
    auto c = config::build();
    c.build.releases_base = "https://feed.example/releases/hourlooms-app";
    ASSERT_FALSE(c.plugins["updater"].contains("endpoints"));
    config::point_updater(c);
    EXPECT_EQ(c.plugins["updater"]["endpoints"],
        nlohmann::json::array({ "https://feed.example/releases/hourlooms-app/latest.json" }));
    EXPECT_TRUE(c.plugins["updater"].contains("pubkey"));
}

TEST(PointUpdater, ReplacesEarlierEndpoints)
{
    auto c = config::build();
    c.plugins["updater"]["endpoints"] = { "https://old/a.json", "https://old/b.json" };
    config::point_updater(c);
    EXPECT_EQ(c.plugins["updater"]["endpoints"].size(), 1u);
    EXPECT_EQ(c.plugins["updater"]["endpoints"][0], c.build.releases_base + "/latest.json");
}

TEST(PointUpdater, WithoutAnUpdaterEntryNothingChanges)
{
    auto c = config::build();
    c.plugins.erase("updater");
    c.plugins["other"] = { { "x", 1 } };
    const auto before = c.plugins;
    config::point_updater(c);
    EXPECT_EQ(c.plugins, before);
    c.plugins = nullptr;
    config::point_updater(c);
    EXPECT_TRUE(c.plugins.is_null());
}

TEST(Config, MainWindowAndPolicies)
{
    const auto c = config::build();
    EXPECT_EQ(c.main_window.label, "main");
    EXPECT_EQ(c.main_window.width, 420);
    EXPECT_EQ(c.main_window.height, 640);
    EXPECT_EQ(c.main_window.min_width, 420);
    EXPECT_EQ(c.main_window.max_width, 420);
    EXPECT_EQ(c.main_window.min_height, 240);
    EXPECT_FALSE(c.main_window.max_height.has_value());
    EXPECT_FALSE(c.main_window.position.has_value());
    EXPECT_EQ(c.security.release_policy.size(), 268u);
    EXPECT_EQ(c.security.development_policy.size(), 310u);
    EXPECT_EQ(c.tray.tooltip, "Tallomer");
    EXPECT_EQ(c.identity.identifier, "com.wrenfold.tallomer");
}

namespace {

// The "--background" the page's stylesheet gives in the block that opens with `selector`.
std::optional<host::Rgb> page_ground(const std::string& css, const std::string& selector)
{
    const auto block = css.find(selector + " {");
    if (block == std::string::npos)
        return std::nullopt;
    const auto end = css.find('}', block);
    const auto at = css.find("--background: #", block);
    if (at == std::string::npos || at > end)
        return std::nullopt;
    const std::string hex = css.substr(at + std::string("--background: #").size(), 6);
    const auto channel = [&](int i) { return static_cast<std::uint8_t>(std::stoi(hex.substr(i * 2, 2), nullptr, 16)); };
    return host::Rgb { channel(0), channel(1), channel(2) };
}

}

TEST(Config, MainWindowShowsThePagesGroundBeforeThePagePaints)
{
    std::ifstream in(std::filesystem::path(TALLOMER_SOURCE_DIR) / "web" / "src" / "styles" / "tokens.css");
    const std::string css((std::istreambuf_iterator<char>(in)), {});
    const auto light = page_ground(css, ":root");
    const auto dark = page_ground(css, "[data-theme=\"dark\"]");
    ASSERT_TRUE(light && dark) << "no --background in the page's light and dark themes";

    const auto c = config::build();
    ASSERT_TRUE(c.main_window.background);
    EXPECT_EQ(c.main_window.background->light, *light);
    EXPECT_EQ(c.main_window.background->dark, *dark);
}

TEST(Config, UpdaterKeyIsAMinisignPublicKey)
{
    const auto c = config::build();
    const std::string b64 = c.plugins["updater"]["pubkey"];
    ASSERT_EQ(b64.size(), 152u);
    std::string text(114, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(text.data()),
        reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    ASSERT_GT(n, 0);
    EXPECT_TRUE(text.starts_with("untrusted comment: minisign public key "));
    auto second_line = text.substr(text.find('\n') + 1, 56);
    EXPECT_TRUE(second_line.starts_with("RWT")); // "Ed" + key id, Base64
}

}
