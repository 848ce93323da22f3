// The seal of stored passwords (the system controller's backup account): an authenticated cipher under a
// random key of the site, kept in the secrets store as kPasswordKeySecret (64 hex digits; deploy/zp-run-site
// makes it once per site). A sealed value is a fresh nonce, the authentication tag and the cipher text, so
// it is kPasswordSealOverhead bytes longer than the password; whoever stores it keeps the password's length
// beside it, as before. A value that was changed, cut, or sealed under another key does not open.
#pragma once

#include "Com/Types.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zp::server
{
inline constexpr const char* kPasswordKeySecret = "PasswordSealKey";
inline constexpr std::size_t kPasswordKeySize = 32;
inline constexpr std::size_t kPasswordSealOverhead = 40; // nonce 24, tag 16

class CPasswordSeal
{
public:
    // A seal under the key written as 2 * kPasswordKeySize hex digits; std::nullopt for any other text.
    static std::optional<CPasswordSeal> FromKeyText(std::string_view hex);
    ~CPasswordSeal();
    CPasswordSeal(const CPasswordSeal& other) = default;
    CPasswordSeal& operator=(const CPasswordSeal& other) = default;

    // Replaces `buffer` by the seal of its first `length` bytes. False, with `buffer` emptied, when
    // `length` is more than it holds.
    bool Seal(std::string& buffer, DWORD length) const;
    // Replaces a sealed `buffer` by the `length` bytes of password it holds. False, with `buffer` emptied,
    // when it is not the seal of `length` bytes under this key.
    bool Open(std::string& buffer, DWORD length) const;

private:
    CPasswordSeal() = default;
    std::array<unsigned char, kPasswordKeySize> m_key{};
};

// The stored password in `buffer`, `length` characters, sealed or opened in place under the site's key. A
// length of 0 does nothing and succeeds. False (and `buffer` emptied, so that neither clear text nor a value
// that did not open is passed on) when the site has no valid key or the value does not open. The key is
// read from the secrets store once per process, by whichever thread needs it first.
bool encrypt_password(std::string& buffer, DWORD length);
bool decrypt_password(std::string& buffer, DWORD length);
} // namespace zp::server
