// The unknown-token budget per connection.
#include "Outside/SecurityServer/TokenGuessLimiter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <ratio>
#include <utility>

namespace zp::security
{
// Meters unknown session tokens and decides whether each is answered at once, answered late, or
// ends its connection. Unknown charges one token to a leaky level, shared by an address's
// connections, and queues excess answers on the connection's own entry. Each delayed verdict
// raises m_pending until Answered lowers it, so skipped Answered calls would push a connection
// towards the close. The public methods take m_mutex; Sweep relies on its caller holding it.
CTokenGuessLimiter::Verdict CTokenGuessLimiter::Unknown(const std::shared_ptr<const void>& connection,
                                                        Clock::time_point now, const std::string& address)
{
    std::lock_guard lock(m_mutex);
    // Sweeping comes before any reference into the maps is taken, because it erases from both.
    if (++m_sinceSweep >= 1024)
        Sweep();
    Entry& e = m_entries[connection.get()];
    // A fresh entry's empty weak_ptr counts as expired, so this also initialises new entries.
    if (e.m_connection.expired() || e.m_connection.owner_before(connection) ||
        connection.owner_before(e.m_connection))
        e = Entry{connection, 0, now, now, 0, false, false}; // a new connection at a freed address
    Verdict v;
    v.m_answerAt = now;
    if (e.m_closed)
    {
        v.m_close = true;
        return v;
    }
    // The level of the address when there is one, else of the connection.
    double* level = &e.m_level;
    Clock::time_point* updated = &e.m_updated;
    if (!address.empty())
    {
        auto [it, made] = m_addresses.try_emplace(address);
        if (made)
            it->second.m_updated = now;
        level = &it->second.m_level;
        updated = &it->second.m_updated;
    }
    // At level 20, a token 3 seconds later gives 20 - 0.05 * 20 + 1 = 20, still within budget.
    const double minutes = std::chrono::duration<double, std::ratio<60>>(now - *updated).count();
    *level = std::max(0.0, *level - std::max(0.0, minutes) * kTokenBudgetPerMinute) + 1;
    *updated = now;
    if (*level <= kTokenBudgetPerMinute)
    {
        e.m_inBurst = false;
        return v;
    }
    v.m_excess = static_cast<int>(std::ceil(*level - kTokenBudgetPerMinute));
    if (e.m_pending >= kTokenPendingLimit)
    {
        v.m_close = true;
        v.m_closeBegins = true;
        e.m_closed = true;
        return v;
    }
    const auto delay = std::min<Clock::duration>(kTokenDelayStep * v.m_excess, kTokenDelayCap);
    // Delays add up: with excesses 1 and 2 at the same instant, answers leave after 50 ms and 150
    // ms.
    e.m_releaseAt = std::max(now, e.m_releaseAt) + delay;
    ++e.m_pending;
    v.m_answerAt = e.m_releaseAt;
    v.m_delayed = true;
    v.m_burstBegins = !e.m_inBurst;
    e.m_inBurst = true;
    return v;
}

void CTokenGuessLimiter::Answered(const void* connection)
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(connection);
    // The entry may already be swept or replaced, so a late call must neither create one nor go
    // below zero.
    if (it != m_entries.end() && it->second.m_pending > 0)
        --it->second.m_pending;
}

std::size_t CTokenGuessLimiter::Tracked()
{
    std::lock_guard lock(m_mutex);
    Sweep();
    return m_entries.size();
}

void CTokenGuessLimiter::Sweep()
{
    m_sinceSweep = 0;
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->second.m_connection.expired() ? m_entries.erase(it) : std::next(it);
    // An address whose budget has refilled is forgotten.
    const auto now = Clock::now();
    // A level of 21 is dropped after 1.05 minutes without tokens.
    std::erase_if(m_addresses,
                  [&](const auto& a)
                  {
                      const double minutes =
                          std::chrono::duration<double, std::ratio<60>>(now - a.second.m_updated).count();
                      return a.second.m_level - minutes * kTokenBudgetPerMinute <= 0;
                  });
}
} // namespace zp::security
