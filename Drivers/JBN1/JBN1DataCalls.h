// What the four card data classes share on top of the driver frame: the remote calls over a data-socket
// connection, the connect request of the analyzer, demodulator and archive programs, and the
// acknowledgement of a body that does not decode. Apartment-threaded like the classes, except
// AckUndecodable, which the receive threads call.
#pragma once

#include "Drivers/Frame/CDataSocketConnection.h"
#include "Drivers/Frame/DriverCalls.h"

#include "Interfaces/Device/JBN1Records.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zp::driver
{
// A procedure that answers a bare status word: DEVERR_NOT_CONNECTED without a connection,
// DEVERR_COMM_FAILURE without a reply, else the unit's status word as it is.
template <class Arg>
[[nodiscard]] HRESULT CallDataPut(const CDataSocketConnection& link, Stub<Arg, u_int> stub,
                                  std::type_identity_t<Arg>* arg)
{
    if (!link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    u_int status = 0;
    const clnt_stat stat = stub(arg, &status, link.Client());
    return PutResult(stat, status);
}

// A procedure whose result starts with ulReturn: as CallDataPut; S_OK means result may be copied out.
template <class Arg, class Result>
[[nodiscard]] HRESULT CallDataGet(const CDataSocketConnection& link, Stub<Arg, Result> stub,
                                  std::type_identity_t<Arg>* arg, Result& result)
{
    if (!link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    result = Result{};
    const clnt_stat stat = stub(arg, &result, link.Client());
    return GetResult(stat, result.ulReturn);
}

// Connect's procedure over a data-socket connection with a JBN1ConnectReqStc (analyzer, demodulator,
// archive). bCalled tells afterwards whether the unit was asked at all, so that a class can tell the
// address checks from the unit's answer.
[[nodiscard]] HRESULT ConnectPortLink(CDataSocketConnection& link, BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr,
                                      std::uint16_t usJBNID, std::uint16_t usPortID, std::size_t cbBody,
                                      CDataReceiver::MessageHandler onMessage,
                                      Stub<JBN1ConnectReqStc, u_int> connect, bool& bCalled);

// A body that failed to decode is not handed on; its sequence number, when the body holds one, is still
// acknowledged so that the unit goes on with its next message. False when the acknowledgement failed.
bool AckUndecodable(const MsgHeaderStc& header, const char* body, std::size_t cbBody, CSocketSvr& socket);
} // namespace zp::driver
