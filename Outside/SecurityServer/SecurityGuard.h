// CSecurityGuard: what the security server's objects share beside the store: the unknown-token budget per
// connection, the delays of failed logins, the bounded hashing and the security log lines. Every answer that
// may wait goes out from the guard's own threads (the delay queue or the hash pool), so that no thread of
// the server's pool ever sleeps and valid calls are never slowed.
//
// Log lines (area "security") name the user, the peer's address and the outcome, never a password or token:
// logins (info when accepted, warning when refused), login floods refused unchecked (warning, at most one a
// second), administrative changes, resets and kick-offs (info when done, warning when refused), each burst
// of unknown tokens from one connection and its close at the hard limit (warning), and hashes made again at
// the server's cost (info, from the store).
//
// Create one per server and keep it until the server has stopped (its threads end with it; answers still
// waiting then are dropped). Thread-safe.
#pragma once

#include "Outside/SecurityServer/DelayQueue.h"
#include "Outside/SecurityServer/HashPool.h"
#include "Outside/SecurityServer/LoginThrottle.h"
#include "Outside/SecurityServer/TokenGuessLimiter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Ice
{
struct Current;
}

namespace zp::security
{
class CSecurityStore;

class CSecurityGuard
{
public:
    // store may be null (no database): the objects then answer CALL_NO_DATABASE_EXISTS.
    explicit CSecurityGuard(std::shared_ptr<CSecurityStore> store);
    ~CSecurityGuard();
    CSecurityGuard(const CSecurityGuard&) = delete;
    CSecurityGuard& operator=(const CSecurityGuard&) = delete;

    CSecurityStore* Store() const { return m_store.get(); }

    // Sends the answer of a call that carried a token and was answered `code`: at once, unless the token is
    // unknown and the calling connection is past its budget (then later, or never when the connection is
    // closed for it).
    void AnswerTokenCall(const Ice::Current& current, std::int32_t token, std::int32_t code,
                         std::function<void()> answer);

    // A login, checked after the delay its account's and its peer's failures earned, on the hash pool.
    // clientVersion null: the old interface. done gets the code and the token.
    void Login(const Ice::Current& current, const std::string& user, const std::string& password,
               const std::string* clientVersion,
               std::function<void(std::int32_t code, std::int32_t token)> done);
    // Work that hashes (a password change) runs on the hash pool.
    void Hash(std::function<void()> work);

    // A log line for an administrative call from peer made by actor (the session's user; no line when empty:
    // an unknown or ended token, counted elsewhere): "what" done, or refused with the code's name.
    void Audit(const std::string& peer, const std::string& actor, const std::string& what, std::int32_t code);

    // The caller's address ("127.0.0.1"), or "in process" for a call without a connection.
    static std::string PeerAddress(const Ice::Current& current);

private:
    std::shared_ptr<CSecurityStore> m_store;
    CTokenGuessLimiter m_limiter;
    CLoginThrottle m_throttle;
    std::atomic<std::int64_t> m_lastFloodLine{0}; // steady-clock seconds of the last login-flood line
    // Last: their threads end first, before what their work uses.
    CHashPool m_hashes;
    CDelayQueue m_delays;
};
} // namespace zp::security
