/*
 * Builds minisign public key and signature texts in memory, with OpenSSL doing the Ed25519,
 * BLAKE2b and base64 work. A SigningKey comes from one of two factories, which join a private key
 * to a key id; sign() and the public key methods then read that pair without changing it. The id
 * is copied into both texts and never computed from the key, so two different keys can carry the
 * same id. An unreadable development key, a failed key generation or a failed signing throws
 * std::runtime_error.
 */
#pragma once
// Test-only: signs update artefacts in minisign's format, with the development
// key pair of tests/fixtures/updater (or a key made on the spot), so that the
// updater's checks run against real signatures. Never part of the program.

#include "host/updater/updater.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace updater_testing {

inline std::string base64(std::span<const std::uint8_t> bytes)
{
    // Every started group of three bytes gives four characters, and the extra one holds the NUL
    // that EVP_EncodeBlock writes. A 74-byte signature block needs 4 * 25 + 1 = 101, cut back to
    // 100 below.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), bytes.size());
    out.resize(static_cast<std::size_t>(n));
    return out;
}

inline std::span<const std::uint8_t> as_bytes(std::string_view text)
{
    // The span borrows the text's storage, so the text must outlive it.
    return { reinterpret_cast<const std::uint8_t*>(text.data()), text.size() };
}

inline std::string fixture_path(const std::string& name)
{
    return std::string(TALLOMER_SOURCE_DIR) + "/tests/fixtures/updater/" + name;
}

inline std::string read_text(const std::string& path)
{
    // A file that cannot be opened reads as an empty string; for the development key that ends in
    // the exception after the PEM parse.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

enum class Algorithm { Plain, Prehashed };

class SigningKey {
public:
    // The development key pair: secret in dev-updater-secret.pem, id 30F81DCC669485DE.
    static SigningKey development()
    {
        const std::string pem = read_text(fixture_path("dev-updater-secret.pem"));
        // The BIO reads from pem's own buffer without copying it, so pem has to stay alive and
        // unchanged until the key is parsed.
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(
            BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
        if (!key)
            throw std::runtime_error("cannot read the development secret key");
        // The id is stored lowest byte first, the reverse of its printed form: 0x30 is last here
        // and first in the text.
        return SigningKey(key, { 0xde, 0x85, 0x94, 0x66, 0xcc, 0x1d, 0xf8, 0x30 });
    }

    // A fresh key pair that the program does not trust.
    static SigningKey generate(host::updater::KeyId id)
    {
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
        if (!key)
            throw std::runtime_error("cannot make an Ed25519 key");
        return SigningKey(key, id);
    }

    const host::updater::KeyId& key_id() const { return m_id; }

    std::array<std::uint8_t, 32> raw_public_key() const
    {
        std::array<std::uint8_t, 32> raw {};
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(m_key.get(), raw.data(), &length);
        return raw;
    }

    // The two-line minisign public key text.
    std::string public_key_text() const
    {
        // 2 letters, 8 id bytes and 32 key bytes make 42 bytes, or 56 base64 characters. The
        // letters are the same whichever algorithm sign() uses.
        std::vector<std::uint8_t> bytes { 'E', 'd' };
        bytes.insert(bytes.end(), m_id.begin(), m_id.end());
        const auto raw = raw_public_key();
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        return "untrusted comment: minisign public key " + host::updater::key_id_text(m_id) + "\n" + base64(bytes)
            + "\n";
    }

    std::string public_key_base64() const { return base64(as_bytes(public_key_text())); }

    // The minisign signature file text of `data`.
    std::string sign(std::span<const std::uint8_t> data, Algorithm algorithm = Algorithm::Prehashed,
        const std::string& trusted_comment = "timestamp:1775000000\tfile:tallomer") const
    {
        std::vector<std::uint8_t> message(data.begin(), data.end());
        // Prehashed signs the 64-byte BLAKE2b-512 digest in place of the data. The digest is taken
        // from `data`, so the copy in `message` can be overwritten.
        if (algorithm == Algorithm::Prehashed) {
            message.resize(64);
            unsigned int length = 0;
            EVP_Digest(data.data(), data.size(), message.data(), &length, EVP_blake2b512(), nullptr);
        }
        const auto signature = ed25519(message);
        // Only the case of the second letter tells a verifier which of the two forms was signed.
        std::vector<std::uint8_t> main { 'E',
            algorithm == Algorithm::Prehashed ? std::uint8_t('D') : std::uint8_t('d') };
        main.insert(main.end(), m_id.begin(), m_id.end());
        main.insert(main.end(), signature.begin(), signature.end());

        // The second signature covers the first one's 64 bytes and then the comment, without its
        // "trusted comment: " prefix or the newline. Changing either breaks it.
        std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
        global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
        const auto global = ed25519(global_message);
        return "untrusted comment: signature from tallomer test key\n" + base64(main)
            + "\ntrusted comment: " + trusted_comment + "\n" + base64(global) + "\n";
    }

private:
    // Takes ownership of the key. Copies of a SigningKey share it, and the last one frees it.
    SigningKey(EVP_PKEY* key, host::updater::KeyId id)
        : m_key(key, EVP_PKEY_free)
        , m_id(id)
    {
    }

    std::vector<std::uint8_t> ed25519(std::span<const std::uint8_t> message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::vector<std::uint8_t> signature(64);
        std::size_t length = signature.size();
        // Ed25519 does its own hashing, so OpenSSL wants a null digest here and the whole message
        // in one EVP_DigestSign call.
        if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get()) != 1
            || EVP_DigestSign(ctx.get(), signature.data(), &length, message.data(), message.size()) != 1)
            throw std::runtime_error("Ed25519 signing failed");
        return signature;
    }

    std::shared_ptr<EVP_PKEY> m_key;
    host::updater::KeyId m_id;
};

}
