// The bounded first-in first-out queue of a card data object (live data sets, analyzer traces,
// demodulator results): the receive thread appends, dropping the oldest entry when the queue is full;
// the reads take the oldest entry, or the newest and everything before it.
//
// Threads: Push runs on the receive thread, the others on the object's apartment thread. Every member
// is guarded by m_lock, which is held only for the queue operation itself (no wait for data, no I/O), so
// neither side ever waits long for it.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace zp::driver
{
template <class T> class CResultQueue
{
public:
    // The most entries kept; at least 1. Called while no receive thread runs.
    void SetCapacity(std::size_t cMax)
    {
        std::lock_guard guard(m_lock);
        m_cMax = cMax ? cMax : 1;
        while (m_items.size() > m_cMax)
            m_items.pop_front();
    }

    // Appends item; a full queue silently loses its oldest entry first.
    void Push(T&& item)
    {
        std::lock_guard guard(m_lock);
        if (m_items.size() >= m_cMax)
            m_items.pop_front();
        m_items.push_back(std::move(item));
    }

    // Returns the number of entries before anything is taken. When there is one, out receives the
    // oldest (bNewest false) or the newest, every older entry being dropped and the queue left empty.
    std::size_t Take(bool bNewest, T& out)
    {
        std::lock_guard guard(m_lock);
        const std::size_t count = m_items.size();
        if (count == 0)
            return 0;
        if (bNewest)
        {
            out = std::move(m_items.back());
            m_items.clear();
        }
        else
        {
            out = std::move(m_items.front());
            m_items.pop_front();
        }
        return count;
    }

    void Clear()
    {
        std::lock_guard guard(m_lock);
        m_items.clear();
    }

    std::size_t Size() const
    {
        std::lock_guard guard(m_lock);
        return m_items.size();
    }

private:
    mutable std::mutex m_lock;
    std::deque<T> m_items;
    std::size_t m_cMax = 1;
};
} // namespace zp::driver
