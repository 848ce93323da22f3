// The remote-call shape every driver class shares, over the frame's CDriverConnection: "put" procedures that
// answer a bare status word, "get" procedures whose record starts with the unit's ulReturn, and the call
// time-out. Apartment-threaded like the classes: every call on the owner's thread.
#pragma once

#include "Drivers/Frame/CDriverConnection.h"

#include <type_traits>

namespace zp::driver
{
// For tests only: a total time-out of each remote call shorter than the 25 seconds of the generated stubs,
// so that a silent unit is seen within seconds. 0 (the default) leaves the clients' time-out untouched.
void SetCallTimeoutForTesting(int nSeconds);
// Applies the test time-out to a new client; does nothing in normal use.
void ApplyCallTimeout(CLIENT* client);

template <class Arg, class Result> using Stub = clnt_stat (*)(Arg*, Result*, CLIENT*);

// A "put" procedure: DEVERR_NOT_CONNECTED without a connection, DEVERR_COMM_FAILURE without a reply, else
// the unit's status word as it is. Link: CDriverConnection or CDataSocketConnection (anything with
// IsConnected and Client).
template <class Arg, class Link>
[[nodiscard]] HRESULT CallPut(const Link& link, Stub<Arg, u_int> stub, std::type_identity_t<Arg>* arg)
{
    if (!link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    u_int status = 0;
    const clnt_stat stat = stub(arg, &status, link.Client());
    return PutResult(stat, status);
}

// A "get" procedure: as CallPut, with a non-zero ulReturn returned as it is; S_OK means result is filled
// and may be copied to the caller's [out] arguments.
template <class Arg, class Result, class Link>
[[nodiscard]] HRESULT CallGet(const Link& link, Stub<Arg, Result> stub, std::type_identity_t<Arg>* arg,
                              Result& result)
{
    if (!link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    result = Result{};
    const clnt_stat stat = stub(arg, &result, link.Client());
    return GetResult(stat, result.ulReturn);
}

// Connect steps 2 to 4 for a class without a data socket: address checks, client, the program's connect
// procedure (no argument), and the connected flag on status 0.
[[nodiscard]] HRESULT ConnectLink(CDriverConnection& link, BSTR bstrUnitIPAddr,
                                  Stub<void, u_int> connect);
// Disconnect: DEVERR_NOT_CONNECTED, else the disconnect procedure's result; the link is closed whatever
// it answered.
[[nodiscard]] HRESULT DisconnectLink(CDriverConnection& link, Stub<void, u_int> disconnect);

// Two [out] texts made together: either both are set or neither (E_OUTOFMEMORY), so a caller never gets
// half a result.
[[nodiscard]] HRESULT TwoBstrsFromFields(const char* first, std::size_t cbFirst, BSTR* pFirst, const char* second,
                                         std::size_t cbSecond, BSTR* pSecond);
} // namespace zp::driver
