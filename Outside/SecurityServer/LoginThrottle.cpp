// The delays of failed logins.
#include "Outside/SecurityServer/LoginThrottle.h"

#include <algorithm>
#include <compare>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace zp::security
{
// Counts the failures in a row of each account and each peer and turns them into the earliest time
// of the next check. Admit takes one of the peer's places and gives that time; Done gives the
// place back, updates the counts and hands the changes to the persist hook. An admitted attempt
// that never reached Done would keep its place taken.
CLoginThrottle::Clock::duration CLoginThrottle::DelayAfter(int failures)
{
    if (failures < kFreeFailures)
        return Clock::duration::zero();
    // 3 failures give 250 ms, 4 give 500 ms, and 8 reach the cap: 250 * 32 = 8000 ms. The limit of
    // 16 keeps the shift within int however high the count.
    const int doublings = std::min(failures - kFreeFailures, 16);
    return std::min<Clock::duration>(kFirstLoginDelay * (1 << doublings), kLoginDelayCap);
}

CLoginThrottle::Entry* CLoginThrottle::Find(std::map<std::string, Entry>& map, const std::string& key,
                                            Clock::time_point now)
{
    if (key.empty())
        return nullptr;
    Entry& e = map[key];
    if (e.m_failures > 0 && now - e.m_lastFailure > kFailuresForgotten)
    {
        // m_waiting stays as it is: attempts still under way hold their places whatever the age of
        // the failures.
        e.m_failures = 0;
        e.m_notBefore = {};
    }
    return &e;
}

void CLoginThrottle::Sweep(Clock::time_point now)
{
    m_sinceSweep = 0;
    for (auto* map : {&m_accounts, &m_peers})
        for (auto it = map->begin(); it != map->end();)
        {
            const Entry& e = it->second;
            // An entry with waiting attempts is kept, since erasing it would lose count of the
            // places they hold.
            const bool idle =
                e.m_waiting == 0 && (e.m_failures == 0 || now - e.m_lastFailure > kFailuresForgotten);
            it = idle ? map->erase(it) : std::next(it);
        }
}

void CLoginThrottle::SetPersist(Persist persist)
{
    std::lock_guard lock(m_mutex);
    m_persist = std::move(persist);
}

void CLoginThrottle::Restore(const std::string& key, int failures, Clock::duration age, Clock::time_point now)
{
    if (failures <= 0 || age > kFailuresForgotten)
        return;
    std::map<std::string, Entry>* map = nullptr;
    std::string name;
    if (key.rfind("account ", 0) == 0)
        map = &m_accounts, name = key.substr(8);
    else if (key.rfind("peer ", 0) == 0)
        map = &m_peers, name = key.substr(5);
    if (!map || name.empty())
        return;
    std::lock_guard lock(m_mutex);
    Entry& e = (*map)[name];
    e.m_failures = failures;
    // A negative age, as after the wall clock was set back, counts as zero, so that the delay
    // never starts in the future.
    e.m_lastFailure = now - std::max(age, Clock::duration::zero());
    e.m_notBefore = e.m_lastFailure + DelayAfter(failures);
}

bool CLoginThrottle::Admit(const std::string& account, const std::string& peer, Clock::time_point now,
                           Clock::time_point& at, bool accountExists)
{
    std::lock_guard lock(m_mutex);
    // Swept before the lookups below, because it may erase the entries their pointers would name.
    if (++m_sinceSweep >= 1024)
        Sweep(now);
    at = now;
    Entry* a = Find(m_accounts, account, now);
    // Find creates an entry without failures for a name not seen before, so a zero count alone
    // does not prove a real account.
    const bool clean = accountExists && a && a->m_failures == 0;
    if (Entry* p = Find(m_peers, peer, now))
    {
        const int limit = !clean && p->m_failures >= kFreeFailures ? kWaitingPerFailingPeer : kWaitingPerPeer;
        // A refused attempt takes no place, so Done must not be called for it.
        if (p->m_waiting >= limit)
            return false;
        ++p->m_waiting;
        if (!clean)
            at = std::max(at, p->m_notBefore);
    }
    if (a)
        at = std::max(at, a->m_notBefore);
    return true;
}

void CLoginThrottle::Done(const std::string& account, const std::string& peer, bool failed,
                          Clock::time_point now, int* accountFailures, int* peerFailures)
{
    Persist persist;
    std::vector<std::pair<std::string, int>> changed;
    {
        std::lock_guard lock(m_mutex);
        Entry* p = Find(m_peers, peer, now);
        Entry* a = Find(m_accounts, account, now);
        if (p && p->m_waiting > 0)
            --p->m_waiting;
        for (Entry* e : {a, p})
        {
            if (!e)
                continue;
            const int before = e->m_failures;
            if (failed)
            {
                ++e->m_failures;
                e->m_lastFailure = now;
                e->m_notBefore = std::max(e->m_notBefore, now + DelayAfter(e->m_failures));
            }
            else if (e == a)
            {
                e->m_failures = 0;
                e->m_notBefore = {};
            }
            // A success on an account without failures changes no count and so costs no write.
            if (e->m_failures != before)
                changed.emplace_back(e == a ? "account " + account : "peer " + peer, e->m_failures);
        }
        if (accountFailures)
            *accountFailures = a ? a->m_failures : 0;
        if (peerFailures)
            *peerFailures = p ? p->m_failures : 0;
        // Copied under the lock, because SetPersist may replace the hook while the copy is being
        // called.
        persist = m_persist;
    }
    // Written outside the lock: a database write must not hold up the next attempt's admission.
    if (persist)
        for (const auto& [key, failures] : changed)
            persist(key, failures, std::chrono::system_clock::now());
}
} // namespace zp::security
