/*
 * Makes BSTRs from text, checks dotted addresses and manages the RPC client behind a modem link.
 * Open remembers the address, so that a call made after the client was dropped can build a new one
 * to the same unit.
 */
#include "Outside/ZDADriver/ModemLink.h"

#include "Interfaces/Device/DeviceRpcClient.h"

#include <arpa/inet.h>

#include <cstring>

namespace zp::zda
{
namespace
{
constexpr std::size_t kMaxAddressLength = 15;
} // namespace

HRESULT BstrFromText(std::string_view utf8, BSTR* pOut)
{
    if (!pOut)
        return E_POINTER;
    BSTR made = SysAllocStringLen(utf8.data(), static_cast<UINT>(utf8.size()));
    if (!made)
        return E_OUTOFMEMORY;
    *pOut = made;
    return S_OK;
}

bool IsDottedAddress(std::string_view text)
{
    if (text.size() > kMaxAddressLength)
        return false;
    const std::string copy(text);
    in_addr parsed{};
    return copy.size() == std::strlen(copy.c_str()) && inet_pton(AF_INET, copy.c_str(), &parsed) == 1;
}

bool CModemLink::MakeClient()
{
    m_pClient = zp::device::CreateDeviceClient(m_address.c_str(), m_ulProgram, 1);
    return m_pClient != nullptr;
}

void CModemLink::Drop()
{
    if (m_pClient)
        clnt_destroy(m_pClient);
    m_pClient = nullptr;
}

HRESULT CModemLink::Open(std::string_view address, LinkProc connect)
{
    Drop();
    m_address = address;
    if (!MakeClient())
        return DEVERR_COMM_FAILURE;
    const HRESULT hr = Put<void>(connect, nullptr);
    if (hr != S_OK)
        Drop();
    return hr;
}

HRESULT CModemLink::Close(LinkProc disconnect)
{
    const HRESULT hr = Put<void>(disconnect, nullptr);
    Drop();
    return hr;
}
} // namespace zp::zda
