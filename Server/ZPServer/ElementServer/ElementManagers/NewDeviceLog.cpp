// The add methods' event-log entries.
#include "Server/ZPServer/ElementServer/ElementManagers/NewDeviceLog.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"

#include "Common/ZPDateTime.h"
#include "Remote/Modal.h"

#include "LATHMERELib.h"

#include <Ice/Proxy.h>

namespace zp::server
{
// Writes one entry through the proxy held in the interface cache's event-log slot. The proxy is
// taken with uncheckedCast, which asks the remote side nothing. Both `result` and the outcome of
// the call are dropped, so a failing log call is not reported to the caller.
void log_new_device_event(LONG sourceUid, const std::string& text)
{
    std::shared_ptr<Ice::ObjectPrx> itf;
    if (FAILED(get_interface(SLOT_LOG_EVENT, itf)) || !itf)
        return;
    const auto log = Ice::uncheckedCast<Zephrin::Lathmere::ILogEventPrx>(itf);
    const int token = get_element_token();
    const DATE now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    int result = 0;
    (void)zp::remote::Modal(
        [&] {
            return log->LogEvent(token, now, sourceUid, text, Zephrin::Lathmere::EVENT_TYPE_NEW_DEVICE,
                                 result);
        });
}
} // namespace zp::server
