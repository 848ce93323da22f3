/*
 * Guards one modem link with a connected flag: Connect checks both addresses and opens the link
 * unless the device id is 0, and Disconnect closes it again.
 */
#include "Outside/ZDADriver/ModemSession.h"

#include <arpa/inet.h>

namespace zp::zda
{
std::string CanonicalAddress(std::string_view dotted)
{
    const std::string text(dotted);
    in_addr parsed{};
    char out[INET_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1 || !inet_ntop(AF_INET, &parsed, out, sizeof out))
        return text;
    return out;
}

HRESULT CModemSession::Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT usDeviceId)
{
    if (m_bConnected)
        return DEVERR_ALREADY_CONNECTED;
    const std::string unit = NarrowFromBstr(bstrQNBIPAddr);
    if (!IsDottedAddress(unit) || !IsDottedAddress(NarrowFromBstr(bstrSCIPAddr)))
        return DEVERR_BAD_ARGUMENT;
    m_unit = CanonicalAddress(unit);
    // Must be set before IsVirtual is asked, which reads this field.
    m_usDeviceId = usDeviceId;
    if (!IsVirtual())
        if (const HRESULT hr = m_link.Open(m_unit, m_connect); hr != S_OK)
            return hr;
    // Reached only without an error, so after a failed Open the session stays unconnected and
    // Connect may be called again.
    m_bConnected = true;
    return S_OK;
}

HRESULT CModemSession::Disconnect()
{
    if (!m_bConnected)
        return DEVERR_NOT_CONNECTED;
    m_bConnected = false;
    return IsVirtual() ? S_OK : m_link.Close(m_disconnect);
}
} // namespace zp::zda
