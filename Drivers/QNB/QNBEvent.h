// CQNBEvent (class QNBEvent): receives the events a control unit pushes. Connect opens a listening data
// socket on the server's address, tells the unit through QNBEVTSVR where to connect and starts the
// listener thread; the listener fires each event to every advised sink, on the listener thread, and then
// acknowledges it, unless a sink that stores events (IQNBEventStoreCP) did not store it: then the event
// stays unacknowledged and the connection ends, so that the unit keeps it.
//
// States:
//   idle ------------ Connect (procedure 1 answered 0) ------------> listening-and-connected
//   listening-and-connected -- the unit drops the data connection --> broken (offline event 0x20002 fired,
//                                 IsSocketValid fails; procedures 2 to 5 still reach the unit)
//   listening-and-connected, broken -- Disconnect --> idle (no offline event)
// A failed Connect stops the listener it started at once and leaves the object idle. After a Connect that
// the unit refused (it still holds the channel of an earlier host, one that crashed), Disconnect tells the
// unit to let that channel go, so that the next Connect succeeds.
//
// Threads: the methods run on the creating apartment's thread; the listener thread reads the connected
// flag, the socket-valid flag and the UID, all atomics. The listener never makes RPC calls.
#pragma once

#include "Drivers/Frame/CDataSocketConnection.h"
#include "Interfaces/Drivers/QNBLib.h"

#include "Com/ConnectionPoint.h"
#include "Com/ConnectionPointContainer.h"
#include "Com/UnknownImpl.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class CQNBEvent final
    : public zp::com::CUnknownImpl<CQNBEvent, IQNBEvent, IQNBEventCP, zp::com::CConnectionPointContainer>
{
public:
    CQNBEvent();
    ~CQNBEvent() override;

    // IQNBEvent
    HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, ULONG ulUID) override;
    HRESULT Disconnect() override;
    HRESULT PutEventQueueNotifyMark(ULONG ulNotifyMark) override;
    HRESULT EnableEventTransfer() override;
    HRESULT DisableEventTransfer() override;
    HRESULT IsSocketValid() override;
    HRESULT SetConnected(LONG bVal) override;

    // IQNBEventCP: the object's own sink does nothing.
    HRESULT EventNotify(QNBEventStc Event) override;

private:
    // Listener thread: one received message; false would end the loop (never: a bad body is only dropped).
    bool OnMessage(const MsgHeaderStc& header, const char* body, std::size_t cbBody, CSocketSvr& socket);
    // Listener thread, once at its end.
    void OnEnd(HRESULT hrEnd);
    // False when the object is not connected or a storing sink refused the event.
    bool Fire(const QNBEventStc& event, ULONG ulSeqNum, bool bNumbered);
    // Disconnect after a refused Connect: the unit's disconnect procedure on a client of its own.
    HRESULT LetRefusingUnitGo();

    zp::com::CConnectionPoint m_eventPoint{GetUnknown(), IID_IQNBEventCP};
    zp::driver::CDataSocketConnection m_link; // after m_eventPoint: its listener is stopped first
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bSocketValid{false};
    std::atomic<std::uint32_t> m_ulUID{0};
    zp::driver::DeviceAddress m_refusedBy; // the unit whose last Connect refused, empty when none
};
