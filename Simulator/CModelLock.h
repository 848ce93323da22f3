// The document's model lock: a mutex that knows the thread holding it, so that code whose contract says
// "the caller holds the model lock" (or "never with the model lock held") can check it. It is a standard
// lockable: std::lock_guard and std::unique_lock take it as they take a std::mutex.
#pragma once

#include "Log/Assert.h"

#include <atomic>
#include <mutex>
#include <thread>

class CModelLock
{
public:
    CModelLock() = default;
    CModelLock(const CModelLock&) = delete;
    CModelLock& operator=(const CModelLock&) = delete;

    void lock()
    {
        ZP_ASSERT(!HeldByThisThread(), "the model lock is not taken twice by one thread");
        m_mutex.lock();
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    bool try_lock()
    {
        if (!m_mutex.try_lock())
            return false;
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void unlock()
    {
        ZP_ASSERT(HeldByThisThread(), "the model lock is released by the thread that holds it");
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }

    // Only the calling thread's own answer is exact: it alone sets and clears its id.
    bool HeldByThisThread() const
    {
        return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
};
