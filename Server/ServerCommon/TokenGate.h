// CTokenGate: what a server asks the security server about the session tokens its callers send. The security
// server answers every site server at once (they relay the tokens of all users, so a penalty for one
// client's guesses would stall everybody's checks); the budget for unknown tokens is therefore kept here,
// per client address (across its connections: a new connection starts no new budget), before anything is
// asked:
//
// - a token the security server called unknown or ended within the last kUnknownTokenMemory is answered at
//   once with code 30 (not logged in), without asking again;
// - a client address may send kRelayedTokenBudgetPerMinute unknown tokens a minute (refilled
//   continuously); past that, its tokens that are not known sessions are answered code 30 at once, with
//   one warning line per burst, and nothing waits: neither the apartment nor the security server;
// - calls of the site's own servers (and of the process itself) pass as they come: the first server's gate
//   has judged the client that sent the token.
//
// An answer of code 1 (refused) does not tell an unknown token from a session that lacks the right: for a
// bit other than 0 it counts against the budget unless the token is a known session; once the address has
// spent half its budget, bit 0 (which every session holds) is asked as well, so that a user refused a
// right again and again is known as a session and not counted. Only an answer for bit 0 or code 30 puts a
// token in the memory of unknown ones. Tokens are
// known as sessions for kKnownSessionMemory after the last check that granted anything; a known session is
// asked about every right as before, so a change of rights or an ended session counts at
// once. Thread-safe; the mutex is never held while the security server is asked (an apartment serves other
// calls, and so other checks, while it waits).
#pragma once

#include "Com/HResult.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zp::server
{
inline constexpr int kRelayedTokenBudgetPerMinute = 20;
inline constexpr std::chrono::seconds kUnknownTokenMemory{10};
inline constexpr std::chrono::minutes kKnownSessionMemory{10};
inline constexpr std::size_t kTokenGateEntries = 4096;

// What CheckPermission gave: the call's HRESULT, granted, the return code.
struct SecurityAnswer
{
    HRESULT hr = E_FAIL;
    std::int32_t granted = 0;
    std::int32_t code = -1;
};
using AskSecurity = std::function<SecurityAnswer(std::int32_t token, std::int32_t bit)>;

// Who sent the token: one of the site's servers (or the process itself), else a client and its address.
struct TokenCaller
{
    bool siteServer = true;
    std::string peer;
};

class CTokenGate
{
public:
    using Clock = std::chrono::steady_clock;

    explicit CTokenGate(std::function<Clock::time_point()> now = &Clock::now);

    // The process's gate.
    static CTokenGate& Process();
    // The caller of the call the thread dispatches (Remote/PeerIdentity.h).
    static TokenCaller CallerOfThread();

    // CheckPermission(token, bit) for the caller through ask, or the gate's own answer (S_OK, 0, 30).
    SecurityAnswer Check(const TokenCaller& caller, std::int32_t token, std::int32_t bit,
                         const AskSecurity& ask);
    SecurityAnswer Check(std::int32_t token, std::int32_t bit, const AskSecurity& ask)
    {
        return Check(CallerOfThread(), token, bit, ask);
    }

    // How many client addresses are followed (tests).
    std::size_t Callers();

private:
    struct Budget
    {
        double level = 0;
        Clock::time_point updated{};
        bool inBurst = false;
    };
    enum class Kind
    {
        Unknown, // counted against the caller's budget
        Ended,   // a session that was: not counted
        Session,
    };
    bool Remembered(std::map<std::int32_t, Clock::time_point>& map, std::int32_t token,
                    Clock::duration memory, Clock::time_point now);
    void Remember(std::map<std::int32_t, Clock::time_point>& map, std::int32_t token, Clock::duration memory,
                  Clock::time_point now);
    // Brings the caller's budget up to date; true when it has none left.
    bool Exhausted(const TokenCaller& caller, Clock::time_point now, bool& burstBegins);
    void Learn(const TokenCaller& caller, std::int32_t token, Kind kind, Clock::time_point now);

    std::function<Clock::time_point()> m_now;
    std::mutex m_mutex;
    std::map<std::int32_t, Clock::time_point> m_unknown;  // token -> when it was last called unknown or ended
    std::map<std::int32_t, Clock::time_point> m_sessions; // token -> when a check last granted something
    std::map<std::string, Budget> m_budgets;
};
} // namespace zp::server
