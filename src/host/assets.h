#pragma once
// The web interface's files, Brotli-compressed into the binary at build time,
// and the rules by which the app's origin serves them.

#include "host/types.h"

#include <span>
#include <string_view>

namespace host {

struct AssetEntry {
    std::string_view path; // begins with "/"
    std::span<const std::uint8_t> stored; // Brotli
};

struct AssetTable {
    std::span<const AssetEntry> entries;
    // "'sha256-…'" of every script file, in the table's order.
    std::span<const std::string_view> script_hashes;

    const AssetEntry* find(std::string_view path) const;
};

// The table compiled from web/dist (defined in the generated asset library).
const AssetTable& embedded_assets();

// Answers a request of the app's origin: path normalisation, the fallbacks to
// the page, decompression, media type and, for a page, its policy header.
std::optional<Asset> serve_asset(
    const AssetTable& table, std::string_view request_path, std::string_view release_policy);

// The page's Content-Security-Policy: `policy` with 'self' ensured and the
// hashes appended in "script-src"; other directives unchanged.
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes);

// Media type by extension for pages, scripts and style sheets; by content otherwise.
std::string media_type(std::string_view path, std::string_view bytes);

Result<std::string> brotli_decompress(std::span<const std::uint8_t> stored);

// "'sha256-" + Base64(SHA-256(bytes with CR LF and lone CR as LF)) + "'".
std::string script_hash(std::string_view bytes);

}
