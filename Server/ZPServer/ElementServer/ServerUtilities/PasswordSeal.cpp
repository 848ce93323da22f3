/*
 * Seals and opens a password in place with libsodium's secretbox, under one key that the process
 * loads from the secrets store. The two free functions at the end fetch that shared seal and hand
 * the buffer to its Seal or Open. Failures go through Fail, which wipes the buffer, so a caller
 * that gets false has nothing left to store or use.
 */
#include "Server/ZPServer/ElementServer/ServerUtilities/PasswordSeal.h"

#include "Registry/Registry.h"
#include "Registry/SecretStore.h"

#include <mutex>
#include <sodium.h>

namespace zp::server
{
static_assert(kPasswordKeySize == crypto_secretbox_KEYBYTES);
static_assert(kPasswordSealOverhead == crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);

namespace
{
bool SodiumReady()
{
    // sodium_init gives 0 the first time and 1 when the library is already initialised; only a
    // negative result is a failure.
    static const bool ready = ::sodium_init() >= 0;
    return ready;
}

// The process's seal, made on first use; empty when the site has no valid key.
const std::optional<CPasswordSeal>& SiteSeal()
{
    static std::once_flag once;
    static std::optional<CPasswordSeal> seal;
    // Runs once even if several threads arrive together. A missing or malformed key is remembered
    // too, so a key stored later is not seen by this process.
    std::call_once(once,
                   []
                   {
                       std::string keyText;
                       if (zp::reg::CSecretStore().Get(kPasswordKeySecret, keyText) == ERROR_SUCCESS)
                           seal = CPasswordSeal::FromKeyText(keyText);
                       ::sodium_memzero(keyText.data(), keyText.size());
                   });
    return seal;
}

// Wipes before clearing, because clear alone can leave the bytes in the string's storage.
bool Fail(std::string& buffer)
{
    ::sodium_memzero(buffer.data(), buffer.size());
    buffer.clear();
    return false;
}
} // namespace

std::optional<CPasswordSeal> CPasswordSeal::FromKeyText(std::string_view hex)
{
    if (!SodiumReady() || hex.size() != 2 * kPasswordKeySize)
        return std::nullopt;
    CPasswordSeal seal;
    std::size_t length = 0;
    // When decoding fails, the early return lets the destructor wipe a partly filled key.
    if (::sodium_hex2bin(seal.m_key.data(), seal.m_key.size(), hex.data(), hex.size(), nullptr, &length,
                         nullptr) != 0 ||
        length != kPasswordKeySize)
        return std::nullopt;
    return seal;
}

CPasswordSeal::~CPasswordSeal()
{
    ::sodium_memzero(m_key.data(), m_key.size());
}

bool CPasswordSeal::Seal(std::string& buffer, DWORD length) const
{
    if (length > buffer.size())
        return Fail(buffer);
    // Layout: nonce in bytes 0 to 23, tag in 24 to 39, cipher text from 40; a 6-byte password
    // gives 46 bytes.
    std::string sealed(kPasswordSealOverhead + length, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    ::randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    ::crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                            reinterpret_cast<const unsigned char*>(buffer.data()), length, out, m_key.data());
    ::sodium_memzero(buffer.data(), buffer.size());
    buffer = std::move(sealed);
    return true;
}

bool CPasswordSeal::Open(std::string& buffer, DWORD length) const
{
    // The exact match also ensures that nonce and tag are present, so the subtraction below cannot
    // wrap.
    if (buffer.size() != kPasswordSealOverhead + std::size_t{length})
        return Fail(buffer);
    const auto* in = reinterpret_cast<const unsigned char*>(buffer.data());
    std::string plain(length, '\0');
    if (::crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                     in + crypto_secretbox_NONCEBYTES,
                                     buffer.size() - crypto_secretbox_NONCEBYTES, in, m_key.data()) != 0)
        return Fail(buffer);
    buffer = std::move(plain);
    return true;
}

bool encrypt_password(std::string& buffer, DWORD length)
{
    if (length == 0)
        return true;
    const std::optional<CPasswordSeal>& seal = SiteSeal();
    return seal ? seal->Seal(buffer, length) : Fail(buffer);
}

bool decrypt_password(std::string& buffer, DWORD length)
{
    if (length == 0)
        return true;
    const std::optional<CPasswordSeal>& seal = SiteSeal();
    return seal ? seal->Open(buffer, length) : Fail(buffer);
}
} // namespace zp::server
