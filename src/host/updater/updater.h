#pragma once
// Self-update: the framework's updater service.
//
// The release feed ("latest.json" under RELEASES_BASE) is one JSON object:
//
//   {
//     "version":  "1.0.0",                   semantic version of the release
//     "notes":    "- Faster sync\n- …",       text, or absent/null
//     "pub_date": "2026-04-01T12:00:00Z",    text, or absent/null
//     "platforms": {
//       "linux-x86_64": {
//         "url":       "https://…/tallomer-1.0.0-linux-x86_64",   the executable itself
//         "signature": "untrusted comment: …\n<sig>\ntrusted comment: …\n<global sig>\n"
//       }
//     }
//   }
//
// "signature" is the text of the artefact's minisign signature file (the same
// text Base64-encoded is accepted too, like the configured public key). Both
// the "Ed" (signature over the file) and the "ED" (signature over its
// BLAKE2b-512 hash) forms are understood; the trusted comment's global
// signature is checked as well.
//
// A check offers a release only when its version is newer than the running
// one; the offer is kept under a resource id until closed. Installing one
// downloads the artefact, verifies it with the configured key, and only then
// writes it beside the installed binary and renames it over that binary, so a
// failure at any step leaves the old binary as it was. The restart itself is an
// exit request (plugin:process|restart); relaunch() starts the new binary once
// the event loop has ended.
//
// Thread-safe; the network and disk work runs on the calling thread, so the
// host calls it from its task pool, never from the UI thread.

#include "host/settings.h"
#include "host/types.h"
#include "net/http_client.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {
class App;
}

namespace host::updater {

// ---- versions ---------------------------------------------------------------

struct Version {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    // Dot-separated pre-release identifiers; empty for a release. Build
    // metadata is read and dropped: it takes no part in precedence.
    std::vector<std::string> pre_release;
};

// Strict semantic version text ("1.2.3", "1.2.3-beta.2+build.7"); no leading "v".
std::optional<Version> parse_version(std::string_view text);
// Semantic-version precedence: negative, zero or positive like strcmp.
int compare(const Version& a, const Version& b);

// ---- minisign ---------------------------------------------------------------

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id {};
    std::array<std::uint8_t, 32> key {};
};

struct Signature {
    bool prehashed { false }; // "ED": the signature covers BLAKE2b-512 of the file
    KeyId key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature {};
};

// Key ids are written the way minisign prints them: 16 upper-case hex digits.
std::string key_id_text(const KeyId& id);

// The two-line public key text (comment line optional) or its key line alone.
Result<PublicKey> parse_public_key(std::string_view text);
// The configured form: Base64 of the public key text.
Result<PublicKey> decode_configured_key(std::string_view base64);
// The four-line signature file text, or that text Base64-encoded.
Result<Signature> parse_signature(std::string_view text);
// Succeeds only when `signature_text` is a signature of `data` by `key`.
Status verify(const PublicKey& key, std::string_view signature_text, std::span<const std::uint8_t> data);

// ---- the feed -----------------------------------------------------------------

// The platform key of this build in the feed's "platforms".
inline constexpr const char* PLATFORM_KEY = "linux-x86_64";

struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;
};

// Reads a feed text: none when its version is not newer than `current`.
Result<std::optional<Release>> read_feed(std::string_view text, const Version& current, std::string_view platform);

// ---- installing -----------------------------------------------------------------

// The file the running program was started from ("/proc/self/exe"'s target,
// also after that file has been replaced).
Result<std::filesystem::path> current_binary();
// Writes `bytes` beside `target` and renames them over it, keeping its mode;
// on failure `target` is untouched and nothing is left beside it.
Status replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
// Replaces this process with `binary`, run with the arguments this process got.
// Returns only on failure.
Status relaunch(const std::filesystem::path& binary);

// ---- the service --------------------------------------------------------------

using ClientFactory
    = std::function<std::expected<std::unique_ptr<net::HttpClient>, std::string>(std::chrono::milliseconds timeout)>;

struct Options {
    std::string current_version;
    std::string pubkey_base64;
    std::vector<std::string> endpoints;
    // Development builds pointed at a loopback feed: plain http is allowed for
    // addresses of this one origin ("http://127.0.0.1:PORT"). Otherwise https only.
    std::optional<std::string> loopback_origin;
    std::string platform { PLATFORM_KEY };
    ClientFactory make_client; // none: a fresh CurlClient per request
    std::function<Result<std::filesystem::path>()> install_target; // none: current_binary()
    std::chrono::milliseconds feed_timeout { std::chrono::seconds(30) };
    std::chrono::milliseconds download_timeout { std::chrono::minutes(10) };
};

// The options of the configured updater ("pubkey", "endpoints", the version).
Options options_from(const host::Settings& settings);

class Updater {
public:
    explicit Updater(Options options);

    // Whether `name` is a framework command this service answers.
    static bool serves(std::string_view name);
    // The app's updater: the one it manages, made from its configuration on first use.
    static std::shared_ptr<Updater> of(App& app);

    // Answers plugin:updater|check, plugin:updater|download_and_install and plugin:resources|close.
    Reply call(std::string_view name, const Json& args);

    // null, or {rid, currentVersion, version, date, body}.
    Result<Json> check();
    Status download_and_install(std::uint32_t rid);
    Status close(std::uint32_t rid);

    // Whether `url` may be fetched: https, or the development loopback origin.
    bool may_fetch(std::string_view url) const;

private:
    Result<std::unique_ptr<net::HttpClient>> client(std::chrono::milliseconds timeout) const;
    Result<std::optional<Release>> check_endpoint(const std::string& endpoint, const Version& current);

    const Options m_options;
    std::mutex m_mutex;
    std::map<std::uint32_t, Release> m_offers;
    std::uint32_t m_next_rid { 1 };
    // One install at a time: two would race on the same file.
    std::mutex m_install_mutex;
};

}
