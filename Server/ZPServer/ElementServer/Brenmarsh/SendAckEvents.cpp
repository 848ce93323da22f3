// SendAckEvents: the ports' old threshold alarms acknowledged at the alarm server.
#include "Server/ServerCommon/MaintenanceConsole.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/Maintenance.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/MaintenanceDatabase.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/ServerLogin.h"
#include "Server/ZPServer/ElementServer/EventOutbox/EventOutbox.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/EventDelivery.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "Com/Apartment.h"
#include "Common/ZPDateTime.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "LATHMERELib.h"
#include "Log/Log.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"
#include "SEDGEFALLLib.h"

#include <Ice/Proxy.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zp::server
{
namespace
{
constexpr const char* kCaption = "/SendAckEvents Error";
// The acknowledgement event's text: "Cleared by: %s\r\nAlarm Type: %s" with the upgrade as the one who
// cleared it and the threshold violation as the alarm type.
constexpr const char* kClearedByFormat = "Cleared by: %s\r\nAlarm Type: %s";
constexpr const char* kClearedByUpgrade = "Zephrin version 2.2 upgrade";
constexpr const char* kThresholdViolation = "Threshold Violation";
// The system controller's setup whose log flag decides whether acknowledgements are logged.
constexpr int kAcknowledgementSetup = 4;

// The remoting run time of the switch's process, as a client in the multithreaded apartment.
class CClientRuntime
{
public:
    CClientRuntime()
    {
        static char arg0[] = "Brenmarsh";
        char* argv[] = {arg0, nullptr};
        int argc = 1;
        m_result = zp::remote::CRemoteRuntime::Initialize(
            argc, argv, zp::remote::ApartmentModel::MultiThreaded, nullptr, zp::remote::ProcessRole::Client);
        if (SUCCEEDED(m_result))
            m_com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
    ~CClientRuntime()
    {
        if (SUCCEEDED(m_com))
            CoUninitialize();
        if (SUCCEEDED(m_result))
            zp::remote::CRemoteRuntime::Uninitialize();
    }
    CClientRuntime(const CClientRuntime&) = delete;
    CClientRuntime& operator=(const CClientRuntime&) = delete;
    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result = E_FAIL;
    HRESULT m_com = E_FAIL;
};

// The service account's session for the switch's run; the login object is released at the end.
class CServiceSession
{
public:
    CServiceSession() : m_result(server_login()) {}
    ~CServiceSession() { server_logout(); }
    CServiceSession(const CServiceSession&) = delete;
    CServiceSession& operator=(const CServiceSession&) = delete;
    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result;
};

// One object of a side server's class, asked for the interface.
template <class Prx>
HRESULT make_object(REFCLSID clsid, const char* iid, std::shared_ptr<zp::remote::CRemoteObject>& object,
                    std::shared_ptr<Prx>& itf)
{
    zp::remote::RemoteQI qi{iid, nullptr, E_NOINTERFACE};
    HRESULT hr = zp::remote::CreateInstanceEx(clsid, {}, 1, &qi, &object);
    if (SUCCEEDED(hr) && (FAILED(qi.hr) || !qi.itf))
        hr = FAILED(qi.hr) ? qi.hr : E_NOINTERFACE;
    if (SUCCEEDED(hr))
        itf = Ice::uncheckedCast<Prx>(qi.itf);
    return hr;
}

// A port and the alarm id it holds from an earlier version.
struct PortAlarm
{
    int uid;
    int alarmId;
};

// The log flag of the system controller's setup that governs acknowledgements.
bool acknowledgement_log_flag(Transaction& tx)
{
    if (CAlarmSetupRoot* root = CAlarmSetupRoot::find(tx))
        if (AlarmSetupArray* setups = root->setups_of(tx, ELEMENT_YD))
            if (const auto ref = setups->Retrieve(kAcknowledgementSetup))
                if (CAlarmSetup* setup = tx.Get(*ref))
                    return setup->m_logEvent != 0;
    return false;
}

// The ports whose first alarm-id field (the single threshold alarm of earlier versions) is set.
std::vector<PortAlarm> ports_with_old_alarms(Transaction& tx)
{
    std::vector<PortAlarm> found;
    auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
    if (!elements)
        return found;
    for (const auto& [uid, ref] : elements->Entries())
    {
        CNetworkElement* port = tx.Get(ref);
        if (port && port->get_type() == ELEMENT_JBNPORT && port->m_alarmIds[0] != 0)
            found.push_back({static_cast<int>(port->get_uid()), static_cast<int>(port->m_alarmIds[0])});
    }
    return found;
}

std::string acknowledgement_text()
{
    char text[256];
    std::snprintf(text, sizeof text, kClearedByFormat, kClearedByUpgrade, kThresholdViolation);
    return text;
}
} // namespace

HRESULT send_ack_events(CMaintenanceConsole& console)
{
    const double startedAt = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    CMaintenanceDatabase db(console, kCaption);
    if (!db.Opened())
        return db.Result();

    const CClientRuntime runtime;
    if (FAILED(runtime.Result()))
    {
        console.Message(kCaption, "The site's settings could not be read");
        return runtime.Result();
    }
    const CServiceSession session;
    if (FAILED(session.Result()))
    {
        console.Message(kCaption, "The service account could not log in to the security server");
        return session.Result();
    }
    std::shared_ptr<zp::remote::CRemoteObject> logObject, alarmObject;
    std::shared_ptr<Zephrin::Lathmere::ILogEventPrx> eventLog;
    std::shared_ptr<Zephrin::Sedgefall::IAlarmManagerPrx> alarms;
    if (const HRESULT hr = make_object(CLSID_LogEvent, "ILogEvent", logObject, eventLog); FAILED(hr))
    {
        console.Message(kCaption, "The event server could not be reached");
        return hr;
    }
    if (const HRESULT hr = make_object(CLSID_AlarmManager, "IAlarmManager", alarmObject, alarms); FAILED(hr))
    {
        console.Message(kCaption, "The alarm server could not be reached");
        return hr;
    }

    // In one transaction the ports' old alarms are cleared and their acknowledgements (and log entries)
    // written to the event outbox, so that a transaction begun again writes them once; the outbox's worker
    // then sends them. A side server that does not answer leaves its rows in the outbox, which the central
    // server sends when it runs (or does already: then it holds the outbox and sends these too).
    const int token = static_cast<int>(get_server_token());
    const std::string text = acknowledgement_text();
    int queued = 0;
    const HRESULT hr = ZP_UPDATE_TRANSACTION(
        *db.Handle(), "tx1",
        [&](Transaction& tx)
        {
            queued = 0;
            const bool logFlag = acknowledgement_log_flag(tx);
            for (const PortAlarm& port : ports_with_old_alarms(tx))
            {
                if (logFlag)
                    outbox_append(tx, OutboxRow{0,
                                                OUTBOX_LOG,
                                                0,
                                                port.uid,
                                                startedAt,
                                                Zephrin::Lathmere::EVENT_TYPE_ALARM_ACKNOWLEDGED,
                                                0,
                                                0,
                                                0,
                                                0,
                                                text,
                                                {}});
                outbox_append(
                    tx,
                    OutboxRow{
                        0, OUTBOX_ACK, 0, port.uid, startedAt, 0, 1, 0, port.alarmId, 0, std::string(), {}});
                find_element(tx, port.uid)->m_alarmIds[0] = 0;
                ++queued;
            }
        });
    if (FAILED(hr))
    {
        console.Message(kCaption, "The ports' alarm ids could not be read or stored");
        return hr;
    }

    set_element_token(token);
    CEventOutboxWorker worker(get_database_name(),
                              make_side_server_delivery(
                                  [&](short slot, HRESULT& result) -> std::shared_ptr<Ice::ObjectPrx>
                                  {
                                      result = S_OK;
                                      if (slot == SLOT_LOG_EVENT)
                                          return eventLog;
                                      if (slot == SLOT_ALARM_MANAGER)
                                          return alarms;
                                      result = E_UNEXPECTED;
                                      return nullptr;
                                  }));
    // A silent server is given a bounded time; what it has not taken by then stays in the outbox.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    HRESULT sent = worker.SendNow();
    while (sent == S_FALSE && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        sent = worker.SendNow();
    }
    set_element_token(0);
    zp::log::Write(zp::log::Level::Info, "maintenance", "SendAckEvents: %d alarms acknowledged", queued);
    if (sent != S_OK)
        console.Message(kCaption, "Some acknowledgements wait in the event outbox: the central server sends "
                                  "them when it runs");
    return S_OK;
}
} // namespace zp::server
