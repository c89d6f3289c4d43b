// The token item: its texts and error messages over the keychain seam.

#include "auth/credential.h"
#include "platform/fake/keychain.h"

#include <gtest/gtest.h>

using auth::credential::KEYCHAIN_SERVICE;
using auth::credential::TOKEN_ACCOUNT;
using platform::fake::FakeKeychain;

namespace {

// Saves, reads and deletes the token item through the credential functions against a fake
// keychain, while put and peek reach the stored item directly. Each test builds its own
// FakeKeychain, so nothing carries over between tests. A read has two layers: the outer result
// says whether the keychain call worked, the inner optional whether an item was there.
TEST(Credential, SaveTwiceLeavesOneItemWithTheSecondValue)
{
    FakeKeychain keychain;
    ASSERT_TRUE(auth::credential::save_credential(keychain, TOKEN_ACCOUNT, "first"));
    ASSERT_TRUE(auth::credential::save_credential(keychain, TOKEN_ACCOUNT, "second"));
    EXPECT_EQ(keychain.size(), 1u);
    // The names are spelled out here instead of taken from the constants, so a changed service or
    // account name is noticed; items stored under the old name would no longer be found.
    EXPECT_EQ(keychain.peek("Hourlooms", "Hourlooms/auth_token"), std::optional<std::string>("second"));
    EXPECT_EQ(auth::credential::get(keychain, TOKEN_ACCOUNT).value(), std::optional<std::string>("second"));
}

TEST(Credential, MissingItemIsNoItemNotAnError)
{
    FakeKeychain keychain;
    auto got = auth::credential::get(keychain, TOKEN_ACCOUNT);
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->has_value());

    keychain.put(KEYCHAIN_SERVICE, TOKEN_ACCOUNT, "t");
    ASSERT_TRUE(auth::credential::delete_credential(keychain, TOKEN_ACCOUNT));
    got = auth::credential::get(keychain, TOKEN_ACCOUNT);
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->has_value());
    // Deleting what is not there is no failure either.
    EXPECT_TRUE(auth::credential::delete_credential(keychain, TOKEN_ACCOUNT));
}

TEST(Credential, InvalidUtf8IsReadWithReplacementCharacters)
{
    FakeKeychain keychain;
    // 0xFF can start no UTF-8 sequence, and 0xC3 needs a continuation byte, which "(" is not. Each
    // of the two becomes one U+FFFD (EF BF BD), and the "(" after them survives.
    keychain.put(KEYCHAIN_SERVICE, TOKEN_ACCOUNT, "ab\xFF\xC3(cd");
    EXPECT_EQ(auth::credential::get(keychain, TOKEN_ACCOUNT).value(),
        std::optional<std::string>("ab\xEF\xBF\xBD\xEF\xBF\xBD(cd"));
}

TEST(Credential, EmptyItemReadsAsEmptyText)
{
    FakeKeychain keychain;
    keychain.put(KEYCHAIN_SERVICE, TOKEN_ACCOUNT, "");
    // An empty item stays distinct from a missing one, which reads as an empty optional.
    EXPECT_EQ(auth::credential::get(keychain, TOKEN_ACCOUNT).value(), std::optional<std::string>(""));
}

TEST(Credential, FailuresCarryTheSystemsDescription)
{
    FakeKeychain keychain;
    keychain.put(KEYCHAIN_SERVICE, TOKEN_ACCOUNT, "secret-token");
    // The item is planted before the failures are switched on, so the errors below come from the
    // keychain calls and not from an absent item.
    keychain.fail_reads("The collection is locked");
    keychain.fail_writes("Cannot create an item in a locked collection");
    keychain.fail_removes("error code 5");

    auto read = auth::credential::get(keychain, TOKEN_ACCOUNT);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "Keychain read failed: The collection is locked");

    auto written = auth::credential::save_credential(keychain, TOKEN_ACCOUNT, "new");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "Keychain write failed: Cannot create an item in a locked collection");

    auto removed = auth::credential::delete_credential(keychain, TOKEN_ACCOUNT);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error(), "Keychain delete failed: error code 5");
    // peek still answers while reads are set to fail, and shows that neither the failed write nor
    // the failed delete touched the old value.
    EXPECT_EQ(keychain.peek(KEYCHAIN_SERVICE, TOKEN_ACCOUNT), std::optional<std::string>("secret-token"));
}

}
