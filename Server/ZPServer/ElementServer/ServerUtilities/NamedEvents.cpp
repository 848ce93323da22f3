// The process's named events.
#include "Server/ZPServer/ElementServer/ServerUtilities/NamedEvents.h"

#include "Server/ZPServer/ElementServer/ServerUtilities/ServerClock.h"

#include <algorithm>
#include <map>

namespace zp::server
{
namespace
{
// Finds events by name through weak pointers, so the registry itself keeps none alive. A waiting
// thread registers one wake object with all its events, and setting any of them sets that object
// and ends the clock wait. The waiter then looks at the events themselves to learn which one is
// set.
std::mutex g_registryMutex;

std::map<std::string, std::weak_ptr<CNamedEvent>>& registry()
{
    static std::map<std::string, std::weak_ptr<CNamedEvent>> events;
    return events;
}
} // namespace

void CNamedEvent::Set()
{
    std::lock_guard lock(m_mutex);
    m_bSet = true;
    // The wakers live on the waiting threads' stacks; holding m_mutex keeps remove_waker from
    // returning while one is in use here.
    for (CClockEvent* wake : m_wakers)
        wake->Set();
}

void CNamedEvent::Reset()
{
    std::lock_guard lock(m_mutex);
    m_bSet = false;
}

bool CNamedEvent::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_bSet;
}

void CNamedEvent::add_waker(CClockEvent* wake)
{
    std::lock_guard lock(m_mutex);
    m_wakers.push_back(wake);
}

void CNamedEvent::remove_waker(CClockEvent* wake)
{
    std::lock_guard lock(m_mutex);
    // Erases one registration only, so an event listed twice in a wait is added twice and removed
    // twice.
    m_wakers.erase(std::find(m_wakers.begin(), m_wakers.end(), wake));
}

NamedEventPtr create_named_event(const std::string& name)
{
    std::lock_guard lock(g_registryMutex);
    auto& entry = registry()[name];
    if (auto event = entry.lock())
        return event;
    auto event = std::make_shared<CNamedEvent>(name);
    entry = event;
    // Entries of events nobody holds any more go as new ones are made.
    std::erase_if(registry(), [](const auto& e) { return e.second.expired(); });
    return event;
}

NamedEventPtr open_named_event(const std::string& name)
{
    std::lock_guard lock(g_registryMutex);
    const auto it = registry().find(name);
    // An entry can outlast its event until the next creation; lock() then gives null, as for an
    // unknown name.
    return it == registry().end() ? nullptr : it->second.lock();
}

bool set_named_event(const std::string& name)
{
    const NamedEventPtr event = open_named_event(name);
    if (!event)
        return false;
    event->Set();
    return true;
}

int wait_for_any(std::span<const NamedEventPtr> events, std::chrono::milliseconds timeout)
{
    IServerClock& clock = server_clock();
    CClockEvent wake;
    for (const auto& event : events)
        event->add_waker(&wake);
    const auto deadline = clock.Monotonic() + timeout;
    int result = kWaitTimedOut;
    for (;;)
    {
        // An event set between this check and the wait has set `wake` too, so the wait ends at once.
        for (std::size_t i = 0; i < events.size() && result == kWaitTimedOut; ++i)
            if (events[i]->IsSet())
                result = static_cast<int>(i);
        if (result != kWaitTimedOut)
            break;
        // With 58999 of 59000 ms gone, 1 ms is waited; rounding up keeps a fraction of a
        // millisecond from becoming a zero wait.
        const auto now = clock.Monotonic();
        if (now >= deadline)
            break;
        (void)clock.Wait(wake, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        // Reset before the events are checked again, so a Set arriving in between is still seen by
        // that check.
        wake.Reset();
    }
    for (const auto& event : events)
        event->remove_waker(&wake);
    return result;
}
} // namespace zp::server
