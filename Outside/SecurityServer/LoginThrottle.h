// CLoginThrottle: slows password guessing without locking anybody out. Failed logins are counted per account
// and per peer (the caller's address). The first kFreeFailures attempts are checked at once (typing errors);
// after kFreeFailures failures in a row the next attempt on that account, and from that peer, waits
// kFirstLoginDelay, after each further failure twice as long, at most kLoginDelayCap (DelayAfter): an
// attacker can make an administrator wait that long, never keep him out. A success forgets the account's
// failures; a peer's are forgotten after kFailuresForgotten without one (so that logging in to an account of
// one's own does not clear them). At most kWaitingPerPeer attempts of one peer wait or run at once,
// kWaitingPerFailingPeer once it is past its free failures; further ones are refused at once, unchecked (a
// flood learns nothing). An attempt on an existing account with no failures in a row is not held behind its
// peer's failures: neither the peer's delay nor its lower limit applies (only kWaitingPerPeer), so that
// guesses from one address at another account never keep a right password from the same address out.
//
// The failures in a row can be kept outside (the security database): every change of an entry's failures is
// handed to the persist hook, with the key "account NAME" or "peer ADDRESS" and the wall-clock time of the
// last failure, and Restore puts such a record back after a restart, its delay running from that time.
//
// Thread-safe: one mutex guards both maps (the hook is called after it is released).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace zp::security
{
inline constexpr int kFreeFailures = 3;
inline constexpr std::chrono::milliseconds kFirstLoginDelay{250};
inline constexpr std::chrono::milliseconds kLoginDelayCap{8000};
inline constexpr std::chrono::minutes kFailuresForgotten{15};
inline constexpr int kWaitingPerPeer = 16;
inline constexpr int kWaitingPerFailingPeer = 4;

class CLoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    using Persist = std::function<void(const std::string& key, int failures,
                                       std::chrono::system_clock::time_point lastFailure)>;

    // The delay after `failures` failures in a row.
    static Clock::duration DelayAfter(int failures);

    // Every change of failures from now on goes to persist as well.
    void SetPersist(Persist persist);
    // A kept record: failures in a row, the last `age` ago (older than kFailuresForgotten: ignored).
    void Restore(const std::string& key, int failures, Clock::duration age, Clock::time_point now);

    // An attempt on the account (may be empty) from the peer (may be empty: in process) arrives at `now`:
    // false when the peer has too many attempts waiting (refuse it), else `at` is when to check it. Every
    // admitted attempt ends with Done.
    // accountExists: the account is one of the store's (only such an account's clean record counts).
    bool Admit(const std::string& account, const std::string& peer, Clock::time_point now,
               Clock::time_point& at, bool accountExists = false);
    // The attempt was checked: failed (a wrong password, an account without one, or no such account) or not.
    // *accountFailures and *peerFailures (when given) get the failures in a row, this one included.
    void Done(const std::string& account, const std::string& peer, bool failed, Clock::time_point now,
              int* accountFailures = nullptr, int* peerFailures = nullptr);

private:
    struct Entry
    {
        int m_failures = 0;
        Clock::time_point m_lastFailure{};
        Clock::time_point m_notBefore{};
        int m_waiting = 0; // peers only
    };
    Entry* Find(std::map<std::string, Entry>& map, const std::string& key, Clock::time_point now);
    void Sweep(Clock::time_point now);

    std::mutex m_mutex;
    Persist m_persist;
    std::map<std::string, Entry> m_accounts;
    std::map<std::string, Entry> m_peers;
    std::size_t m_sinceSweep = 0;
};
} // namespace zp::security
