/*
 * Opens, checks and closes the RPC client to one program. After Open, CallConnect makes the
 * connect procedure and Finish turns its outcome into the connected flag or a closed client; later
 * calls report through CallResult, which also notes time-outs. CallResult is const, so the
 * time-out flag and the log-once state are mutable.
 */
#include "Drivers/Frame/CDriverConnection.h"

#include "Drivers/Frame/WaitingClient.h"

#include "Interfaces/Device/DevicePrograms.h"
#include "Interfaces/Device/DeviceRpcClient.h"

#include "Com/PeerTimeouts.h"
#include "Com/ThreadWait.h"

#include <string>

namespace zp::driver
{
namespace
{
constexpr const char* kArea = "driver";
} // namespace

HRESULT CDriverConnection::Open(std::string_view unitAddress)
{
    DeviceAddress address;
    // Checked into a local first: a bad address leaves the present client as it is, and
    // CallConnect passes m_address.sz itself, which is overwritten below.
    HRESULT hr = CheckDottedAddress(unitAddress, address);
    if (FAILED(hr))
        return hr;
    Close();
    m_address = address;
    m_noReply.emplace();
    m_bTimedOut = false;
    std::string why;
    // The port-mapper look-up and the connection wait as the client's calls do (WaitingClient.h).
    CLIENT* client = nullptr;
    bool bKept = false;
    zp::com::RunBlockingCall(
        "device connect", [&]
        { client = zp::device::CreateDeviceClientKeepingPort(m_address.sz, m_ulProgram, 1, &bKept, &why); });
    m_bKeptPort = bKept;
    m_pClient = MakeWaitingClient(client);
    // A unit whose port mapper or program let the connection wait out its time-out is silent: the host
    // hears of it (PeerTimeouts.h).
    if (!m_pClient && why.rfind("time-out", 0) == 0)
        zp::com::NotePeerTimeout(m_address.sz);
    if (!m_pClient)
        zp::log::Write(zp::log::Level::Warning, kArea, "cannot reach %s on %s: %s",
                       zp::device::DeviceProgramName(m_ulProgram), m_address.sz, why.c_str());
    return m_pClient ? S_OK : DEVERR_COMM_FAILURE;
}

HRESULT CDriverConnection::CallResult(clnt_stat stat, std::uint32_t ulStatus) const
{
    if (stat == RPC_TIMEDOUT)
    {
        m_bTimedOut = true;
        zp::com::NotePeerTimeout(m_address.sz);
    }
    // First() is asked only after a failure, so successful calls do not use up the one log entry.
    if (stat != RPC_SUCCESS && (!m_noReply || m_noReply->First()))
        zp::log::Write(zp::log::Level::Warning, kArea,
                       "%scall to %s on %s failed: %s; later failures on this "
                       "connection are not logged",
                       stat == RPC_TIMEDOUT ? "time-out: " : "", zp::device::DeviceProgramName(m_ulProgram),
                       m_address.sz, clnt_sperrno(stat));
    return PutResult(stat, ulStatus);
}

bool CDriverConnection::MovedFromKeptPort(clnt_stat stat)
{
    if (!m_bKeptPort || stat == RPC_SUCCESS)
        return false;
    // Cleared at once, so the second pass through here, from Finish, does nothing. RPC_TIMEDOUT
    // drops the port but gives false: the unit may have run the procedure, so it is not called
    // again.
    m_bKeptPort = false;
    zp::device::ForgetDeviceProgramPort(m_address.sz, m_ulProgram, 1);
    return stat == RPC_PROGUNAVAIL || stat == RPC_PROGVERSMISMATCH;
}

HRESULT CDriverConnection::Finish(clnt_stat stat, std::uint32_t ulStatus)
{
    (void)MovedFromKeptPort(stat);
    const HRESULT hr = CallResult(stat, ulStatus);
    if (hr == S_OK)
        m_bConnected = true;
    else
        Close();
    return hr;
}

void CDriverConnection::Close()
{
    m_bConnected = false;
    // clnt_destroy dereferences its argument, and Close also runs from Open and the destructor
    // when there is no client.
    if (m_pClient)
        clnt_destroy(m_pClient);
    m_pClient = nullptr;
}
} // namespace zp::driver
