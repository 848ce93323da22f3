// The remote-call shape every driver class shares, over the frame's CDriverConnection: "put" procedures that
// answer a bare status word, "get" procedures whose record starts with the unit's ulReturn, and the call
// time-out. Apartment-threaded like the classes: every call on the owner's thread.
#pragma once

#include "Drivers/Frame/CDriverConnection.h"

#include <cstddef>
#include <string>
#include <type_traits>

namespace zp::driver
{
// For tests only: a total time-out of each remote call shorter than the 25 seconds of the generated stubs,
// so that a silent unit is seen within seconds. 0 (the default) leaves the clients' time-out untouched.
void SetCallTimeoutForTesting(int nSeconds);
// Applies the test time-out to a new client; does nothing in normal use.
void ApplyCallTimeout(CLIENT* client);

template <class Arg, class Result> using Stub = clnt_stat (*)(Arg*, Result*, CLIENT*);

// Whether a call may be made on the link: DEVERR_NOT_CONNECTED without a connection; DEVERR_COMM_FAILURE,
// what the call would give, once a call on the client timed out (nothing is sent on an out-of-step client,
// see CDriverConnection); else S_OK. Link: CDriverConnection or CDataSocketConnection (anything with
// IsConnected, TimedOut, Client and CallResult).
template <class Link> [[nodiscard]] HRESULT CallGate(const Link& link)
{
    if (!link.IsConnected())
        return DEVERR_NOT_CONNECTED;
    return link.TimedOut() ? DEVERR_COMM_FAILURE : S_OK;
}

// A "put" procedure: the gate's refusal, DEVERR_COMM_FAILURE without a reply, else the unit's status word
// as it is.
template <class Arg, class Link>
[[nodiscard]] HRESULT CallPut(const Link& link, Stub<Arg, u_int> stub, std::type_identity_t<Arg>* arg)
{
    if (const HRESULT gate = CallGate(link); gate != S_OK)
        return gate;
    u_int status = 0;
    const clnt_stat stat = stub(arg, &status, link.Client());
    return link.CallResult(stat, status);
}

// A "get" procedure: as CallPut, with a non-zero ulReturn returned as it is; S_OK means result is filled
// and may be copied to the caller's [out] arguments.
template <class Arg, class Result, class Link>
[[nodiscard]] HRESULT CallGet(const Link& link, Stub<Arg, Result> stub, std::type_identity_t<Arg>* arg,
                              Result& result)
{
    if (const HRESULT gate = CallGate(link); gate != S_OK)
        return gate;
    result = Result{};
    const clnt_stat stat = stub(arg, &result, link.Client());
    return link.CallResult(stat, result.ulReturn);
}

// The argument of a procedure passed by value: nullptr for a procedure without one (Arg void).
template <class Arg> using ArgValue = std::conditional_t<std::is_void_v<Arg>, std::nullptr_t, Arg>;

// What a stub is given for arg: its address, or nullptr when the procedure takes no argument.
template <class Arg> std::add_pointer_t<Arg> ArgAddress(ArgValue<Arg>& arg)
{
    if constexpr (std::is_void_v<Arg>)
        return nullptr;
    else
        return &arg;
}

// Connect steps 2 to 4 for a class without a data socket: address checks, client, the program's connect
// procedure, and the connected flag on status 0. A program whose connect and disconnect procedures name
// what they address (a card, or a card and a port) has the argument sent with the procedure; Arg void
// means the procedure takes none.
template <class Arg>
[[nodiscard]] HRESULT ConnectLink(CDriverConnection& link, BSTR bstrUnitIPAddr, Stub<Arg, u_int> connect,
                                  ArgValue<Arg> arg)
{
    const HRESULT hr = link.Open(NarrowFromBstr(bstrUnitIPAddr));
    if (FAILED(hr))
        return hr;
    return link.CallConnect(
        [&](CLIENT* client, std::uint32_t& ulStatus)
        {
            ApplyCallTimeout(client);
            u_int status = 0;
            const clnt_stat stat = connect(ArgAddress<Arg>(arg), &status, client);
            ulStatus = status;
            return stat;
        });
}
// Disconnect: DEVERR_NOT_CONNECTED, else the disconnect procedure's result; the link is closed whatever
// it answered. After a call on the link timed out the procedure is not called (DEVERR_COMM_FAILURE): the
// closed client ends the connection, which the unit frees.
template <class Arg>
[[nodiscard]] HRESULT DisconnectLink(CDriverConnection& link, Stub<Arg, u_int> disconnect, ArgValue<Arg> arg)
{
    HRESULT hr = CallGate(link);
    if (hr == DEVERR_NOT_CONNECTED)
        return hr;
    if (hr == S_OK)
    {
        u_int status = 0;
        const clnt_stat stat = disconnect(ArgAddress<Arg>(arg), &status, link.Client());
        hr = link.CallResult(stat, status);
    }
    link.Close();
    return hr;
}
[[nodiscard]] inline HRESULT ConnectLink(CDriverConnection& link, BSTR bstrUnitIPAddr,
                                         Stub<void, u_int> connect)
{
    return ConnectLink<void>(link, bstrUnitIPAddr, connect, nullptr);
}
[[nodiscard]] inline HRESULT DisconnectLink(CDriverConnection& link, Stub<void, u_int> disconnect)
{
    return DisconnectLink<void>(link, disconnect, nullptr);
}

// A "get" procedure whose result goes to one [out] argument: copy(result, pOut) makes it from the filled
// record. Any failure, a null pOut included (E_POINTER), leaves *pOut as it was.
template <class Arg, class Result, class Out, class Copy>
[[nodiscard]] HRESULT CallGetOut(const CDriverConnection& link, Stub<Arg, Result> stub, ArgValue<Arg> arg,
                                 Out* pOut, Copy copy)
{
    if (const HRESULT gate = CallGate(link); gate != S_OK)
        return gate;
    if (!pOut)
        return E_POINTER;
    Result result{};
    const HRESULT hr = CallGet<Arg>(link, stub, ArgAddress<Arg>(arg), result);
    if (hr != S_OK)
        return hr;
    return copy(result, pOut);
}

// The result is one fixed text field (szValue), which becomes a new BSTR.
template <class Arg, class Result>
[[nodiscard]] HRESULT CallGetText(const CDriverConnection& link, Stub<Arg, Result> stub, ArgValue<Arg> arg,
                                  BSTR* pOut)
{
    return CallGetOut<Arg>(link, stub, arg, pOut,
                           [](const Result& result, BSTR* p)
                           { return BstrFromField(result.szValue, sizeof result.szValue, p); });
}

// The result is one scalar field.
template <class Arg, class Result, class Out, class Value>
[[nodiscard]] HRESULT CallGetValue(const CDriverConnection& link, Stub<Arg, Result> stub, ArgValue<Arg> arg,
                                   Out* pOut, Value Result::*field)
{
    return CallGetOut<Arg>(link, stub, arg, pOut,
                           [field](const Result& result, Out* p)
                           {
                               *p = static_cast<Out>(result.*field);
                               return S_OK;
                           });
}

// A value the object holds, to an [out] argument: E_POINTER for a null one.
template <class Out, class Value> [[nodiscard]] HRESULT ValueOut(const Value& value, Out* pOut)
{
    if (!pOut)
        return E_POINTER;
    *pOut = static_cast<Out>(value);
    return S_OK;
}

// A listing entry of a unit's software or firmware files to the caller's record: the name (a new BSTR in
// the record's name member), both revisions, the date and the size. E_OUTOFMEMORY leaves the record.
template <class Wire, class Info>
[[nodiscard]] HRESULT FileInfoFromRecord(const Wire& wire, Info& info, BSTR Info::*name)
{
    BSTR made = nullptr;
    const HRESULT hr = BstrFromField(wire.szFileName, sizeof wire.szFileName, &made);
    if (FAILED(hr))
        return hr;
    info.*name = made;
    info.usMajorRev = wire.usMajorRev;
    info.usMinorRev = wire.usMinorRev;
    info.DateTime = static_cast<LONG>(wire.DateTime);
    info.ulSize = wire.ulSize;
    return S_OK;
}

// TransferStatus of the service classes: the transfer is complete when its method returns, so status 0
// and progress 100 at once.
[[nodiscard]] HRESULT TransferComplete(USHORT* pusStatus, USHORT* pusProgress);

// Two [out] texts made together: either both are set or neither (E_OUTOFMEMORY), so a caller never gets
// half a result.
[[nodiscard]] HRESULT TwoBstrsFromFields(const char* first, std::size_t cbFirst, BSTR* pFirst,
                                         const char* second, std::size_t cbSecond, BSTR* pSecond);
} // namespace zp::driver
