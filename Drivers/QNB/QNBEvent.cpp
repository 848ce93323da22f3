// QNBEvent over QNBEVTSVR.x (program 0x20000002, version 1) and the event messages of the data socket
// (QNBEventMsgStc bodies, message id 1000, which the listener does not look at).
#include "Drivers/QNB/QNBEvent.h"

#include "Drivers/Frame/DriverCalls.h"

#include "Com/Apartment.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBEVTSVR.h"
#include "Interfaces/Drivers/QNBEventStore.h"
#include "Log/Log.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>

using zp::driver::NarrowFromBstr;

namespace
{
constexpr std::size_t kEventBodyBuffer = 1024;
constexpr ULONG kOfflineEventID = 0x20002;

// The listener thread's own apartment, entered at its first message and left when the thread ends, so
// that sinks may use COM on it.
struct ListenerApartment
{
    ListenerApartment() : hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ListenerApartment()
    {
        if (SUCCEEDED(hr))
            CoUninitialize();
    }
    HRESULT hr;
};

void EnterListenerApartment()
{
    // Constructed at the thread's first call; the name is never used after that.
    [[maybe_unused]] thread_local ListenerApartment apartment;
}
} // namespace

CQNBEvent::CQNBEvent() : m_link(QNBEVTSVR)
{
    AddConnectionPoint(&m_eventPoint);
}

CQNBEvent::~CQNBEvent()
{
    // Not after a call timed out: the client is out of step, and closing it ends the connection.
    if (m_bConnected.exchange(false) && !m_link.TimedOut())
    {
        u_int status = 0;
        const clnt_stat stat = qnbevtsvr_disconnect_1(nullptr, &status, m_link.Client());
        (void)m_link.CallResult(stat, status); // the object goes either way; no reply is logged
    }
    // Stops the listener (it wakes from its waits when the sockets are shut) and joins it before the
    // connection point and its sinks go.
    m_link.Close();
}

HRESULT CQNBEvent::Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, ULONG ulUID)
{
    m_ulUID = ulUID;
    if (m_bConnected)
        return S_OK;
    m_refusedBy = {};
    bool bCalled = false;
    bool bRefused = false;
    const auto connect = [&bCalled, &bRefused, this](CLIENT* client, const char* szServer,
                                                     std::uint16_t usPort,
                                                     std::uint32_t& ulStatus) -> clnt_stat
    {
        bCalled = true;
        m_bSocketValid = true;
        zp::driver::ApplyCallTimeout(client);
        QNBEventIfaceStc iface{};
        zp::driver::ServerAddressToField(szServer, iface.szIPAddr);
        iface.usPort = usPort;
        u_int status = 0;
        const clnt_stat stat = qnbevtsvr_connect_1(&iface, &status, client);
        ulStatus = status;
        // Set before the listener can see the unit's first event: the unit may push and even close at
        // once after it answered.
        if (stat == RPC_SUCCESS && status == 0)
            m_bConnected = true;
        bRefused = stat == RPC_SUCCESS && status != 0;
        return stat;
    };
    const HRESULT hr = m_link.Connect(
        NarrowFromBstr(bstrSCIPAddr), NarrowFromBstr(bstrQNBIPAddr), kEventBodyBuffer,
        [this](const MsgHeaderStc& header, const char* body, std::size_t cbBody, CSocketSvr& socket)
        { return OnMessage(header, body, cbBody, socket); },
        [this](HRESULT hrEnd) { OnEnd(hrEnd); }, connect);
    if (hr == S_OK)
    {
        m_bConnected = true;
        return S_OK;
    }
    // Address, client and socket failures keep their codes; a unit that refused or did not answer
    // procedure 1 is "not connected". The listener started for it has already been stopped.
    if (bCalled)
    {
        m_bSocketValid = false;
        if (bRefused)
            (void)zp::driver::CheckDottedAddress(NarrowFromBstr(bstrQNBIPAddr), m_refusedBy);
        return DEVERR_NOT_CONNECTED;
    }
    return hr;
}

HRESULT CQNBEvent::LetRefusingUnitGo()
{
    // The unit keeps one channel and refuses a second Connect until it is told to let the first go: after
    // a crash of the host that held it, no object of the new host is connected to say so.
    zp::driver::DeviceAddress unit = m_refusedBy;
    m_refusedBy = {};
    struct ClientDeleter
    {
        void operator()(CLIENT* client) const { clnt_destroy(client); }
    };
    std::unique_ptr<CLIENT, ClientDeleter> client(zp::device::CreateDeviceClient(unit.sz, QNBEVTSVR, 1));
    if (!client)
        return DEVERR_COMM_FAILURE;
    zp::driver::ApplyCallTimeout(client.get());
    u_int status = 0;
    if (qnbevtsvr_disconnect_1(nullptr, &status, client.get()) != RPC_SUCCESS)
        return DEVERR_COMM_FAILURE;
    return zp::device::DeviceStatusToHResult(status);
}

HRESULT CQNBEvent::Disconnect()
{
    // Cleared before the unit is told: a unit may close the event socket before it answers, and the
    // listener must not take that for a dropped connection and fire an offline event.
    if (!m_bConnected.exchange(false))
        return m_refusedBy.sz[0] ? LetRefusingUnitGo() : DEVERR_NOT_CONNECTED;
    HRESULT hr = DEVERR_COMM_FAILURE; // after a time-out nothing is sent (CDriverConnection)
    if (!m_link.TimedOut())
    {
        u_int status = 0;
        const clnt_stat stat = qnbevtsvr_disconnect_1(nullptr, &status, m_link.Client());
        hr = m_link.CallResult(stat, status);
    }
    m_link.Close();
    return hr;
}

HRESULT CQNBEvent::PutEventQueueNotifyMark(ULONG ulNotifyMark)
{
    if (!m_bConnected)
        return DEVERR_NOT_CONNECTED;
    u_int mark = ulNotifyMark;
    u_int status = 0;
    const clnt_stat stat = qnbevtsvr_puteventqueuenotifymark_1(&mark, &status, m_link.Client());
    return m_link.CallResult(stat, status);
}

HRESULT CQNBEvent::EnableEventTransfer()
{
    if (!m_bConnected)
        return DEVERR_NOT_CONNECTED;
    u_int status = 0;
    const clnt_stat stat = qnbevtsvr_enableeventtransfer_1(nullptr, &status, m_link.Client());
    return m_link.CallResult(stat, status);
}

HRESULT CQNBEvent::DisableEventTransfer()
{
    if (!m_bConnected)
        return DEVERR_NOT_CONNECTED;
    u_int status = 0;
    const clnt_stat stat = qnbevtsvr_disableeventtransfer_1(nullptr, &status, m_link.Client());
    return m_link.CallResult(stat, status);
}

HRESULT CQNBEvent::IsSocketValid()
{
    return m_bSocketValid ? S_OK : DEVERR_NOT_CONNECTED;
}

HRESULT CQNBEvent::SetConnected(LONG bVal)
{
    m_bSocketValid = bVal != 0;
    return S_OK;
}

HRESULT CQNBEvent::EventNotify(QNBEventStc /*Event*/)
{
    return S_OK;
}

bool CQNBEvent::OnMessage(const MsgHeaderStc& header, const char* body, std::size_t cbBody,
                          CSocketSvr& socket)
{
    EnterListenerApartment();
    QNBEventMsgStc message{};
    if (!zp::device::DecodeBody(ZP_XDRPROC(xdr_QNBEventMsgStc), body, cbBody, &message))
    {
        // A body cut short is not an event: nothing is fired. Its sequence number, when the body holds
        // one, is still acknowledged, so that the unit does not drop the link over one bad message; a
        // failed acknowledgement does not end the listener either.
        (void)zp::driver::AckUndecodable(header, body, cbBody, socket);
        return true;
    }
    QNBEventStc event{};
    event.ulEventID = message.ulEventID;
    event.ulSrcUID = message.ulSrcUID;
    event.nPriority = static_cast<LONG>(static_cast<std::uint16_t>(message.nPriority));
    event.Time = static_cast<LONG>(message.Time);
    event.uPayloadLen = std::min<USHORT>(message.uPayloadLen, 5);
    for (USHORT i = 0; i < event.uPayloadLen; ++i)
        event.ulPayload[i] = message.ulPayload[i];
    // Acknowledged only once the sinks that store events have stored it: an event the host has not kept
    // stays the unit's, which sends it again on the next connection. So the connection ends here.
    if (!Fire(event, message.ulSeqNum, true))
    {
        zp::log::Write(
            zp::log::Level::Warning, "driver",
            "event 0x%X (sequence %u) of UID %u not stored: not acknowledged, event connection ended",
            static_cast<unsigned>(event.ulEventID), static_cast<unsigned>(message.ulSeqNum),
            static_cast<unsigned>(m_ulUID.load()));
        return false;
    }
    (void)socket.SendAck(header, message.ulSeqNum); // a failed send is logged, and not the sinks' business
    return true;
}

void CQNBEvent::OnEnd(HRESULT /*hrEnd*/)
{
    EnterListenerApartment();
    // The unit dropped the connection (Disconnect clears the connected flag first and fires nothing).
    const bool bDropped = m_bConnected.load();
    m_bSocketValid = false;
    if (!bDropped)
        return;
    QNBEventStc offline{};
    offline.ulEventID = kOfflineEventID;
    offline.ulSrcUID = m_ulUID;
    offline.nPriority = 0;
    offline.Time = static_cast<LONG>(std::time(nullptr));
    offline.uPayloadLen = 1;
    (void)Fire(offline, 0, false);
}

bool CQNBEvent::Fire(const QNBEventStc& event, ULONG ulSeqNum, bool bNumbered)
{
    if (!m_bConnected)
        return false;
    // Every sink gets the event; a storing sink's refusal only withholds the acknowledgement. A plain sink's
    // answer concerns neither the unit nor the other sinks.
    bool bStored = true;
    (void)m_eventPoint.Fire<IQNBEventCP>(
        [&](IQNBEventCP* sink)
        {
            IQNBEventStoreCP* store = nullptr;
            if (SUCCEEDED(sink->QueryInterface(IID_IQNBEventStoreCP, reinterpret_cast<void**>(&store))) &&
                store)
            {
                const HRESULT hr = store->StoreEvent(event, ulSeqNum, bNumbered ? 1 : 0);
                store->Release();
                if (FAILED(hr))
                    bStored = false;
                return hr;
            }
            return sink->EventNotify(event);
        });
    return bStored;
}
