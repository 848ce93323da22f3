// Internal events.
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/SeverityLevel.h"

#include "Common/ZPDateTime.h"
#include "LATHMERELib.h"
#include "Remote/Modal.h"

#include <Ice/Proxy.h>

#include <memory>
#include <mutex>

namespace zp::server
{
namespace
{
std::mutex g_recorderMutex;
InternalEventRecorder g_recorder;
} // namespace

void set_internal_event_recorder(InternalEventRecorder recorder)
{
    std::lock_guard lock(g_recorderMutex);
    g_recorder = std::move(recorder);
}

HRESULT log_internal_event(const std::string& text, int severity, LONG eventType, LONG uid)
{
    {
        std::lock_guard lock(g_recorderMutex);
        if (g_recorder)
            g_recorder(text, severity, eventType, uid);
    }
    if (get_severity_level() < severity)
        return S_FALSE;
    // Never made while a frame of this thread is open (it may hold the write lock): queued to its end,
    // committed or not, with the time of the event. The same event twice in one frame (also in an attempt
    // begun again) is logged once. Outside a frame it is made at once and its answer returned.
    const LONG token = get_severity_token();
    const double date = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    auto answer = std::make_shared<HRESULT>(S_OK);
    run_after_outermost_transaction(
        "internal_event " + std::to_string(uid) + " " + std::to_string(eventType) + " " +
            std::to_string(severity) + " " + text,
        [=] { *answer = write_internal_event(token, date, uid, text, eventType, severity); });
    return *answer;
}

HRESULT write_internal_event(LONG token, double date, LONG uid, const std::string& text, LONG eventType,
                             int severity)
{
    std::shared_ptr<Ice::ObjectPrx> itf;
    if (const HRESULT hr = get_interface(SLOT_LOG_EVENT, itf); FAILED(hr))
        return hr;
    auto log = Ice::uncheckedCast<Zephrin::Lathmere::ILogEventPrx>(itf);
    int result = 0;
    return zp::remote::Modal(
        [&] { return log->LogInternalEvent(token, date, uid, text, eventType, severity, result); });
}
} // namespace zp::server
