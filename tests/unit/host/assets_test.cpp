/*
 * Checks how the web interface is served: a request path is matched to a compressed entry,
 * unpacked, given a MIME type and, for HTML, a content security policy extended with script
 * hashes. Most tests use a small hand-made table from Fixture, whose entries compress() packs with
 * Brotli. The policy and hash functions are also tested alone. The last test runs against the
 * assets embedded in the build and is skipped when there are none.
 */
#include "config/config.h"
#include "host/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>

namespace {

std::vector<std::uint8_t> compress(std::string_view plain)
{
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()) + 64);
    // size goes in as the room available and comes back as the number of bytes written, which
    // resize() then trims the buffer to.
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
        reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data());
    out.resize(size);
    return out;
}

// A small table shaped like the web build's.
struct Fixture {
    // Members are initialised from top to bottom, so the byte vectors must come before entries,
    // and entries and hashes before the table built from them.
    std::vector<std::uint8_t> page = compress("<!doctype html><html lang=\"en\"></html>");
    std::vector<std::uint8_t> docs = compress("<p>docs</p>");
    std::vector<std::uint8_t> script = compress("console.log(1)\r\n");
    // The length is given because the text starts with a zero byte; without it the string would
    // end up empty.
    std::vector<std::uint8_t> wasm = compress(std::string("\0asm\x01\0\0\0", 8));
    std::vector<std::uint8_t> font = compress("wOF2....");
    std::vector<std::uint8_t> blob = compress("\x01\x02\x03");
    std::vector<host::AssetEntry> entries {
        { "/index.html", page },
        { "/docs/index.html", docs },
        { "/assets/index-abc.js", script },
        { "/rive/rive.wasm", wasm },
        { "/assets/geist.woff2", font },
        { "/rive/mira-moods.riv", blob },
    };
    std::vector<std::string_view> hashes { "'sha256-AAA='", "'sha256-BBB='" };
    host::AssetTable table { entries, hashes };
};

TEST(ServeAsset, PathsAndFallbacks)
{
    Fixture f;
    struct Case {
        const char* path;
        std::string_view expect_prefix;
        const char* mime;
    };
    // A path is tried as a file, as a folder with index.html and with .html added, and otherwise
    // falls back to the main page. So "/docs" gives the docs page, "/index" the main page, and
    // "%2D" is decoded to a hyphen before the lookup. The .riv file has no type of its own and is
    // sent as plain bytes.
    for (auto c : {
             Case { "/", "<!doctype", "text/html" },
             Case { "", "<!doctype", "text/html" },
             Case { "/nowhere/at/all", "<!doctype", "text/html" },
             Case { "/docs", "<p>docs", "text/html" },
             Case { "/docs/", "<p>docs", "text/html" },
             Case { "/index", "<!doctype", "text/html" },
             Case { "/assets/index-abc.js", "console", "text/javascript" },
             Case { "/assets/index%2Dabc.js", "console", "text/javascript" },
             Case { "/rive/rive.wasm", std::string_view("\0asm", 4), "application/wasm" },
             Case { "/assets/geist.woff2", "wOF2", "font/woff2" },
             Case { "/rive/mira-moods.riv", "\x01", "application/octet-stream" },
         }) {
        auto asset = host::serve_asset(f.table, c.path, config::RELEASE_POLICY);
        ASSERT_TRUE(asset) << c.path;
        EXPECT_EQ(asset->mime_type, c.mime) << c.path;
        EXPECT_TRUE(asset->bytes.starts_with(c.expect_prefix)) << c.path;
        // Only HTML answers carry a policy. The cast to std::string makes this compare texts; two
        // char pointers would compare addresses.
        EXPECT_EQ(asset->content_security_policy.has_value(), std::string(c.mime) == "text/html") << c.path;
    }
}

TEST(ServeAsset, NoPageNoAnswer)
{
    Fixture f;
    // The first two entries are the two HTML pages. Without them an unknown path has nothing to
    // fall back to, while a file that is present is still served. A new table is built because
    // f.table was made from the full list.
    f.entries.erase(f.entries.begin(), f.entries.begin() + 2);
    host::AssetTable table { f.entries, f.hashes };
    EXPECT_FALSE(host::serve_asset(table, "/unknown", config::RELEASE_POLICY));
    EXPECT_TRUE(host::serve_asset(table, "/rive/rive.wasm", config::RELEASE_POLICY));
}

TEST(ServeAsset, PolicyIsReleasePolicyPlusScriptHashes)
{
    Fixture f;
    auto asset = host::serve_asset(f.table, "/", config::RELEASE_POLICY);
    ASSERT_TRUE(asset && asset->content_security_policy);
    std::string expected = config::RELEASE_POLICY;
    // The expected text is derived from the release policy, with the hashes placed right after
    // 'wasm-unsafe-eval'. The policy must contain that word, or find() gives npos and replace()
    // throws.
    expected.replace(expected.find("'wasm-unsafe-eval'"), std::strlen("'wasm-unsafe-eval'"),
        "'wasm-unsafe-eval' 'sha256-AAA=' 'sha256-BBB='");
    EXPECT_EQ(*asset->content_security_policy, expected);
}

TEST(PolicyWithScriptHashes, AddsSelfWhenMissingAndTouchesNothingElse)
{
    const std::string_view hashes[] = { "'sha256-X='" };
    // An existing script-src keeps its sources and gains 'self' and the hash, ahead of the next
    // directive. If there is none, one is added at the end, because browsers let script-src take
    // the place of default-src for scripts.
    EXPECT_EQ(host::policy_with_script_hashes("default-src 'none'; script-src https:; style-src 'self'", hashes),
        "default-src 'none'; script-src https: 'self' 'sha256-X='; style-src 'self'");
    EXPECT_EQ(host::policy_with_script_hashes("default-src 'self'", hashes),
        "default-src 'self'; script-src 'self' 'sha256-X='");
}

TEST(ScriptHash, LineEndingsAreNormalised)
{
    auto lf = host::script_hash("a\nb\nc");
    EXPECT_EQ(host::script_hash("a\r\nb\rc"), lf);
    // The opening quote and "sha256-" take 8 characters, 32 bytes in base64 take 44, and the
    // closing quote makes 53.
    EXPECT_EQ(lf.size(), 53u);
    EXPECT_TRUE(std::regex_match(lf, std::regex("'sha256-[A-Za-z0-9+/]{43}='")));
    // SHA-256 of the empty text.
    EXPECT_EQ(host::script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(EmbeddedAssets, TheBuiltPageIsServedWithItsScriptHashes)
{
    const auto& table = host::embedded_assets();
    if (table.entries.empty())
        GTEST_SKIP() << "built without the web interface";
    auto page = host::serve_asset(table, "/", config::RELEASE_POLICY);
    ASSERT_TRUE(page);
    std::size_t scripts = 0;
    for (const auto& e : table.entries)
        scripts += e.path.ends_with(".js");
    // One hash per .js entry: a script without a hash, or a hash left over from another build,
    // breaks the match.
    EXPECT_EQ(table.script_hashes.size(), scripts);
    // Every script named by the page is in the table, and its hash is in the header.
    std::regex src(R"re((?:src|href)="(/assets/[^"]+\.js)")re");
    // The pattern accepts src and href, so preloaded modules are checked too. The iterator walks
    // over page->bytes itself, which must therefore stay alive and unchanged during the loop.
    for (std::sregex_iterator it(page->bytes.begin(), page->bytes.end(), src), end; it != end; ++it) {
        auto script = host::serve_asset(table, (*it)[1].str(), config::RELEASE_POLICY);
        ASSERT_TRUE(script);
        // This is what catches a script missing from the table: its path would fall back to the
        // main page, which is found but has the type text/html.
        EXPECT_EQ(script->mime_type, "text/javascript");
        EXPECT_NE(page->content_security_policy->find(host::script_hash(script->bytes)), std::string::npos);
    }
    auto wasm = host::serve_asset(table, "/rive/rive.wasm", config::RELEASE_POLICY);
    ASSERT_TRUE(wasm);
    EXPECT_EQ(wasm->mime_type, "application/wasm");
}

}
