// Minisign signatures (Ed25519) of update files, and the public key they are checked against.

#include "host/updater/text.h"
#include "host/updater/updater.h"

#include <openssl/evp.h>

#include <algorithm>

namespace host::updater {

using detail::split;
using detail::trim;

namespace {

// White space around the text is trimmed, but a line break or other foreign character inside it
// makes the result nullopt. Empty text decodes to an empty vector, not to a failure, so callers
// must check the length they need.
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
    // At most two '=' count as padding. A third stays among the data, where value_of() gives -1
    // and the text is refused.
    std::size_t padding = 0;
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
        // Six bits come in per character and a byte goes out once eight are there. For "TW" the
        // values 19 and 22 make 1238; of its 12 bits the top eight give 77, 'M', and four remain
        // for the next round. Older bits shift out of the buffer harmlessly, since each byte is
        // masked.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

// These deleters let unique_ptr free the OpenSSL objects on every return path, including the early
// one.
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
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects a null digest for
    // this key type.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Only 1 means a match. OpenSSL may also return a negative value for an error, which a plain
    // truth test would accept as success.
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

}

std::string key_id_text(const KeyId& id)
{
    // minisign stores the id little-endian and prints it as one number.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Walking backwards puts the most significant byte first: the bytes 01 02 03 04 05 06 07 08
    // print as "0807060504030201".
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        text += digits[*it >> 4];
        text += digits[*it & 0x0f];
    }
    return text;
}

Result<PublicKey> parse_public_key(std::string_view text)
{
    auto lines = split(trim(text), '\n');
    // The comment line is dropped only when exactly one more line follows, so afterwards a single
    // key line must remain. A '\r' at its end does no harm, since base64_decode() trims.
    if (lines.size() == 2 && trim(lines[0]).starts_with("untrusted comment:"))
        lines.erase(lines.begin());
    if (lines.size() != 1)
        return std::unexpected("the update public key is not a minisign public key");
    const auto bytes = base64_decode(lines[0]);
    // The 42 bytes are the 2 letters of the algorithm, 8 of key id and 32 of key. The length is
    // tested before the bytes are indexed, and it makes the fixed offsets of the copies below
    // valid.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return std::unexpected("the update public key is not a minisign Ed25519 public key");
    PublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

Result<PublicKey> decode_configured_key(std::string_view base64)
{
    // The configured value is encoded twice: this step yields the key text, whose key line
    // parse_public_key() then decodes again. The view passed on need not outlive this call,
    // because the key's bytes are copied out.
    const auto text = base64_decode(base64);
    if (!text)
        return std::unexpected("the update public key is not valid Base64");
    return parse_public_key(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

Result<Signature> parse_signature(std::string_view text)
{
    const std::string_view untrusted = "untrusted comment:";
    // The trailing space is part of the prefix, so the comment cut out below starts at exactly the
    // first byte that was signed.
    const std::string_view trusted = "trusted comment: ";
    // Declared outside the block because text and the lines split from it may point into this
    // string until the function returns.
    std::string decoded;
    // The two forms cannot be confused: the prefix contains a space and a colon, which are not
    // Base64 characters.
    if (!trim(text).starts_with(untrusted)) {
        const auto bytes = base64_decode(text);
        if (!bytes)
            return std::unexpected("the update signature is not a minisign signature");
        decoded.assign(bytes->begin(), bytes->end());
        text = decoded;
    }
    auto lines = split(trim(text), '\n');
    for (auto& line : lines) {
        // Files with CRLF line ends leave a '\r' on the lines. On the trusted comment it would
        // become part of the signed message and make the last check of verify() fail.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
    }
    if (lines.size() != 4 || !lines[0].starts_with(untrusted) || !lines[2].starts_with(trusted))
        return std::unexpected("the update signature is not a minisign signature");
    const auto main = base64_decode(lines[1]);
    const auto global = base64_decode(lines[3]);
    // The main line holds 2 + 8 + 64 bytes: algorithm, key id and signature. The global signature
    // is a bare 64 bytes, with no algorithm or id of its own.
    if (!main || main->size() != 74 || !global || global->size() != 64)
        return std::unexpected("the update signature is not a minisign signature");
    Signature signature;
    const std::string_view algorithm(reinterpret_cast<const char*>(main->data()), 2);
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

Status verify(const PublicKey& key, std::string_view signature_text, std::span<const std::uint8_t> data)
{
    auto signature = parse_signature(signature_text);
    if (!signature)
        return std::unexpected(signature.error());
    // The ids are compared first to give a more useful error than a failed signature. A matching
    // id proves nothing by itself; acceptance rests on the two Ed25519 checks below.
    if (signature->key_id != key.key_id)
        return std::unexpected("the update was signed with key " + key_id_text(signature->key_id)
            + ", not with the configured key " + key_id_text(key.key_id));

    // Declared outside the block because message points into it when the signature is prehashed,
    // and it must still exist when ed25519_verify() reads it.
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
    // The order matters: the 64 signature bytes come first, then the comment without its prefix,
    // so a 20-byte comment gives an 84-byte message. Binding both together stops a comment from
    // being moved to another signature.
    global_message.insert(global_message.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
    if (!ed25519_verify(key, signature->global_signature, global_message))
        return std::unexpected("the update signature's trusted comment does not verify");
    return {};
}

}
