// Salted slow password hashes (libsodium's Argon2id string form, which carries its salt and cost, so a
// hash made at one cost verifies at any). No password or hash ever goes to a log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zp::security
{
enum class HashCost
{
    Interactive, // the production cost (about 64 MiB and a few tenths of a second)
    Minimal      // tests only: the least libsodium allows; outside test builds it means Interactive
};

// True in builds made for tests (ZP_SECURITY_TEST_HASH_COST), where HashCost::Minimal takes effect.
bool TestHashCostAllowed();
// The cost that applies: Minimal only where test builds allow it.
HashCost EffectiveCost(HashCost cost);

// Initialises libsodium once; false when it cannot start (no entropy source).
bool InitializeCrypto();

// The hash string of the password; empty on failure (out of memory).
std::string HashPassword(std::string_view password, HashCost cost);
// True when the password matches the stored hash. An empty hash (no password set) matches nothing.
bool VerifyPassword(std::string_view password, const std::string& hash);
// True when the stored hash was made at a lower memory or time cost than `cost` gives (or cannot be read), so
// that it should be made again at the next successful login.
bool HashBelowCost(const std::string& hash, HashCost cost);

// How many hashes run at this moment in this process, the most that ran at once since the last reset, and
// how many ran in all (diagnostics and tests).
int HashesRunning();
int HashesRunningPeak();
void ResetHashesRunningPeak();
long long HashesRun();

// A uniformly random non-zero 32-bit value from the cryptographic source.
std::int32_t RandomNonZero32();
} // namespace zp::security
