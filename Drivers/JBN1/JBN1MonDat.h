// CJBN1MonDat (class JBN1MonDat): the live traces of up to eight ports of the cards of one unit, over
// JBN1MONDATASVR and a data socket. The receive thread acknowledges every pushed trace record, gathers the
// records into data sets (the frequency trace, then one trace per port of the list) and queues complete
// sets; ReadTrace takes them out and never waits for data.
//
// States:
//   unconnected --- Connect (procedure 1 answered 0) ---> connected
//   connected --- ReqMultTrace ---> repeating (ReqSnglTrace refused) --- HaltMultTrace answered --->
//   connected connected, repeating --- Disconnect ---> unconnected (queue emptied)
// When the unit drops the data connection the object stays connected, but ReadTrace answers
// DEVERR_NO_RESULT until Disconnect and a new Connect. A failed Connect leaves nothing open.
//
// Threads: the methods run on the creating apartment's thread. The receive thread owns the set being
// gathered and the skip flag; it shares only the queue (under its lock) and the running flag (atomic)
// with the methods. The port list is written by Connect before the thread starts. While a method waits on
// the unit, a call that its apartment admits may run nested on the same thread (a ReadTrace during
// HaltMultTrace): see README.md for which methods may run beside which.
#pragma once

#include "Drivers/Frame/CDataSocketConnection.h"
#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/JBN1/CResultQueue.h"
#include "Interfaces/Drivers/JBN1Lib.h"

#include "Interfaces/Device/JBN1Records.h"

#include "Com/ConnectionPointContainer.h"
#include "Com/UnknownImpl.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CJBN1MonDat final
    : public zp::com::CUnknownImpl<CJBN1MonDat, IJBN1MonDat, zp::com::CConnectionPointContainer>
{
public:
    static constexpr USHORT kMinQueueSize = 5;
    static constexpr std::size_t kBodyBuffer = 4095;

    CJBN1MonDat();
    ~CJBN1MonDat() override;

    // IJBN1MonDat
    HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, JBN1MonPortStc* pPort,
                    USHORT usQueueSize) override;
    HRESULT Disconnect() override;
    HRESULT ReqSnglTrace() override;
    HRESULT ReqMultTrace(ULONG ulIntervalTime) override;
    HRESULT HaltMultTrace() override;
    HRESULT ReadTrace(USHORT* pusNumTrace, USHORT* pusNumPnts, double* pdwBase, double* pdwStep,
                      ULONG* ulPackedVals, JBN1MonDataInfoStc* pInfo, SHORT nReadMode,
                      USHORT* pusTracesInQue) override;

private:
    // One trace record as decoded; words past its own count are 0.
    struct TraceRecord
    {
        std::uint32_t ulSeqNum = 0;
        double dwTestPntComp = 0.0;
        std::uint16_t usJBNID = 0;
        std::uint16_t usPortID = 0;
        std::uint32_t ulMajorRev = 0;
        std::uint32_t ulMinorRev = 0;
        double dwBase = 0.0;
        double dwStep = 0.0;
        std::uint16_t usNumPnts = 0;
        std::uint32_t ulPackedVals[kJBN1PackedWords] = {};
    };
    using DataSet = std::vector<TraceRecord>;

    // Receive thread: one message; false ends the loop (a failed acknowledgement).
    bool OnMessage(const MsgHeaderStc& header, const char* body, std::size_t cbBody, CSocketSvr& socket);
    [[nodiscard]] HRESULT Request(zp::driver::Stub<JBN1MonDataReqStc, u_int> stub, std::uint32_t ulInterval);

    zp::driver::CDataSocketConnection m_link;
    JBN1MonPortStc m_ports{};
    bool m_bMultTrace = false;
    zp::driver::CResultQueue<DataSet> m_queue;
    // Receive thread only: the set being gathered, and whether records are skipped until the next
    // frequency trace (after a record that could not be taken in).
    DataSet m_current;
    bool m_bSkipping = false;
};
