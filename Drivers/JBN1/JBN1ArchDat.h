// CJBN1ArchDat (class JBN1ArchDat): the archive a card keeps of one port, over JBN1ARCHIVESVR and a data
// socket. A request procedure answers a handle at once; the card then pushes the trace, which the receive
// thread acknowledges and keeps in the slot of its kind until the read with that handle takes it. The
// reads never wait for data.
//
// Each of the three slots (summary, time, multiple; the multiple, day-time-window and frequency-time kinds
// share the last) has a state (SlotState):
//   Idle --- request answered 0 ---> Requested --- trace pushed ---> Arrived --- matching read ---> Idle
//   a trace pushed unasked moves Idle to Arrived as well; AbortMultTrace answered 0 sets the multiple slot
//   to Idle; a read with a handle that is not the last message's is refused and leaves it Arrived.
// Connect clears the three states.
//
// Threads: the methods run on the creating apartment's thread, the receive thread writes the slots. A
// slot's messages change only under its lock; its state is an atomic, because the request methods
// read and set it without the lock while the receive thread may set it to Arrived.
#pragma once

#include "Drivers/Frame/CDataSocketConnection.h"
#include "Drivers/Frame/DriverCalls.h"
#include "Interfaces/Drivers/JBN1Lib.h"

#include "Interfaces/Device/JBN1Records.h"

#include "Com/ConnectionPointContainer.h"
#include "Com/UnknownImpl.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class CJBN1ArchDat final
    : public zp::com::CUnknownImpl<CJBN1ArchDat, IJBN1ArchDat, zp::com::CConnectionPointContainer>
{
public:
    static constexpr std::size_t kBodyBuffer = 8191;
    static constexpr SHORT kMaxStatID = 7;
    // Message ids of the pushed traces.
    static constexpr std::uint32_t kSumTraceId = 1, kTimeTraceId = 2, kMultTraceId = 3, kMultDTWTraceId = 4,
                                   kMultFreqTimeTraceId = 5;

    CJBN1ArchDat();
    ~CJBN1ArchDat() override;

    // IJBN1ArchDat
    HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT uJBNID, USHORT uPortID) override;
    HRESULT Disconnect() override;
    HRESULT SetFreqRange(double dMinFreq, double dMaxFreq) override;
    HRESULT FindDirInfoFirst(LONG Time, JBN1ArchDirInfoStc* pDirInfo) override;
    HRESULT FindDirInfoNext(JBN1ArchDirInfoStc* pDirInfo) override;
    HRESULT ReqSumTrace(LONG StartTime, LONG StopTime, SHORT nStatID, SHORT* pnHandle) override;
    HRESULT ReadSumTrace(SHORT nHandle, JBN1ArchSumTraceStc* pTrace) override;
    HRESULT ReqTimeTrace(LONG StartTime, LONG StopTime, ULONG ulIntervalTime, SHORT nStatID, double dwFreq,
                         SHORT* pnHandle) override;
    HRESULT ReadTimeTrace(SHORT nHandle, JBN1ArchTimeTraceStc* pTrace) override;
    HRESULT ReqMultTrace(LONG StartTime, LONG StopTime, ULONG ulIntervalTime, SHORT nStatID,
                         SHORT* pnHandle) override;
    HRESULT ReqMultTraceNext(SHORT* pnHandle) override;
    HRESULT ReadMultTrace(SHORT nHandle, JBN1ArchMultTraceStc* pTrace) override;
    HRESULT Purge() override;
    HRESULT AbortMultTrace() override;
    HRESULT ReqMultDayTimeWindowTrace(LONG StartTime, LONG StopTime, ULONG ulWindowOpen, ULONG ulWindowClose,
                                      SHORT nStatID, SHORT* pnHandle) override;
    HRESULT ReqMultFreqTimeTrace(LONG StartTime, LONG StopTime, ULONG ulInterval, SHORT nStatID,
                                 double dStartFreq, double dStopFreq, SHORT* pnHandle) override;
    HRESULT ReadMultDayTimeWindow(SHORT nHandle, JBN1ArchMultDTWTraceStc* pTrace) override;
    HRESULT ReadMultFreqTimeTrace(SHORT nHandle, JBN1ArchMultFreqTimeTraceStc* pTrace) override;

private:
    // The slot states drawn above; never from the wire.
    enum class SlotState : std::uint8_t
    {
        Idle,
        Requested,
        Arrived,
    };
    struct Slot
    {
        std::mutex lock; // guards the messages of the slot's kinds
        std::atomic<SlotState> state{SlotState::Idle};
    };
    // The last decoded message of one kind and its points (the message's own array pointer is not kept).
    template <class Msg, class Point> struct Kind
    {
        Msg msg{};
        std::vector<Point> points;
    };

    template <class Msg, class Point>
    bool Take(Slot& slot, Kind<Msg, Point>& kind, xdrproc_t proc, const char* body, std::size_t cbBody,
              std::uint32_t& ulSeqNum);
    template <class Msg, class Point, class Trace, class Copy>
    HRESULT Read(Slot& slot, Kind<Msg, Point>& kind, SHORT nHandle, Trace* pTrace, bool bNeedsThread,
                 Copy copy);
    template <class Arg>
    HRESULT Request(Slot& slot, zp::driver::Stub<Arg, JBN1ArchRetStc> stub, Arg& arg, SHORT* pnHandle);
    bool InRange(double dFreq) const { return dFreq >= m_dMinFreq && dFreq <= m_dMaxFreq; }
    // Receive thread: one message; false ends the loop (a failed acknowledgement).
    bool OnMessage(const MsgHeaderStc& header, const char* body, std::size_t cbBody, CSocketSvr& socket);

    zp::driver::CDataSocketConnection m_link;
    USHORT m_usJBNID = 0;
    USHORT m_usPortID = 0;
    double m_dMinFreq = 0.0;
    double m_dMaxFreq = 0.0;
    Slot m_sum, m_time, m_mult;
    Kind<JBN1ArchSumTraceMsgStc, JBN1StatFreqPointStc> m_sumTrace;
    Kind<JBN1ArchTimeTraceMsgStc, JBN1StatTimePointStc> m_timeTrace;
    Kind<JBN1ArchMultTraceMsgStc, JBN1StatFreqPointStc> m_multTrace;
    Kind<JBN1ArchMultDTWTraceMsgStc, JBN1StatFreqPointStc> m_dtwTrace;
    Kind<JBN1ArchMultFreqTimeTraceMsgStc, JBN1StatTimePointStc> m_freqTimeTrace;
    std::uint32_t m_ulLastSeqNum = 0; // receive thread only
};
