/*
 * Finds, verifies and installs new releases for the running program. Page commands enter through
 * Updater::call: check asks the configured feeds for a newer version and stores the offer under a
 * resource id, download_and_install fetches that offer, verifies its minisign signature and swaps
 * the program file, and close forgets the offer. Offers are shared between calls under one mutex,
 * while a second one keeps file replacements apart. Nothing is written to disk until the signature
 * has been verified. Starting the new binary is a separate step, done by relaunch.
 */
#include "host/updater.h"

#include "runtime/unique_fd.h"

#include "config/config.h"
#include "host/app.h"
#include "net/status.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace host::updater {

namespace {

// ---- small text helpers -------------------------------------------------------

bool is_identifier(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    });
}

bool is_digits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Keeps empty parts, which the parsers rely on to refuse bad input: "1..2" gives "1", "" and "2",
// and an empty text gives one empty part. The parts are views into the caller's text, which must
// outlive them.
std::vector<std::string_view> split(std::string_view text, char at)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto end = text.find(at);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return parts;
        text.remove_prefix(end + 1);
    }
}

std::string_view trim(std::string_view s)
{
    constexpr std::string_view space = " \t\r\n";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

std::optional<std::uint64_t> number(std::string_view s)
{
    // Semantic versions forbid leading zeros in numeric parts.
    if (!is_digits(s) || (s.size() > 1 && s.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    // A value beyond 64 bits makes from_chars report an error, so an oversized version part is
    // refused rather than wrapped.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// Strict decoder: surrounding whitespace is dropped, but the rest must be a multiple of four
// characters long, and a line break or stray '=' inside it fails the whole text. Empty input
// decodes to no bytes, so callers check the length themselves.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text)
{
    auto value_of = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    text = trim(text);
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    // At most two '=' count as padding; a third one stays in the text and is refused as an unknown
    // character.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int v = value_of(text[i]);
        if (v < 0)
            return std::nullopt;
        // Each character adds six bits, and a byte leaves as soon as eight are waiting. "TWE="
        // supplies 18 bits: two bytes, "Ma", come out and the last two bits are dropped. Old bits
        // shifted off the top of the buffer have already been written out.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

// Reads errno as it stands at the call, so use it before anything else that may change errno.
std::string errno_text(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// ---- OpenSSL handles --------------------------------------------------------------

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

bool ed25519_verify(
    const PublicKey& key, std::span<const std::uint8_t, 64> signature, std::span<const std::uint8_t> message)
{
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so the digest type must be null, and OpenSSL offers it only
    // through the one-shot EVP_DigestVerify. A failed allocation or set-up counts as a signature
    // that does not match.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Only 1 means a match; OpenSSL may report errors with negative values, which a plain truth
    // test would accept.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(std::span<const std::uint8_t> data)
{
    std::array<std::uint8_t, 64> digest {};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) != 1
        || length != digest.size())
        return std::nullopt;
    return digest;
}

// ---- file descriptors -------------------------------------------------------------

std::optional<std::string> optional_text(const nlohmann::json& object, const char* key)
{
    auto it = object.find(key);
    // A missing key and a value of another type look the same to the caller, so a feed with a
    // numeric "notes" is read as having none.
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

Json nullable(const std::optional<std::string>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

Result<std::uint32_t> read_rid(const Json& args)
{
    auto it = args.find("rid");
    // The range is checked on the 64-bit value before narrowing; otherwise 4294967296 would turn
    // into id 0. Negative numbers, fractions and strings are refused as well.
    if (it == args.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX)
        return std::unexpected("invalid args `rid`: expected a resource id");
    return it->get<std::uint32_t>();
}

}

// ---- versions -------------------------------------------------------------------

std::optional<Version> parse_version(std::string_view text)
{
    // Build metadata goes first because it may contain '-' itself: "1.2.3+build-7" has no
    // pre-release. It is checked and then discarded, so versions that differ only in metadata
    // compare as equal.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto part : split(text.substr(plus + 1), '.')) {
            if (!is_identifier(part))
                return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    Version version;
    // Splits at the first '-', as later ones belong to the identifiers: "1.0.0-rc-1.2" has the
    // pre-release parts "rc-1" and "2".
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            // Numeric identifiers may be of any size, but without leading zeros.
            const bool valid = is_identifier(part) && (!is_digits(part) || part.size() == 1 || part.front() != '0');
            if (!valid)
                return std::nullopt;
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3)
        return std::nullopt;
    const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

// Orders by semantic version precedence and returns -1, 0 or 1. Numeric parts decide first, then
// the presence of a pre-release, then its identifiers from left to right.
int compare(const Version& a, const Version& b)
{
    auto three_way = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = three_way(a.major, b.major))
        return c;
    if (int c = three_way(a.minor, b.minor))
        return c;
    if (int c = three_way(a.patch, b.patch))
        return c;
    // A pre-release comes before the release it leads up to.
    if (a.pre_release.empty() != b.pre_release.empty())
        return a.pre_release.empty() ? 1 : -1;
    const auto n = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& x = a.pre_release[i];
        const auto& y = b.pre_release[i];
        const bool x_num = is_digits(x), y_num = is_digits(y);
        if (x_num && y_num) {
            // Digits only: the longer number is the larger one (no leading zeros).
            if (int c = three_way(x.size(), y.size()))
                return c;
            if (int c = x.compare(y))
                return c < 0 ? -1 : 1;
        } else if (x_num != y_num) {
            return x_num ? -1 : 1; // numeric identifiers rank below alphanumeric ones
        } else if (int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    // All shared identifiers are equal here, so the longer list wins: 1.0.0-rc ranks below
    // 1.0.0-rc.1.
    return three_way(a.pre_release.size(), b.pre_release.size());
}

// ---- minisign ---------------------------------------------------------------------

std::string key_id_text(const KeyId& id)
{
    // minisign stores the id little-endian and prints it as one number.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Walks the bytes from last to first, high nibble before low: 01 02 03 04 05 06 07 08 is
    // printed as "0807060504030201".
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        text += digits[*it >> 4];
        text += digits[*it & 0x0f];
    }
    return text;
}

Result<PublicKey> parse_public_key(std::string_view text)
{
    // The outer trim removes a final newline, which would otherwise count as an extra empty line.
    // A bare key line is accepted as well as one preceded by its comment.
    auto lines = split(trim(text), '\n');
    if (lines.size() == 2 && trim(lines[0]).starts_with("untrusted comment:"))
        lines.erase(lines.begin());
    if (lines.size() != 1)
        return std::unexpected("the update public key is not a minisign public key");
    const auto bytes = base64_decode(lines[0]);
    // The 42 bytes are a two-byte algorithm mark, the eight-byte key id and the 32-byte Ed25519
    // key, which sets the offsets 2 and 10 below.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return std::unexpected("the update public key is not a minisign Ed25519 public key");
    PublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

// The configured value is Base64 around the text of a key file, whose key line is Base64 again, so
// it is decoded twice. The returned key holds its own copies of the bytes.
Result<PublicKey> decode_configured_key(std::string_view base64)
{
    const auto text = base64_decode(base64);
    if (!text)
        return std::unexpected("the update public key is not valid Base64");
    return parse_public_key(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

// Accepts the four-line signature text either plain or wrapped once more in Base64, told apart by
// its first words. Any other layout is an error, and nothing is verified here; verify does that
// with the parsed parts.
Result<Signature> parse_signature(std::string_view text)
{
    const std::string_view untrusted = "untrusted comment:";
    const std::string_view trusted = "trusted comment: ";
    // Declared outside the branch because `text` and the line views point into it until the
    // function returns.
    std::string decoded;
    if (!trim(text).starts_with(untrusted)) {
        const auto bytes = base64_decode(text);
        if (!bytes)
            return std::unexpected("the update signature is not a minisign signature");
        decoded.assign(bytes->begin(), bytes->end());
        text = decoded;
    }
    auto lines = split(trim(text), '\n');
    for (auto& line : lines) {
        // The trusted comment is verified byte for byte, so a carriage return left at its end
        // would make its signature fail.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
    }
    if (lines.size() != 4 || !lines[0].starts_with(untrusted) || !lines[2].starts_with(trusted))
        return std::unexpected("the update signature is not a minisign signature");
    const auto main = base64_decode(lines[1]);
    const auto global = base64_decode(lines[3]);
    // The first blob is algorithm (2), key id (8) and signature (64), 74 bytes in all; the second
    // is the bare 64-byte signature over the first signature and the trusted comment.
    if (!main || main->size() != 74 || !global || global->size() != 64)
        return std::unexpected("the update signature is not a minisign signature");
    Signature signature;
    const std::string_view algorithm(reinterpret_cast<const char*>(main->data()), 2);
    // "ED" signs the BLAKE2b-512 digest of the file and "Ed" signs the file itself; verify picks
    // the message from this flag.
    if (algorithm == "ED")
        signature.prehashed = true;
    else if (algorithm != "Ed")
        return std::unexpected("the update signature uses an unknown algorithm");
    std::copy_n(main->begin() + 2, 8, signature.key_id.begin());
    std::copy_n(main->begin() + 10, 64, signature.signature.begin());
    signature.trusted_comment = std::string(lines[2].substr(trusted.size()));
    std::copy_n(global->begin(), 64, signature.global_signature.begin());
    return signature;
}

// Succeeds only if both signatures match under the given key: the one over the file and the one
// over the trusted comment.
Status verify(const PublicKey& key, std::string_view signature_text, std::span<const std::uint8_t> data)
{
    auto signature = parse_signature(signature_text);
    if (!signature)
        return std::unexpected(signature.error());
    // The id only says which key was used and proves nothing; checking it first gives a wrong key
    // its own message instead of a plain mismatch.
    if (signature->key_id != key.key_id)
        return std::unexpected("the update was signed with key " + key_id_text(signature->key_id)
            + ", not with the configured key " + key_id_text(key.key_id));

    // Lives outside the branch because `message` is a view that may point into it when the
    // signature is checked.
    std::optional<std::array<std::uint8_t, 64>> digest;
    std::span<const std::uint8_t> message = data;
    if (signature->prehashed) {
        digest = blake2b512(data);
        if (!digest)
            return std::unexpected("could not hash the downloaded update");
        message = *digest;
    }
    if (!ed25519_verify(key, signature->signature, message))
        return std::unexpected("the update's signature does not match the downloaded file");

    // The trusted comment is signed together with the signature it belongs to.
    std::vector<std::uint8_t> global_message(signature->signature.begin(), signature->signature.end());
    global_message.insert(global_message.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
    if (!ed25519_verify(key, signature->global_signature, global_message))
        return std::unexpected("the update signature's trusted comment does not verify");
    return {};
}

// ---- the feed ---------------------------------------------------------------------

Result<std::optional<Release>> read_feed(std::string_view text, const Version& current, std::string_view platform)
{
    // With exceptions turned off, malformed JSON comes back as a discarded value, so a bad feed
    // becomes an error result instead of a throw.
    const auto feed = nlohmann::json::parse(text, nullptr, false);
    if (feed.is_discarded() || !feed.is_object())
        return std::unexpected("the release feed is not a JSON object");
    const auto version_text = optional_text(feed, "version");
    if (!version_text)
        return std::unexpected("the release feed names no version");
    const auto version = parse_version(*version_text);
    if (!version)
        return std::unexpected("the release feed's version \"" + *version_text + "\" is not a semantic version");
    // Equal and older versions give an empty result, not an error, so a feed never leads to a
    // downgrade. This runs before the platform lookup: a feed without a download for this platform
    // matters only when it announces something newer.
    if (compare(*version, current) <= 0)
        return std::optional<Release> {};

    const auto platforms = feed.find("platforms");
    // The key must be known to exist before the lookup below, since operator[] on a const JSON
    // object may not be used with a missing key.
    if (platforms == feed.end() || !platforms->is_object() || !platforms->contains(platform))
        return std::unexpected("the release feed has no download for " + std::string(platform));
    const auto& entry = (*platforms)[std::string(platform)];
    const auto url = entry.is_object() ? optional_text(entry, "url") : std::nullopt;
    const auto signature = entry.is_object() ? optional_text(entry, "signature") : std::nullopt;
    if (!url || !signature)
        return std::unexpected("the release feed's " + std::string(platform) + " entry lacks its url or signature");
    return Release { *version_text, optional_text(feed, "notes"), optional_text(feed, "pub_date"), *url, *signature };
}

// ---- installing -------------------------------------------------------------------

Result<std::filesystem::path> current_binary()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::unexpected("cannot find the running program: " + ec.message());
    // Once the file has been replaced the link names the old, unlinked one.
    std::string text = path.string();
    // After an install the link reads like "/opt/app/prog (deleted)"; cutting the suffix gives the
    // path where the new file now stands, so a later install or relaunch can still find it.
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted))
        text.resize(text.size() - deleted.size());
    return std::filesystem::path(text);
}

// Writes the bytes to a temporary file and renames it over the target. Until the rename the
// installed file is untouched, and a process running the old file keeps its inode. On a reported
// failure after creation the temporary file is unlinked.
Status replace_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes)
{
    std::error_code ec;
    // Symbolic links are resolved first, because rename would otherwise replace the link and leave
    // the program it points to unchanged.
    const auto real_target = std::filesystem::canonical(target, ec);
    if (ec)
        return std::unexpected("the installed program " + target.string() + " cannot be found: " + ec.message());
    struct stat info { };
    if (::stat(real_target.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::unexpected("the installed program " + real_target.string() + " is not a regular file");

    // Beside the target: rename() is atomic only within one file system.
    std::string temp
        = (real_target.parent_path() / ("." + real_target.filename().string() + ".update-XXXXXX")).string();
    // mkstemp replaces the X characters in `temp` with the name it chose, so later steps must use
    // this same string.
    runtime::UniqueFd fd(::mkstemp(temp.data()));
    if (fd.get() < 0)
        return std::unexpected(errno_text("cannot write beside " + real_target.string()));
    auto fail = [&](const std::string& what) -> Status {
        // The message is built before unlink, which may overwrite errno. For the same reason, call
        // this straight after the step that failed.
        const auto message = errno_text(what);
        ::unlink(temp.c_str());
        return std::unexpected(message);
    };

    std::size_t written = 0;
    // write may take only part of the data, so each round continues after what was accepted; an
    // interrupted call is simply repeated.
    while (written < bytes.size()) {
        const auto n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot write the update");
        }
        written += static_cast<std::size_t>(n);
    }
    // mkstemp creates the file for its owner alone and without execute permission. The mask keeps
    // the old file's permission bits and drops the file type bits of st_mode.
    if (::fchmod(fd.get(), info.st_mode & 07777) != 0)
        return fail("cannot set the update's permissions");
    // The content must reach the disk before the rename; otherwise a crash could leave the
    // program's name on an incomplete file.
    if (::fsync(fd.get()) != 0)
        return fail("cannot flush the update to disk");
    if (!fd.close_checked())
        return fail("cannot write the update");
    if (::rename(temp.c_str(), real_target.c_str()) != 0)
        return fail("cannot replace " + real_target.string());

    // Make the rename itself durable; the new binary is in place either way.
    runtime::UniqueFd dir(::open(real_target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        (void)::fsync(dir.get());
    return {};
}

// Replaces the running process with `binary`, passing on the current command line. It returns only
// when that fails, and the old program then carries on.
Status relaunch(const std::filesystem::path& binary)
{
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    // Each argument in cmdline ends with a NUL, so "prog\0--x\0" splits into "prog", "--x" and an
    // empty part. Only that one part is removed, which preserves a genuine empty last argument.
    for (auto part : split(raw, '\0'))
        args.emplace_back(part);
    if (!args.empty() && args.back().empty())
        args.pop_back();
    // An unreadable or empty cmdline ends up here, and the binary's path then serves as argv[0].
    if (args.empty())
        args.push_back(binary.string());
    std::vector<char*> argv;
    // The pointers refer to the strings in `args`, which must not change from here until execv.
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    return std::unexpected(errno_text("cannot start " + binary.string()));
}

// ---- the service ------------------------------------------------------------------

Options options_from(const config::Config& config)
{
    Options options;
    options.current_version = config.identity.version;
    if (config.plugins.is_object() && config.plugins.contains("updater")) {
        const auto& settings = config.plugins["updater"];
        if (settings.is_object()) {
            options.pubkey_base64 = settings.value("pubkey", "");
            if (auto endpoints = settings.find("endpoints"); endpoints != settings.end() && endpoints->is_array()) {
                // The order is kept, as check tries the endpoints from first to last; entries that
                // are not strings are skipped.
                for (const auto& endpoint : *endpoints) {
                    if (endpoint.is_string())
                        options.endpoints.push_back(endpoint.get<std::string>());
                }
            }
        }
    }
    const auto releases_origin = config::origin_of(config.build.releases_base);
    // Set only in a development build with a loopback releases address; without it may_fetch
    // accepts nothing but https.
    if (config.build.dev_build && config::is_loopback_http(releases_origin))
        options.loopback_origin = releases_origin;
    return options;
}

Updater::Updater(Options options)
    : m_options(std::move(options))
{
}

bool Updater::serves(std::string_view name)
{
    // Claims the whole updater prefix, so an unknown updater command also arrives at call and is
    // answered with its error.
    return name.starts_with("plugin:updater|") || name == "plugin:resources|close";
}

std::shared_ptr<Updater> Updater::of(App& app)
{
    if (auto existing = app.try_state<Updater>())
        return existing;
    app.manage(std::make_shared<Updater>(options_from(app.config())));
    // Asks the app again instead of returning the object just made, so the caller gets the
    // instance the app holds.
    return app.try_state<Updater>();
}

// Routes a page command to its method. Failures go back as error text, and commands without a
// result answer null.
Reply Updater::call(std::string_view name, const Json& args)
{
    if (name == "plugin:updater|check")
        return check();
    if (name == "plugin:updater|download_and_install") {
        auto rid = read_rid(args);
        if (!rid)
            return std::unexpected(rid.error());
        if (auto done = download_and_install(*rid); !done)
            return std::unexpected(done.error());
        return Json(nullptr);
    }
    if (name == "plugin:resources|close") {
        auto rid = read_rid(args);
        if (!rid)
            return std::unexpected(rid.error());
        if (auto done = close(*rid); !done)
            return std::unexpected(done.error());
        return Json(nullptr);
    }
    return std::unexpected("Command " + std::string(name) + " is not supported by this host");
}

bool Updater::may_fetch(std::string_view url) const
{
    if (url.starts_with("https://"))
        return url.size() > 8;
    return m_options.loopback_origin && config::origin_of(url) == *m_options.loopback_origin;
}

Result<std::unique_ptr<net::HttpClient>> Updater::client(std::chrono::milliseconds timeout) const
{
    // A factory given in the options replaces the curl client for feeds and downloads alike.
    if (m_options.make_client)
        return m_options.make_client(timeout);
    auto client = net::CurlClient::create(net::ClientOptions { timeout, std::nullopt, 0 });
    if (!client)
        return std::unexpected(client.error());
    return std::unique_ptr<net::HttpClient>(std::move(*client));
}

// Has three outcomes: a newer release, an empty optional when this feed offers nothing newer, or
// an error, on which check moves to the next endpoint.
Result<std::optional<Release>> Updater::check_endpoint(const std::string& endpoint, const Version& current)
{
    if (!may_fetch(endpoint))
        return std::unexpected("the release feed " + endpoint + " is not an https address");
    auto http = client(m_options.feed_timeout);
    if (!http)
        return std::unexpected(http.error());
    auto reply = (*http)->send(net::Request { "GET", endpoint, { { "cache-control", "no-cache" } }, std::nullopt });
    if (!reply)
        return std::unexpected(reply.error());
    // Must come before the range test: 204 lies within 200 to 299, and its empty body would then
    // be refused as a feed that is not JSON.
    if (reply->status == 204)
        return std::optional<Release> {};
    if (reply->status < 200 || reply->status > 299)
        return std::unexpected("the release feed answered " + net::status_text(reply->status));
    if (reply->body_error)
        return std::unexpected(*reply->body_error);
    return read_feed(reply->body, current, m_options.platform);
}

Result<Json> Updater::check()
{
    const auto current = parse_version(m_options.current_version);
    if (!current)
        return std::unexpected("the running version \"" + m_options.current_version + "\" is not a semantic version");
    // An offer that could never be installed is no offer.
    if (auto key = decode_configured_key(m_options.pubkey_base64); !key)
        return std::unexpected(key.error());
    if (m_options.endpoints.empty())
        return std::unexpected("no release feed is configured");

    std::string last_error;
    // The first endpoint that answers properly decides, even when it has nothing newer; only a
    // failing one passes the turn on. If all fail, the page sees the last error.
    for (const auto& endpoint : m_options.endpoints) {
        auto found = check_endpoint(endpoint, *current);
        if (!found) {
            last_error = found.error();
            continue;
        }
        if (!*found)
            return Json(nullptr);
        Release release = std::move(**found);
        std::uint32_t rid = 0;
        {
            // The lock covers only the id and the table, never a request. The table gets a copy
            // because `release` is still needed for the reply.
            std::lock_guard lock(m_mutex);
            rid = m_next_rid++;
            m_offers.emplace(rid, release);
        }
        return Json {
            { "rid", rid },
            { "currentVersion", m_options.current_version },
            { "version", release.version },
            { "date", nullable(release.pub_date) },
            { "body", nullable(release.notes) },
        };
    }
    return std::unexpected(last_error);
}

// Installs an offer made earlier by check. The new program takes effect at the next start, and the
// offer stays in the table until it is closed.
Status Updater::download_and_install(std::uint32_t rid)
{
    std::optional<Release> release;
    {
        // The release is copied out so the lock is not held during the download, and a close in
        // the meantime cannot take it away.
        std::lock_guard lock(m_mutex);
        if (auto it = m_offers.find(rid); it != m_offers.end())
            release = it->second;
    }
    if (!release)
        return std::unexpected("unknown resource id " + std::to_string(rid));
    // The key is decoded before the download, so an unusable key costs no transfer.
    auto key = decode_configured_key(m_options.pubkey_base64);
    if (!key)
        return std::unexpected(key.error());
    if (!may_fetch(release->url))
        return std::unexpected("the update download " + release->url + " is not an https address");

    auto http = client(m_options.download_timeout);
    if (!http)
        return std::unexpected(http.error());
    auto reply = (*http)->send(net::Request { "GET", release->url, {}, std::nullopt });
    if (!reply)
        return std::unexpected(reply.error());
    if (reply->status < 200 || reply->status > 299)
        return std::unexpected("the update download answered " + net::status_text(reply->status));
    if (reply->body_error)
        return std::unexpected(*reply->body_error);

    // A view of the reply's body without a copy: the bytes that are verified are the very ones
    // written to disk.
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(reply->body.data()), reply->body.size());
    if (auto verified = verify(*key, release->signature, bytes); !verified)
        return verified;

    auto target = m_options.install_target ? m_options.install_target() : current_binary();
    if (!target)
        return std::unexpected(target.error());
    // Taken only after download and verification, so slow transfers can overlap while file
    // replacements run one at a time.
    std::lock_guard install(m_install_mutex);
    return replace_file_atomically(*target, bytes);
}

Status Updater::close(std::uint32_t rid)
{
    std::lock_guard lock(m_mutex);
    // Closing the same id twice is an error the second time. A download that has already copied
    // its release carries on.
    if (m_offers.erase(rid) == 0)
        return std::unexpected("unknown resource id " + std::to_string(rid));
    return {};
}

}
