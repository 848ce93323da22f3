// Password hashes and random numbers through libsodium.
#include "Outside/SecurityServer/PasswordHash.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zp::security
{
namespace
{
// Wraps libsodium's password hashing and random source and counts the hashes that run.
// HashPassword and VerifyPassword initialise the library, then hold a CRunning object during the
// slow call, so that the running count drops again on every return path. Limits gives the costs to
// both HashPassword and HashBelowCost, so that a hash is made and judged by the same numbers.
std::atomic<int> g_running{0};
std::atomic<int> g_peak{0};
std::atomic<long long> g_total{0};

// Counts a hash while it runs (each holds its cost's memory).
class CRunning
{
public:
    CRunning()
    {
        g_total.fetch_add(1);
        const int now = g_running.fetch_add(1) + 1;
        int peak = g_peak.load();
        // A failed exchange reloads peak, so the loop ends once this count is stored or another
        // thread has stored one at least as high.
        while (now > peak && !g_peak.compare_exchange_weak(peak, now))
        {
        }
    }
    ~CRunning() { g_running.fetch_sub(1); }
    CRunning(const CRunning&) = delete;
    CRunning& operator=(const CRunning&) = delete;
};

void Limits(HashCost cost, unsigned long long& ops, size_t& mem)
{
    const bool interactive = EffectiveCost(cost) == HashCost::Interactive;
    ops = interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_OPSLIMIT_MIN;
    mem = interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_MEMLIMIT_MIN;
}
} // namespace

bool TestHashCostAllowed()
{
#ifdef ZP_SECURITY_TEST_HASH_COST
    return true;
#else
    return false;
#endif
}

HashCost EffectiveCost(HashCost cost)
{
    return cost == HashCost::Minimal && TestHashCostAllowed() ? HashCost::Minimal : HashCost::Interactive;
}

int HashesRunning()
{
    return g_running.load();
}

int HashesRunningPeak()
{
    return g_peak.load();
}

void ResetHashesRunningPeak()
{
    // Starts from the hashes running now, not from zero, as they count towards the new peak too.
    g_peak.store(g_running.load());
}

long long HashesRun()
{
    return g_total.load();
}

bool InitializeCrypto()
{
    // sodium_init gives 1 when already initialised and a negative value on failure. The static
    // runs it once even with several threads calling, and keeps a failure too.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

std::string HashPassword(std::string_view password, HashCost cost)
{
    if (!InitializeCrypto())
        return {};
    unsigned long long ops = 0;
    size_t mem = 0;
    Limits(cost, ops, mem);
    CRunning running;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return std::string(out);
}

bool VerifyPassword(std::string_view password, const std::string& hash)
{
    // crypto_pwhash_STRBYTES includes the terminating zero, so a valid hash string is shorter.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES || !InitializeCrypto())
        return false;
    CRunning running;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool HashBelowCost(const std::string& hash, HashCost cost)
{
    unsigned long long ops = 0;
    size_t mem = 0;
    Limits(cost, ops, mem);
    // "$argon2id$v=19$m=65536,t=2,p=1$salt$hash": m in KiB, t the passes.
    unsigned long long m = 0, t = 0;
    const auto at = hash.find("$m=");
    if (at == std::string::npos || std::sscanf(hash.c_str() + at, "$m=%llu,t=%llu", &m, &t) != 2)
        return true;
    // m=65536 gives 65536 * 1024 = 67108864 bytes, the interactive limit, so with t=2 the hash is
    // not below that cost; with t=1 it is.
    return m * 1024 < mem || t < ops;
}

std::int32_t RandomNonZero32()
{
    // Its failure needs no answer here: libsodium's random source then aborts the process rather than give
    // a value that is not random.
    (void)InitializeCrypto();
    std::uint32_t v = 0;
    // Drawing again on zero keeps the other values equally likely.
    while (v == 0)
        v = randombytes_random();
    std::int32_t out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}
} // namespace zp::security
