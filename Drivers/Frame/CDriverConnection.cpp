#include "Drivers/Frame/CDriverConnection.h"

#include "Interfaces/Device/DeviceRpcClient.h"

namespace zp::driver
{
HRESULT CDriverConnection::Open(std::string_view unitAddress)
{
    DeviceAddress address;
    HRESULT hr = CheckDottedAddress(unitAddress, address);
    if (FAILED(hr))
        return hr;
    Close();
    m_address = address;
    m_pClient = zp::device::CreateDeviceClient(m_address.sz, m_ulProgram, 1);
    return m_pClient ? S_OK : DEVERR_COMM_FAILURE;
}

HRESULT CDriverConnection::Finish(clnt_stat stat, std::uint32_t ulStatus)
{
    const HRESULT hr = PutResult(stat, ulStatus);
    if (hr == S_OK)
        m_bConnected = true;
    else
        Close();
    return hr;
}

void CDriverConnection::Close()
{
    m_bConnected = false;
    if (m_pClient)
        clnt_destroy(m_pClient);
    m_pClient = nullptr;
}
} // namespace zp::driver
