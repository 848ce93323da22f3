// The element manager's start-up work (private to the element manager): the boot source and its sink, the
// start and stop notices, the start entry, the daily pruning thread and the event senders.
#pragma once

#include "Server/ZPServer/ElementServer/ServerUtilities/ServerClock.h"

#include "Outside/BootNotification/BootNotificationLib.h"

#include "Com/ComPtr.h"
#include "Com/Types.h"

#include <functional>
#include <memory>
#include <thread>

namespace zp::server
{
class ElementManager;
struct SenderState;

class CElementManagerStart
{
public:
    CElementManagerStart();
    ~CElementManagerStart();
    CElementManagerStart(const CElementManagerStart&) = delete;
    CElementManagerStart& operator=(const CElementManagerStart&) = delete;

    // The start-up's steps after the collections: S_OK, or the failure to make the sink or the boot source
    // (nothing started then).
    HRESULT begin(ElementManager& manager, LONG token);
    // The shutdown's first steps: the pruning thread ended, the senders stopped and joined, the stop notice
    // to every element, the boot source stopped and released.
    void end(ElementManager& manager, const std::function<void()>& stopPending);

    void start_forward_event_thread(LONG uid, ULONG eventId);

private:
    void notify_elements(ElementManager& manager, LONG code, const std::function<void()>& afterEach);
    void log_start_entry(LONG token);

    std::shared_ptr<SenderState> m_senders;
    zp::com::ComPtr<IBootMessageSource> m_source;
    zp::com::ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    CClockEvent m_pruneStop;
    std::thread m_pruneThread;
};
} // namespace zp::server
