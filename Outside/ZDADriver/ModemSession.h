// The Connect and Disconnect steps the three modem classes share. A real modem (device id not 0) is reached
// through one program of its unit; a virtual modem (device id 0) has none, so its Connect checks the address
// and contacts nothing. The server address is checked and not used (the modem opens no data socket); the
// device id of a real modem is kept and not sent, since a unit serves its one modem.
//
// States: unconnected -> Connect -> connected (real: the program's connect procedure answered 0) ->
// Disconnect (whatever the modem answered) -> unconnected.
#pragma once

#include "Outside/ZDADriver/ModemLink.h"

#include <string>

namespace zp::zda
{
class CModemSession
{
public:
    CModemSession(std::uint32_t ulProgram, CModemLink::LinkProc connect, CModemLink::LinkProc disconnect)
        : m_link(ulProgram), m_connect(connect), m_disconnect(disconnect)
    {
    }

    // DEVERR_ALREADY_CONNECTED when connected; DEVERR_BAD_ARGUMENT for an address that is not dotted IPv4
    // of at most 15 characters (before any network activity); else what the program's connect answered.
    [[nodiscard]] HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT usDeviceId);
    // DEVERR_NOT_CONNECTED when not connected; else the disconnect procedure's answer (S_OK for a virtual
    // modem). Unconnected afterwards in every case.
    HRESULT Disconnect();

    bool IsConnected() const { return m_bConnected; }
    bool IsVirtual() const { return m_usDeviceId == 0; }
    USHORT DeviceId() const { return m_usDeviceId; }
    // The unit's address in canonical dotted form.
    const std::string& UnitAddress() const { return m_unit; }
    CModemLink& Link() { return m_link; }

private:
    CModemLink m_link;
    CModemLink::LinkProc m_connect;
    CModemLink::LinkProc m_disconnect;
    std::string m_unit;
    USHORT m_usDeviceId = 0;
    bool m_bConnected = false;
};

// The canonical dotted form of an address that IsDottedAddress accepts.
std::string CanonicalAddress(std::string_view dotted);
} // namespace zp::zda
