// The token item in a real Secret Service (gnome-keyring under the test
// session wrapper). Skipped where no Secret Service owns its name on the bus.

#include "auth/credential.h"
#include "auth/token_read.h"
#include "platform/linux/keychain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using platform::linux_desktop::SecretServiceKeychain;

namespace {

class RealKeychain : public testing::Test {
protected:
    void SetUp() override
    {
        if (!SecretServiceKeychain::available())
            GTEST_SKIP() << "no Secret Service on the session bus";
        keychain = SecretServiceKeychain::create();
        // A service name of its own, so a developer's real item is never touched.
        service = "Hourlooms-test-" + std::to_string(::getpid());
        (void)keychain->remove(service, account);
    }
    void TearDown() override
    {
        if (keychain)
            (void)keychain->remove(service, account);
    }

    std::shared_ptr<SecretServiceKeychain> keychain;
    std::string service;
    const std::string account = "Hourlooms/auth_token";
};

TEST_F(RealKeychain, WriteReadReplaceRemove)
{
    auto missing = keychain->read(service, account);
    ASSERT_TRUE(missing.has_value()) << missing.error();
    EXPECT_FALSE(missing->has_value());

    ASSERT_TRUE(keychain->write(service, account, "first"));
    ASSERT_TRUE(keychain->write(service, account, "second"));
    auto read = keychain->read(service, account);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, std::optional<std::string>("second"));

    // Another account of the same service is another item.
    EXPECT_FALSE(keychain->read(service, "other").value().has_value());

    ASSERT_TRUE(keychain->remove(service, account));
    EXPECT_FALSE(keychain->read(service, account).value().has_value());
    EXPECT_TRUE(keychain->remove(service, account)) << "removing nothing is no error";
}

TEST_F(RealKeychain, BytesComeBackAsStoredAndEmptyItemsExist)
{
    const std::string bytes = "tok\xFF\x00z";
    ASSERT_TRUE(keychain->write(service, account, std::string_view(bytes.data(), 6)));
    EXPECT_EQ(keychain->read(service, account).value(), std::optional<std::string>(std::string(bytes.data(), 6)));

    ASSERT_TRUE(keychain->write(service, account, ""));
    EXPECT_EQ(keychain->read(service, account).value(), std::optional<std::string>(""));
}

TEST(RealTokenItem, TheProductsItemThroughTheCommands)
{
    if (!SecretServiceKeychain::available())
        GTEST_SKIP() << "no Secret Service on the session bus";
    auto keychain = SecretServiceKeychain::create();
    // This is the real item's name: never touch a token that someone's session holds.
    auto existing = keychain->read(auth::credential::KEYCHAIN_SERVICE, auth::credential::TOKEN_ACCOUNT);
    ASSERT_TRUE(existing.has_value()) << existing.error();
    if (existing->has_value())
        GTEST_SKIP() << "a token item already exists in this keyring";
    ASSERT_TRUE(auth::credential::save_credential(*keychain, auth::credential::TOKEN_ACCOUNT, "tok-real"));
    auto token = auth::read_token(*keychain, {});
    ASSERT_NE(token.token(), nullptr);
    EXPECT_EQ(*token.token(), "tok-real");
    ASSERT_TRUE(auth::credential::delete_credential(*keychain, auth::credential::TOKEN_ACCOUNT));
    EXPECT_EQ(auth::read_token(*keychain, {}), auth::TokenRead { auth::TokenRead::NoToken {} });
}

}
