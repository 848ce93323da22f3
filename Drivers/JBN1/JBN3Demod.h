// CJBN3Demod (class JBN3Demod): the QAM demodulator of one port of a third-generation card, over
// procedures 7 to 12 of JBN1SASVR and a data socket. The settings live in the driver and go with each
// request (attenuation 0 and time-out 500 in every request: the stored attenuation is only reported back);
// the receive thread acknowledges and queues each pushed result, and ReadTrace never waits for data.
//
// A result may announce more constellation, FFT or equalizer values than its record holds (512, 512, 64):
// the first ones are kept, the rest skipped, and the result is queued (DecodeJbn3DemodReturn). A body whose
// announced values are not all there is not queued.
//
// States:
//   unconnected --- Connect ---> connected --- ReqMultTrace ---> repeating --- HaltMultiTrace ---> connected
//   connected, repeating --- Disconnect ---> unconnected (the repeating flag is kept)
// The setting methods work in every state and never call the card.
//
// Threads: the methods run on the creating apartment's thread; the receive thread shares only the queue
// (under its lock) and the running flag (atomic).
#pragma once

#include "Drivers/Frame/CDataSocketConnection.h"
#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/JBN1/CResultQueue.h"
#include "Drivers/JBN1/JBN1DataCalls.h"
#include "Interfaces/Drivers/JBN1Lib.h"

#include "Interfaces/Device/JBN1Records.h"

#include "Com/UnknownImpl.h"

#include <cstddef>
#include <cstdint>

class CJBN3Demod final : public zp::com::CUnknownImpl<CJBN3Demod, IJBN3Demod>
{
public:
    static constexpr std::size_t kBodyBuffer = 8191;
    static constexpr SHORT kMinCarrierLevel = -1500;
    static constexpr SHORT kMaxCarrierLevel = 6000;
    static constexpr USHORT kMaxAttenuation = 50;
    static constexpr USHORT kNoAttenuation = 65535;
    static constexpr ULONG kRequestTimeout = 500;

    CJBN3Demod();
    ~CJBN3Demod() override;

    // IJBN3Demod
    HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT uJBNID, USHORT uPortID,
                    USHORT ulQueueSize) override;
    HRESULT Disconnect() override;
    HRESULT GetFrequency(ULONG* pFrequency) override;
    HRESULT PutFrequency(ULONG frequency) override;
    HRESULT GetCarrierLevel(SHORT* pCarrierLevel) override;
    HRESULT PutCarrierLevel(SHORT carrierLevel) override;
    HRESULT GetSymbolRate(USHORT* pSymbolRate) override;
    HRESULT PutSymbolRate(USHORT symbolRate) override;
    HRESULT GetAttenuation(USHORT* pAttenuation) override;
    HRESULT PutAttenuation(USHORT attenuation) override;
    HRESULT ReqSnglTrace() override;
    HRESULT GetMode(USHORT* pMode) override;
    HRESULT PutMode(USHORT mode) override;
    HRESULT ReadTrace(Jbn3DemodReturnStc* pTrace, SHORT readMode, USHORT* pTracesInQueue) override;
    HRESULT ReqMultTrace(ULONG ulIntervalTime) override;
    HRESULT HaltMultiTrace() override;
    HRESULT AbortSnglTrace() override;
    HRESULT GetConfig(Jbn3DemodReqStc* pConfig) override;

private:
    [[nodiscard]] HRESULT SendRequest(bool bMulti, ULONG ulInterval);
    [[nodiscard]] HRESULT PortCall(zp::driver::Stub<JBN1SAPortSocketStc, u_int> stub);
    // Receive thread: one message; false ends the loop (a failed acknowledgement).
    bool OnMessage(const MsgHeaderStc& header, const char* body, std::size_t cbBody, CSocketSvr& socket);

    zp::driver::CDataSocketConnection m_link;
    Jbn3DemodReqStc m_settings{};
    USHORT m_usJBNID = 0;
    USHORT m_usPortID = 0;
    zp::driver::CRepeatingRequests m_requests;
    zp::driver::CResultQueue<Jbn3DemodReturnStc> m_queue;
};
