// Salted slow password hashes (libsodium's Argon2id string form, which carries its salt and cost, so a
// hash made at one cost verifies at any). No password or hash ever goes to a log.
#pragma once

#include <string>
#include <string_view>
#include <cstdint>

namespace zp::security
{
enum class HashCost
{
    Interactive, // the production cost (about 64 MiB and a few tenths of a second)
    Minimal      // tests only: the least libsodium allows
};

// Initialises libsodium once; false when it cannot start (no entropy source).
bool InitializeCrypto();

// The hash string of the password; empty on failure (out of memory).
std::string HashPassword(std::string_view password, HashCost cost);
// True when the password matches the stored hash. An empty hash (no password set) matches nothing.
bool VerifyPassword(std::string_view password, const std::string& hash);

// A uniformly random non-zero 32-bit value from the cryptographic source.
std::int32_t RandomNonZero32();
} // namespace zp::security
