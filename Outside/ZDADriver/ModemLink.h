// What the three modem classes share: the texts at the COM boundary, the address check of Connect and the
// link to one of the modem's programs with the result rules of its calls.
#pragma once

// Before any RPC header: those define TRUE and FALSE as macros.
#include "Com/Bstr.h"
#include "Com/HResult.h"
#include "Com/ThreadWait.h"

#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/DeviceText.h"

#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zp::zda
{
// The record texts (Interfaces/Device/DeviceText.h).
using zp::device::NarrowText;
using zp::device::TextFromField;
inline std::string NarrowFromBstr(BSTR bstr)
{
    return NarrowText(zp::com::BstrView(bstr));
}
// An [out] BSTR of UTF-8 text; E_OUTOFMEMORY leaves *pOut untouched.
[[nodiscard]] HRESULT BstrFromText(std::string_view utf8, BSTR* pOut);

// A dotted IPv4 address of at most 15 characters (the length is tested first, before anything else).
bool IsDottedAddress(std::string_view text);

// The link of one object to one program of a modem. Open makes the RPC client and calls the program's
// connect procedure; every call has the stubs' 25-second time-out. A call without a reply leaves the client
// out of step, so it is destroyed at once and the next call makes a new one. Nothing is logged or retried.
class CModemLink
{
public:
    using LinkProc = clnt_stat (*)(void*, u_int*, CLIENT*);

    explicit CModemLink(std::uint32_t ulProgram) : m_ulProgram(ulProgram) {}
    ~CModemLink() { Drop(); }
    CModemLink(const CModemLink&) = delete;
    CModemLink& operator=(const CModemLink&) = delete;

    // DEVERR_COMM_FAILURE when the client cannot be made or connect gets no reply, the status when it is
    // not 0 (then the client is gone), else S_OK.
    [[nodiscard]] HRESULT Open(std::string_view address, LinkProc connect);
    // The disconnect procedure's status (DEVERR_COMM_FAILURE without a reply); the client goes in any case.
    HRESULT Close(LinkProc disconnect);

    // A procedure that answers a bare status word.
    template <typename Arg> [[nodiscard]] HRESULT Put(clnt_stat (*proc)(Arg*, u_int*, CLIENT*), Arg* arg)
    {
        u_int status = 0;
        if (Call(proc, arg, &status) != RPC_SUCCESS)
            return DEVERR_COMM_FAILURE;
        return zp::device::DeviceStatusToHResult(status);
    }
    // A procedure whose result begins with ulReturn: S_OK means the result may be copied out.
    template <typename Arg, typename Res>
    [[nodiscard]] HRESULT Get(clnt_stat (*proc)(Arg*, Res*, CLIENT*), Arg* arg, Res& result)
    {
        result = {};
        if (Call(proc, arg, &result) != RPC_SUCCESS)
            return DEVERR_COMM_FAILURE;
        return zp::device::DeviceStatusToHResult(result.ulReturn);
    }
    template <typename Res> [[nodiscard]] HRESULT Get(clnt_stat (*proc)(void*, Res*, CLIENT*), Res& result)
    {
        return Get<void, Res>(proc, nullptr, result);
    }

private:
    template <typename Arg, typename Res>
    clnt_stat Call(clnt_stat (*proc)(Arg*, Res*, CLIENT*), Arg* arg, Res* res)
    {
        if (!m_pClient && !MakeClient())
            return RPC_CANTSEND;
        // On an apartment thread the call waits the way an outgoing call waits: the apartment keeps serving
        // what its message filter admits while the modem answers (or times out).
        clnt_stat stat = RPC_FAILED;
        CLIENT* client = m_pClient;
        zp::com::RunBlockingCall("modem call", [&] { stat = proc(arg, res, client); });
        if (stat != RPC_SUCCESS)
            Drop();
        return stat;
    }
    bool MakeClient();
    void Drop();

    std::uint32_t m_ulProgram;
    std::string m_address;
    CLIENT* m_pClient = nullptr;
};
} // namespace zp::zda
