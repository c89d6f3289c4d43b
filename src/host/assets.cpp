/*
 * Turns a request path into a ready response: serve_asset decodes the path, picks a table entry,
 * decompresses it, works out its media type and, for an HTML page, builds the policy. The table is
 * only read and lookups compare whole path strings, so a request can reach nothing but its
 * entries. The other functions keep no state and can be used on their own.
 */
#include "host/assets.h"

#include <brotli/decode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>
#include <sstream>

namespace host {

const AssetEntry* AssetTable::find(std::string_view path) const
{
    // Linear search for an exact, case-sensitive match; if a path occurs twice, the first entry
    // wins.
    auto it = std::find_if(entries.begin(), entries.end(), [&](const AssetEntry& e) { return e.path == path; });
    return it == entries.end() ? nullptr : &*it;
}

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes each "%XY" to one byte: "%41" gives 4 * 16 + 1 = 65, the letter A. Malformed or cut-off
// escapes such as "%zz" or a final "%4" are copied as they stand, so decoding never fails.
std::string percent_decode(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    return out;
}

}

// Streams through a fixed 64 KiB buffer, because the decompressed size is not known beforehand.
// The unique_ptr frees the decoder on every return.
Result<std::string> brotli_decompress(std::span<const std::uint8_t> stored)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state)
        return std::unexpected("brotli: out of memory");
    std::string out;
    std::size_t available_in = stored.size();
    const std::uint8_t* next_in = stored.data();
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        std::size_t available_out = sizeof buffer;
        std::uint8_t* next_out = buffer;
        auto result
            = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Appended before the result is examined, since the call that reports success may also
        // have produced the last bytes.
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return out;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            continue;
        // The whole input was handed over at the start, so a request for more input means a
        // truncated stream and is an error just like corrupt data.
        return std::unexpected("brotli: corrupt asset");
    }
}

std::string media_type(std::string_view path, std::string_view bytes)
{
    if (path.ends_with(".html") || path.ends_with(".htm"))
        return "text/html";
    if (path.ends_with(".js") || path.ends_with(".mjs"))
        return "text/javascript";
    if (path.ends_with(".css"))
        return "text/css";
    // By content for everything else.
    auto starts = [&](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
    // The length is given explicitly because the literal begins with a NUL, at which a plain C
    // string would end.
    if (starts(std::string_view("\0asm", 4)))
        return "application/wasm";
    if (starts("wOF2"))
        return "font/woff2";
    if (starts("wOFF"))
        return "font/woff";
    if (starts("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (starts("<svg") || (starts("<?xml") && bytes.find("<svg") != std::string_view::npos))
        return "image/svg+xml";
    // Only the very first byte is looked at, so JSON with leading white space falls through to the
    // generic type.
    if (starts("{") || starts("["))
        return "application/json";
    return "application/octet-stream";
}

std::string script_hash(std::string_view bytes)
{
    std::string normalised;
    normalised.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            normalised.push_back('\n');
            // Skips the LF of a CR LF pair so that it yields one newline, not two: "a\r\nb\rc" is
            // hashed as "a\nb\nc".
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            normalised.push_back(bytes[i]);
        }
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(normalised.data()), normalised.size(), digest);
    // Base64 of 32 bytes takes 4 * 11 = 44 characters; the extra byte holds the NUL that
    // EVP_EncodeBlock writes but leaves out of its returned length.
    unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// Splits the policy at semicolons, edits the matching directives and joins them again with "; ".
// With one hash H, "img-src *;script-src 'self'" becomes "img-src *; script-src 'self' H". Empty
// parts, as after a trailing semicolon, are dropped.
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes)
{
    std::vector<std::string> directives;
    std::string current;
    std::istringstream in { std::string(policy) };
    while (std::getline(in, current, ';')) {
        auto first = current.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        directives.push_back(current.substr(first));
    }
    bool found = false;
    for (auto& directive : directives) {
        // The space in the prefix keeps longer names such as "script-src-elem" from matching.
        if (directive != "script-src" && !directive.starts_with("script-src "))
            continue;
        found = true;
        // Sources are space separated; look for 'self' as a whole token.
        std::istringstream tokens(directive);
        std::string token;
        bool has_self = false;
        while (tokens >> token)
            has_self = has_self || token == "'self'";
        if (!has_self)
            directive += " 'self'";
        for (auto hash : hashes)
            directive.append(" ").append(hash);
    }
    if (!found) {
        std::string directive = "script-src 'self'";
        for (auto hash : hashes)
            directive.append(" ").append(hash);
        directives.push_back(directive);
    }
    std::string out;
    for (std::size_t i = 0; i < directives.size(); ++i) {
        if (i)
            out += "; ";
        out += directives[i];
    }
    return out;
}

std::optional<Asset> serve_asset(
    const AssetTable& table, std::string_view request_path, std::string_view release_policy)
{
    std::string path = percent_decode(request_path);
    // Runs after decoding, so a final "%2F" counts as a slash too. "/docs/" becomes "/docs", and
    // "/" becomes empty and then "/index.html".
    if (path.ends_with('/'))
        path.pop_back();
    if (path.empty())
        path = "index.html";
    if (!path.starts_with('/'))
        path.insert(0, "/");

    const AssetEntry* entry = table.find(path);
    std::string served_path = path;
    // For "/about" the order is "/about", "/about.html", "/about/index.html", "/index.html".
    // Checking entry first leaves served_path at the name that matched. Since the last candidate
    // is the main page, an unknown path gets that page, and the lookup fails only if the table
    // lacks it.
    for (auto candidate : { path + ".html", path + "/index.html", std::string("/index.html") }) {
        if (entry)
            break;
        entry = table.find(candidate);
        served_path = candidate;
    }
    if (!entry)
        return std::nullopt;

    auto bytes = brotli_decompress(entry->stored);
    if (!bytes)
        return std::nullopt;
    Asset asset;
    // Uses the path that matched, not the one requested: "/about" answered by "/index.html" must
    // be typed as HTML and get a policy.
    asset.mime_type = media_type(served_path, *bytes);
    if (served_path.ends_with(".html"))
        asset.content_security_policy = policy_with_script_hashes(release_policy, table.script_hashes);
    // Moved last, because media_type above still reads the bytes.
    asset.bytes = std::move(*bytes);
    return asset;
}

}
