// minisign signature checks of downloaded updates, with signatures made at test
// time by the development key (and by keys the program does not trust).

#include "config/config.h"
#include "host/updater/updater.h"
#include "integration/host/minisign_signer.h"

#include <gtest/gtest.h>

using namespace host::updater;
using updater_testing::Algorithm;
using updater_testing::as_bytes;
using updater_testing::SigningKey;

namespace {

const std::string ARTEFACT = "\x7f"
                             "ELF pretend this is Tallomer 1.0.0\n";

PublicKey configured_key()
{
    const auto config = config::build();
    auto key = decode_configured_key(config.plugins["updater"]["pubkey"].get<std::string>());
    EXPECT_TRUE(key.has_value()) << key.error();
    return key.value_or(PublicKey {});
}

TEST(PublicKeys, TheConfiguredKeyIsTheDevelopmentKeyPair)
{
    const auto key = configured_key();
    EXPECT_EQ(key_id_text(key.key_id), "30F81DCC669485DE");
    const auto dev = SigningKey::development();
    EXPECT_EQ(key.key, dev.raw_public_key());

    auto from_file = parse_public_key(updater_testing::read_text(updater_testing::fixture_path("dev-updater.pub")));
    ASSERT_TRUE(from_file.has_value()) << from_file.error();
    EXPECT_EQ(from_file->key_id, key.key_id);
    EXPECT_EQ(from_file->key, key.key);
}

TEST(PublicKeys, TheKeyLineAloneIsEnough)
{
    auto key = parse_public_key("RWTehZRmzB34MBx8ME0tPCZD/Qe6mp+EpSWR59VeA1BWisjPakw0pqsE");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key_id_text(key->key_id), "30F81DCC669485DE");
}

TEST(PublicKeys, OtherTextIsRefused)
{
    for (const char* text : { "", "not base64 !", "untrusted comment: x\nAAAA", "RWTehZRm",
             // a secret key's algorithm bytes ("Ed" then "B2"), not a public key
             "untrusted comment: x\nRWQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\nextra" }) {
        EXPECT_FALSE(parse_public_key(text).has_value()) << text;
    }
    EXPECT_FALSE(decode_configured_key("%%%").has_value());
}

struct Good {
    const char* name;
    Algorithm algorithm;
    bool base64_wrapped;
};

class GoodSignatures : public testing::TestWithParam<Good> { };

TEST_P(GoodSignatures, Verify)
{
    const auto dev = SigningKey::development();
    std::string signature = dev.sign(as_bytes(ARTEFACT), GetParam().algorithm);
    if (GetParam().base64_wrapped)
        signature = updater_testing::base64(as_bytes(signature));
    auto verified = verify(configured_key(), signature, as_bytes(ARTEFACT));
    EXPECT_TRUE(verified.has_value()) << verified.error();
}

INSTANTIATE_TEST_SUITE_P(Table, GoodSignatures,
    testing::Values(Good { "prehashed", Algorithm::Prehashed, false }, Good { "plain", Algorithm::Plain, false },
        Good { "prehashed_base64", Algorithm::Prehashed, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Signatures, CarriageReturnsDoNotMatter)
{
    const auto dev = SigningKey::development();
    std::string signature = dev.sign(as_bytes(ARTEFACT));
    std::string crlf;
    for (char c : signature)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(verify(configured_key(), crlf, as_bytes(ARTEFACT)).has_value());
}

// Flips one character of the given line of a signature text to another Base64
// character (or letter), keeping its format.
std::string flip(std::string signature, int line, std::size_t offset)
{
    std::size_t start = 0;
    for (int i = 0; i < line; ++i)
        start = signature.find('\n', start) + 1;
    char& c = signature[start + offset];
    c = c == 'A' ? 'B' : 'A';
    return signature;
}

struct Bad {
    const char* name;
    std::function<std::string(const SigningKey& dev, const std::string& good)> signature;
    std::string data;
    const char* error_part;
};

class BadSignatures : public testing::TestWithParam<Bad> { };

TEST_P(BadSignatures, AreRefused)
{
    const auto dev = SigningKey::development();
    const std::string good = dev.sign(as_bytes(ARTEFACT));
    auto verified = verify(configured_key(), GetParam().signature(dev, good), as_bytes(GetParam().data));
    ASSERT_FALSE(verified.has_value()) << GetParam().name;
    EXPECT_NE(verified.error().find(GetParam().error_part), std::string::npos) << verified.error();
}

INSTANTIATE_TEST_SUITE_P(Table, BadSignatures,
    testing::Values(
        Bad { "tampered_file", [](auto&, const auto& good) { return good; }, ARTEFACT + "!", "does not match" },
        Bad { "truncated_file", [](auto&, const auto& good) { return good; }, ARTEFACT.substr(1), "does not match" },
        Bad { "plain_signature_tampered_file",
            [](const SigningKey& dev, auto&) { return dev.sign(as_bytes(ARTEFACT), Algorithm::Plain); }, ARTEFACT + " ",
            "does not match" },
        // byte 20 of the decoded line lies inside the Ed25519 signature
        Bad { "bad_signature", [](auto&, const auto& good) { return flip(good, 1, 20); }, ARTEFACT, "does not match" },
        Bad { "tampered_trusted_comment",
            [](auto&, const auto& good) {
                std::string s = good;
                s.replace(s.find("timestamp:"), 10, "timestamp:9");
                return s;
            },
            ARTEFACT, "trusted comment" },
        Bad { "bad_global_signature", [](auto&, const auto& good) { return flip(good, 3, 10); }, ARTEFACT,
            "trusted comment" },
        Bad { "untrusted_key_under_another_id",
            [](auto&, auto&) {
                return SigningKey::generate({ 1, 2, 3, 4, 5, 6, 7, 8 }).sign(as_bytes(ARTEFACT));
            },
            ARTEFACT, "not with the configured key 30F81DCC669485DE" },
        Bad { "untrusted_key_claiming_the_configured_id",
            [](const SigningKey& dev, auto&) { return SigningKey::generate(dev.key_id()).sign(as_bytes(ARTEFACT)); },
            ARTEFACT, "does not match" },
        Bad { "empty", [](auto&, auto&) { return std::string(); }, ARTEFACT, "not a minisign signature" },
        Bad { "three_lines", [](auto&, const auto& good) { return good.substr(0, good.rfind('\n', good.size() - 2)); },
            ARTEFACT, "not a minisign signature" },
        Bad { "unknown_algorithm",
            [](auto&, const auto& good) {
                // "RW" encodes "E" then part of "d"; "SW" changes the first byte
                std::string s = good;
                const auto at = s.find('\n') + 1;
                s[at] = 'S';
                return s;
            },
            ARTEFACT, "unknown algorithm" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Signatures, TheWrongKeyIdIsNamed)
{
    const auto stranger = SigningKey::generate({ 0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01 });
    auto verified = verify(configured_key(), stranger.sign(as_bytes(ARTEFACT)), as_bytes(ARTEFACT));
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(verified.error(),
        "the update was signed with key 0123456789ABCDEF, not with the configured key 30F81DCC669485DE");
}

TEST(Signatures, AKeyOfItsOwnVerifiesItsOwnSignatures)
{
    // The check is against whichever key is configured, not a built-in one.
    const auto other = SigningKey::generate({ 9, 9, 9, 9, 9, 9, 9, 9 });
    auto key = decode_configured_key(other.public_key_base64());
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_TRUE(verify(*key, other.sign(as_bytes(ARTEFACT)), as_bytes(ARTEFACT)).has_value());
    EXPECT_FALSE(verify(*key, SigningKey::development().sign(as_bytes(ARTEFACT)), as_bytes(ARTEFACT)).has_value());
}

}
