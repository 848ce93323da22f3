// Named events of the central server's process: manual-reset events found by name, as the connection
// keepers and the code that wakes them share them. The keeper of a unit creates its events; everybody else
// opens an event by name and sets it, and an event that nobody holds any more cannot be opened (setting it
// then does nothing). A thread waits for any of several events through the server clock, so that a test
// clock moves the time-out.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace zp::server
{
class CClockEvent;

class CNamedEvent
{
public:
    explicit CNamedEvent(std::string name) : m_name(std::move(name)) {}
    CNamedEvent(const CNamedEvent&) = delete;
    CNamedEvent& operator=(const CNamedEvent&) = delete;

    const std::string& name() const { return m_name; }
    // Stays set until Reset; wakes every wait_for_any that includes the event.
    void Set();
    void Reset();
    bool IsSet() const;

private:
    friend int wait_for_any(std::span<const std::shared_ptr<CNamedEvent>> events,
                            std::chrono::milliseconds timeout);
    void add_waker(CClockEvent* wake);
    void remove_waker(CClockEvent* wake);

    const std::string m_name;
    mutable std::mutex m_mutex;
    bool m_bSet = false;
    std::vector<CClockEvent*> m_wakers;
};

using NamedEventPtr = std::shared_ptr<CNamedEvent>;

// The event of that name, made (not set) when nobody holds one.
NamedEventPtr create_named_event(const std::string& name);
// The event of that name while somebody holds it, else null.
NamedEventPtr open_named_event(const std::string& name);
// Opens the event and sets it: false when there is none.
bool set_named_event(const std::string& name);

inline constexpr int kWaitTimedOut = -1;
// Waits on the server clock until one of the events is set or the time-out has passed: the index of the
// first event that is set (also when it was set before the call), or kWaitTimedOut.
int wait_for_any(std::span<const NamedEventPtr> events, std::chrono::milliseconds timeout);
} // namespace zp::server
