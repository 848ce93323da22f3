// QNBComm over QNBCOMMSVR.x (program 0x20000009, version 1). A unit that resets may go away without an
// answer: no reply is DEVERR_NO_RESULT here, not the usual DEVERR_COMM_FAILURE.
#include "Drivers/QNB/QNBComm.h"

#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/Frame/DriverFrame.h"

#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBCOMMSVR.h"

#include <memory>
#include <string>

namespace
{
struct ClientDeleter
{
    void operator()(CLIENT* client) const { clnt_destroy(client); }
};

// One call on a client of its own: DEVERR_COMM_FAILURE when no client can be made, DEVERR_NO_RESULT
// without a reply, else the unit's status.
template <class Arg>
HRESULT OneShotCall(const zp::driver::DeviceAddress& address, zp::driver::Stub<Arg, u_int> stub, Arg* arg)
{
    std::unique_ptr<CLIENT, ClientDeleter> client(zp::device::CreateDeviceClient(address.sz, QNBCOMMSVR, 1));
    if (!client)
        return DEVERR_COMM_FAILURE;
    zp::driver::ApplyCallTimeout(client.get());
    u_int status = 0;
    if (stub(arg, &status, client.get()) != RPC_SUCCESS)
        return DEVERR_NO_RESULT;
    return zp::device::DeviceStatusToHResult(status);
}
} // namespace

HRESULT CQNBComm::ResetQNB(BSTR /*bstrSCIPAddr: not used*/, BSTR bstrQNBIPAddr, ULONG ulSeconds)
{
    // Only the length is checked: a host name is passed to the RPC library as it is.
    zp::driver::DeviceAddress address;
    const HRESULT hr = zp::driver::CheckAddressLength(zp::driver::NarrowFromBstr(bstrQNBIPAddr), address);
    if (FAILED(hr))
        return hr;
    u_int seconds = ulSeconds;
    return OneShotCall<u_int>(address, qnbcommsvr_resetqnb_1, &seconds);
}

HRESULT CQNBComm::ResetConnections(BSTR /*bstrSCIPAddr: not used*/, BSTR bstrQNBIPAddr)
{
    zp::driver::DeviceAddress address;
    const HRESULT hr = zp::driver::CheckDottedAddress(zp::driver::NarrowFromBstr(bstrQNBIPAddr), address);
    if (FAILED(hr))
        return hr;
    return OneShotCall<void>(address, qnbcommsvr_resetconnections_1, nullptr);
}
