// The stored password's seal: it opens only unchanged and under the site's key, and the stored bytes never
// hold the password.
#include "Server/ZPServer/ElementServer/ServerUtilities/PasswordSeal.h"

#include "ServerUtilitiesFixture.h"

#include "Registry/SecretStore.h"

namespace zp::server
{
namespace
{
// Every test of this process gives the site the same key, since the key is read once per process.
constexpr const char* kSiteKey = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr const char* kOtherKey = "F0E1D2C3B4A5968778695A4B3C2D1E0FFFEEDDCCBBAA99887766554433221100";

void GiveTheSiteItsKey()
{
    ASSERT_EQ(ERROR_SUCCESS, zp::reg::CSecretStore().Set(kPasswordKeySecret, kSiteKey));
}

std::string Sealed(const std::string& password)
{
    std::string buffer = password;
    EXPECT_TRUE(encrypt_password(buffer, static_cast<DWORD>(password.size())));
    return buffer;
}

TEST_F(ServerUtilitiesTest, PasswordRoundTrip)
{
    GiveTheSiteItsKey();
    for (const std::string& password : {std::string("x"), std::string("Backup-Pa55word!"),
                                        std::string("with\0nul", 8), std::string(300, 'p')})
    {
        std::string buffer = Sealed(password);
        EXPECT_EQ(password.size() + kPasswordSealOverhead, buffer.size());
        ASSERT_TRUE(decrypt_password(buffer, static_cast<DWORD>(password.size()))) << password;
        EXPECT_EQ(password, buffer);
    }
    // Only the stored length is sealed.
    std::string longer = "secretTRAILING";
    ASSERT_TRUE(encrypt_password(longer, 6));
    ASSERT_TRUE(decrypt_password(longer, 6));
    EXPECT_EQ("secret", longer);
}

TEST_F(ServerUtilitiesTest, PasswordOfLengthZeroDoesNothing)
{
    GiveTheSiteItsKey();
    std::string empty;
    EXPECT_TRUE(encrypt_password(empty, 0));
    EXPECT_EQ("", empty);
    EXPECT_TRUE(decrypt_password(empty, 0));
    EXPECT_EQ("", empty);
    std::string untouched = "abc";
    EXPECT_TRUE(encrypt_password(untouched, 0));
    EXPECT_TRUE(decrypt_password(untouched, 0));
    EXPECT_EQ("abc", untouched);
}

TEST_F(ServerUtilitiesTest, PasswordStoredBytesAreNotThePlainText)
{
    GiveTheSiteItsKey();
    const std::string password = "Backup-Pa55word!";
    const std::string first = Sealed(password);
    const std::string second = Sealed(password);
    EXPECT_EQ(std::string::npos, first.find(password));
    EXPECT_EQ(std::string::npos, first.find(password.substr(0, 4)));
    // A fresh nonce each time: the same password is stored differently.
    EXPECT_NE(first, second);
}

TEST_F(ServerUtilitiesTest, PasswordTamperedOrForeignValueFails)
{
    GiveTheSiteItsKey();
    const std::string password = "Backup-Pa55word!";
    const DWORD length = static_cast<DWORD>(password.size());
    const std::string sealed = Sealed(password);

    // One changed bit in the nonce, in the tag, in the cipher text (first and last byte).
    for (const std::size_t at : {std::size_t{0}, std::size_t{23}, std::size_t{24}, std::size_t{39},
                                 std::size_t{40}, sealed.size() - 1})
    {
        std::string buffer = sealed;
        buffer[at] = static_cast<char>(buffer[at] ^ 0x01);
        EXPECT_FALSE(decrypt_password(buffer, length)) << "byte " << at;
        EXPECT_EQ("", buffer) << "byte " << at;
    }
    // Cut, lengthened, a wrong stored length, and the plain text where a sealed value belongs.
    struct Case
    {
        std::string buffer;
        DWORD length;
    } cases[] = {
        {sealed.substr(0, sealed.size() - 1), length},
        {sealed + "x", length},
        {sealed, length - 1},
        {sealed, length + 1},
        {password, length},
    };
    for (Case& c : cases)
    {
        EXPECT_FALSE(decrypt_password(c.buffer, c.length)) << c.length;
        EXPECT_EQ("", c.buffer);
    }
    // Sealed under another site's key.
    const std::optional<CPasswordSeal> other = CPasswordSeal::FromKeyText(kOtherKey);
    ASSERT_TRUE(other);
    std::string foreign = password;
    ASSERT_TRUE(other->Seal(foreign, length));
    EXPECT_FALSE(decrypt_password(foreign, length));
    EXPECT_EQ("", foreign);
    // A length beyond the buffer is refused, and the buffer is not kept.
    std::string shortBuffer = "abc";
    EXPECT_FALSE(encrypt_password(shortBuffer, 4));
    EXPECT_EQ("", shortBuffer);
}

TEST_F(ServerUtilitiesTest, PasswordKeyTextMustBeTheFullKeyInHex)
{
    for (const std::string& text : {std::string(), std::string(kSiteKey).substr(0, 62),
                                    std::string(kSiteKey) + "00", std::string(63, 'a') + "g"})
        EXPECT_FALSE(CPasswordSeal::FromKeyText(text)) << text;
    const std::optional<CPasswordSeal> mine = CPasswordSeal::FromKeyText(kSiteKey);
    ASSERT_TRUE(mine);
    std::string buffer = "pw";
    ASSERT_TRUE(mine->Seal(buffer, 2));
    // The site's functions open what the same key sealed.
    GiveTheSiteItsKey();
    ASSERT_TRUE(decrypt_password(buffer, 2));
    EXPECT_EQ("pw", buffer);
}
} // namespace
} // namespace zp::server
