// Password hashes and random numbers through libsodium.
#include "Outside/SecurityServer/PasswordHash.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace zp::security
{
bool InitializeCrypto()
{
    static const bool ok = sodium_init() >= 0;
    return ok;
}

std::string HashPassword(std::string_view password, HashCost cost)
{
    if (!InitializeCrypto())
        return {};
    const unsigned long long ops =
        cost == HashCost::Interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_OPSLIMIT_MIN;
    const size_t mem = cost == HashCost::Interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_MEMLIMIT_MIN;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return std::string(out);
}

bool VerifyPassword(std::string_view password, const std::string& hash)
{
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES || !InitializeCrypto())
        return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::int32_t RandomNonZero32()
{
    (void)InitializeCrypto();
    std::uint32_t v = 0;
    while (v == 0)
        v = randombytes_random();
    std::int32_t out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}
} // namespace zp::security
