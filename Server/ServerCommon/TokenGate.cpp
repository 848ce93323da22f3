// The per-caller budget of unknown session tokens.
#include "Server/ServerCommon/TokenGate.h"

#include "Log/Log.h"
#include "Remote/PeerIdentity.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zp::server
{
namespace
{
constexpr std::int32_t kCodeOk = 0;
constexpr std::int32_t kCodeRefused = 1;
constexpr std::int32_t kCodeNotLogged = 30;

SecurityAnswer NotLogged()
{
    return {S_OK, 0, kCodeNotLogged};
}
} // namespace

CTokenGate::CTokenGate(std::function<Clock::time_point()> now) : m_now(std::move(now)) {}

CTokenGate& CTokenGate::Process()
{
    static CTokenGate gate;
    return gate;
}

TokenCaller CTokenGate::CallerOfThread()
{
    const auto connection = zp::remote::DispatchConnectionOfThread();
    TokenCaller caller;
    caller.siteServer = zp::remote::IsSiteServerPeer(connection);
    if (!caller.siteServer)
        caller.peer = zp::remote::PeerAddressOf(connection);
    return caller;
}

bool CTokenGate::Remembered(std::map<std::int32_t, Clock::time_point>& map, std::int32_t token,
                            Clock::duration memory, Clock::time_point now)
{
    const auto it = map.find(token);
    if (it == map.end())
        return false;
    if (now - it->second <= memory)
        return true;
    map.erase(it);
    return false;
}

void CTokenGate::Remember(std::map<std::int32_t, Clock::time_point>& map, std::int32_t token,
                          Clock::duration memory, Clock::time_point now)
{
    if (map.size() >= kTokenGateEntries && !map.count(token))
    {
        std::erase_if(map, [&](const auto& e) { return now - e.second > memory; });
        // Still full: forgetting costs at most a question to the security server.
        if (map.size() >= kTokenGateEntries)
            map.clear();
    }
    map[token] = now;
}

bool CTokenGate::Exhausted(const TokenCaller& caller, Clock::time_point now, bool& burstBegins)
{
    burstBegins = false;
    if (m_budgets.size() >= kTokenGateEntries && !m_budgets.count(caller.peer))
    {
        // Addresses whose budget has refilled carry nothing worth keeping.
        const auto refill = std::chrono::minutes(1);
        std::erase_if(m_budgets, [&](const auto& e) { return now - e.second.updated > refill; });
        if (m_budgets.size() >= kTokenGateEntries)
            m_budgets.clear();
    }
    auto [it, made] = m_budgets.try_emplace(caller.peer);
    Budget& b = it->second;
    if (made)
        b.updated = now;
    const double minutes = std::chrono::duration<double, std::ratio<60>>(now - b.updated).count();
    b.level = std::max(0.0, b.level - minutes * kRelayedTokenBudgetPerMinute);
    b.updated = now;
    if (b.level < kRelayedTokenBudgetPerMinute)
    {
        // A burst ends once half the budget is back: a guesser living on the refill gives one line.
        if (b.level < kRelayedTokenBudgetPerMinute / 2.0)
            b.inBurst = false;
        return false;
    }
    burstBegins = !b.inBurst;
    b.inBurst = true;
    return true;
}

void CTokenGate::Learn(const TokenCaller& caller, std::int32_t token, Kind kind, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (kind == Kind::Session)
    {
        m_unknown.erase(token);
        Remember(m_sessions, token, kKnownSessionMemory, now);
        return;
    }
    m_sessions.erase(token);
    Remember(m_unknown, token, kUnknownTokenMemory, now);
    if (kind == Kind::Ended || caller.siteServer)
        return;
    if (auto it = m_budgets.find(caller.peer); it != m_budgets.end())
        it->second.level += 1;
}

SecurityAnswer CTokenGate::Check(const TokenCaller& caller, std::int32_t token, std::int32_t bit,
                                 const AskSecurity& ask)
{
    // The site's servers relay tokens the gate of the first server has judged: asked as they come.
    if (caller.siteServer)
        return ask(token, bit);
    {
        std::lock_guard lock(m_mutex);
        const Clock::time_point now = m_now();
        if (Remembered(m_unknown, token, kUnknownTokenMemory, now))
            return NotLogged();
        bool burstBegins = false;
        if (Exhausted(caller, now, burstBegins) && !Remembered(m_sessions, token, kKnownSessionMemory, now))
        {
            if (burstBegins)
                zp::log::Write(
                    zp::log::Level::Warning, "security",
                    "unknown session tokens from %s beyond %d a minute (a guess?): answered as not "
                    "logged in without asking the security server",
                    caller.peer.c_str(), kRelayedTokenBudgetPerMinute);
            return NotLogged();
        }
    }
    const SecurityAnswer answer = ask(token, bit);
    if (FAILED(answer.hr))
        return answer;
    const Clock::time_point now = m_now();
    if (answer.code == kCodeOk && answer.granted != 0)
        Learn(caller, token, Kind::Session, now);
    else if (answer.code == kCodeNotLogged)
        Learn(caller, token, Kind::Ended, now);
    else if (answer.code == kCodeRefused && bit == 0)
        Learn(caller, token, Kind::Unknown, now); // no session at all: bit 0 is every session's
    else if (answer.code == kCodeRefused)
    {
        // An unknown token or a session without the right: counted unless the token is a known session.
        // Once the address has spent half its budget, bit 0 tells the two apart (one question more), so
        // that a user refused a right again and again is not taken for a guesser.
        bool ask0 = false;
        {
            std::lock_guard lock(m_mutex);
            if (!Remembered(m_sessions, token, kKnownSessionMemory, now))
            {
                auto it = m_budgets.find(caller.peer);
                if (it != m_budgets.end() && it->second.level >= kRelayedTokenBudgetPerMinute / 2.0)
                    ask0 = true;
                else if (it != m_budgets.end())
                    it->second.level += 1;
            }
        }
        if (ask0)
        {
            const SecurityAnswer session = ask(token, 0);
            if (SUCCEEDED(session.hr) && session.code == kCodeOk && session.granted != 0)
                Learn(caller, token, Kind::Session, m_now());
            else if (SUCCEEDED(session.hr))
                Learn(caller, token, session.code == kCodeNotLogged ? Kind::Ended : Kind::Unknown, m_now());
        }
    }
    return answer;
}

std::size_t CTokenGate::Callers()
{
    std::lock_guard lock(m_mutex);
    return m_budgets.size();
}
} // namespace zp::server
