// CJBN1SA (class JBN1SA): the spectrum analyzer of one port of a card, over procedures 1 to 6 of
// JBN1SASVR and a data socket. The setting lives in the driver: every change is checked against the
// frequency range and the card model and raises the setting counter; each trace request sends the whole
// setting with the counter, and a pushed trace is read as "in sync" when its echoed counter is the one
// now held. The receive thread acknowledges and queues every trace; ReadTrace never waits for data.
//
// Frequencies move on a 5 kHz grid (grid number = trunc((f + 0.0005) x 200)), held in 32 bits so that any
// range a card reports is covered.
//
// States:
//   unconnected --- Connect ---> connected --- ReqMultTrace ---> repeating --- HaltMultTrace ---> connected
//   connected, repeating --- Disconnect ---> unconnected (the repeating flag is kept, as the card keeps it)
// Only SetFreqRange, SetModelNumber and GetDwellTime work while unconnected; the setting survives
// Disconnect and a new Connect.
//
// Threads: the methods run on the creating apartment's thread. The receive thread shares the queue (under
// its lock), the running flag and the setting counter (atomics) with them.
#pragma once

#include "Drivers/Frame/CDataSocketConnection.h"
#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/JBN1/CResultQueue.h"
#include "Drivers/JBN1/JBN1DataCalls.h"
#include "Interfaces/Drivers/JBN1Lib.h"

#include "Interfaces/Device/JBN1Records.h"

#include "Com/ConnectionPointContainer.h"
#include "Com/UnknownImpl.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class CJBN1SA final : public zp::com::CUnknownImpl<CJBN1SA, IJBN1SA, zp::com::CConnectionPointContainer>
{
public:
    static constexpr USHORT kMinQueueSize = 5;
    static constexpr std::size_t kBodyBuffer = 8191;

    CJBN1SA();
    ~CJBN1SA() override;

    // IJBN1SA
    HRESULT PutCenterFreq(double dwCenterFreq) override;
    HRESULT GetCenterFreq(double* pdwCenterFreq) override;
    HRESULT PutFreqSpan(double dwFreqSpan) override;
    HRESULT GetFreqSpan(double* pdwFreqSpan) override;
    HRESULT PutStartFreq(double dwStartFreq) override;
    HRESULT GetStartFreq(double* pdwStartFreq) override;
    HRESULT PutStopFreq(double dwStopFreq) override;
    HRESULT GetStopFreq(double* pdwStopFreq) override;
    HRESULT PutRBW(SHORT nRBW) override;
    HRESULT GetRBW(SHORT* pnRBW) override;
    HRESULT PutVBW(SHORT nVBW) override;
    HRESULT GetVBW(SHORT* pnVBW) override;
    HRESULT PutDetMode(SHORT nDetMode) override;
    HRESULT GetDetMode(SHORT* pnDetMode) override;
    HRESULT PutDwellTime(ULONG ulDwellTime) override;
    HRESULT GetDwellTime(ULONG* pulDwellTime) override;
    HRESULT ReqSnglTrace() override;
    HRESULT ReqMultTrace(ULONG ulIntervalTime) override;
    HRESULT HaltMultTrace() override;
    HRESULT ReadTrace(_SAPackedTrace* pTrace, SHORT nReadMode, USHORT* pusTracesInQue) override;
    HRESULT GetConfig(JBN1SAConfigStc* pConfig) override;
    HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT uJBNID, USHORT uPortID,
                    USHORT ulQueueSize) override;
    HRESULT Disconnect() override;
    HRESULT SetFreqRange(double dMinFreq, double dMaxFreq) override;
    HRESULT SetModelNumber(BSTR bstrModelNumber) override;
    HRESULT PutTraceMode(SHORT nTraceMode) override;
    HRESULT GetTraceMode(SHORT* pnTraceMode) override;
    HRESULT PutTrigMode(SHORT nTrigMode) override;
    HRESULT GetTrigMode(SHORT* pnTrigMode) override;
    HRESULT PutTrigLevel(double dwTrigLevel) override;
    HRESULT GetTrigLevel(double* pdwTrigLevel) override;
    HRESULT PutTrigDelay(ULONG ulTrigDelayTime) override;
    HRESULT GetTrigDelay(ULONG* pulTrigDelayTime) override;
    HRESULT PutTimeSpan(ULONG ulTimeSpan) override;
    HRESULT GetTimeSpan(ULONG* pulTimeSpan) override;
    HRESULT AbortSnglTrace() override;
    HRESULT GetRefLevel(double* pdwRefLevel) override;
    HRESULT PutRefLevel(double dwRefLevel) override;

private:
    // The four frequencies as grid numbers, stored as grid number / 200 with the counter raised.
    void StoreGrid(std::int32_t lCenter, std::int32_t lSpan, std::int32_t lStart, std::int32_t lStop);
    void Changed() { m_usCounter.fetch_add(1); }
    template <class T> [[nodiscard]] HRESULT PutSetting(T value, T lo, T hi, T& field);
    bool IsJBN3() const { return m_strModel == "JBN3"; }
    [[nodiscard]] HRESULT SendRequest(bool bMulti, ULONG ulInterval);
    [[nodiscard]] HRESULT PortCall(zp::driver::Stub<JBN1SAPortSocketStc, u_int> stub);
    // Receive thread: one message; false ends the loop (a failed acknowledgement).
    bool OnMessage(const MsgHeaderStc& header, const char* body, std::size_t cbBody, CSocketSvr& socket);

    zp::driver::CDataSocketConnection m_link;
    JBN1SAConfigStc m_config{};
    double m_dMinFreq = 0.0;
    double m_dMaxFreq = 0.0;
    std::string m_strModel;
    std::atomic<std::uint16_t> m_usCounter{0}; // read by the receive thread for nSync
    std::uint32_t m_ulRequestId = 0;
    USHORT m_usJBNID = 0;
    USHORT m_usPortID = 0;
    zp::driver::CRepeatingRequests m_requests;
    zp::driver::CResultQueue<_SAPackedTrace> m_queue;
};
