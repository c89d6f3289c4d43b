// The token read of the background loops.

#include "auth/token_read.h"
#include "platform/fake/keychain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using auth::TokenRead;

namespace {

// Checks how the token read turns the keychain's answer into a token, no token or a failure. The
// tests fill a fake keychain and read through one helper, which collects the warning texts, so
// both the result and what was reported can be compared.
class TokenReads : public testing::Test {
protected:
    TokenRead read()
    {
        return auth::read_token(keychain, [this](std::string_view text) { warnings.emplace_back(text); });
    }
    platform::fake::FakeKeychain keychain;
    std::vector<std::string> warnings;
};

TEST_F(TokenReads, ThreeOutcomes)
{
    EXPECT_EQ(read(), TokenRead { TokenRead::NoToken {} });

    // An entry holding empty text gives the same outcome as an absent one.
    keychain.put("Hourlooms", "Hourlooms/auth_token", "");
    EXPECT_EQ(read(), TokenRead { TokenRead::NoToken {} });

    keychain.put("Hourlooms", "Hourlooms/auth_token", "tok-123");
    auto token = read();
    ASSERT_NE(token.token(), nullptr);
    EXPECT_EQ(*token.token(), "tok-123");
    EXPECT_TRUE(warnings.empty());

    keychain.fail_reads("The collection is locked");
    EXPECT_TRUE(read().failed());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Failed to read auth token: Keychain read failed: The collection is locked");
    // The token is still stored when this read fails, and the warning must not carry it.
    EXPECT_EQ(warnings[0].find("tok-123"), std::string::npos);
}

TEST_F(TokenReads, EveryReadAsksTheKeychainAgain)
{
    keychain.put("Hourlooms", "Hourlooms/auth_token", "a");
    ASSERT_NE(read().token(), nullptr);
    keychain.put("Hourlooms", "Hourlooms/auth_token", "b");
    // A read that kept "a" from the first call would fail here.
    EXPECT_EQ(*read().token(), "b");
    EXPECT_EQ(keychain.reads(), 2u);
}

}
