// What the card data classes share on top of the driver frame: the connect request of the analyzer,
// demodulator and archive programs, and the request flag of the analyzer and the demodulator.
// Apartment-threaded like the classes.
#pragma once

#include "Drivers/Frame/CDataSocketConnection.h"
#include "Drivers/Frame/DriverCalls.h"

#include "Interfaces/Device/JBN1Records.h"

#include <cstddef>
#include <cstdint>

namespace zp::driver
{
// Connect's procedure over a data-socket connection with a JBN1ConnectReqStc (analyzer, demodulator,
// archive). bCalled tells afterwards whether the unit was asked at all, so that a class can tell the
// address checks from the unit's answer.
[[nodiscard]] HRESULT ConnectPortLink(CDataSocketConnection& link, BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr,
                                      std::uint16_t usJBNID, std::uint16_t usPortID, std::size_t cbBody,
                                      CDataReceiver::MessageHandler onMessage,
                                      Stub<JBN1ConnectReqStc, u_int> connect, bool& bCalled);

// The repeating-trace flag of the analyzer and the demodulator and the four requests it guards. Each
// checks the connection first (DEVERR_NOT_CONNECTED), then the flag, and only then calls send, which
// makes the remote call and returns its result.
//   single:   refused while repeating (DEVERR_REQUEST_PENDING)
//   multiple: refused while repeating; sets the flag before the call and keeps it when the call fails
//             (the card may be repeating all the same)
//   halt:     refused unless repeating (DEVERR_NO_REQUEST); clears the flag before the call
//   abort:    refused while repeating (DEVERR_NO_REQUEST)
// Disconnect leaves the flag as it is, as the card keeps its repetition until it is halted.
class CRepeatingRequests
{
public:
    template <class Send> HRESULT Single(const CDataSocketConnection& link, Send send)
    {
        if (!link.IsConnected())
            return DEVERR_NOT_CONNECTED;
        return m_bRepeating ? DEVERR_REQUEST_PENDING : send();
    }
    template <class Send> HRESULT Multiple(const CDataSocketConnection& link, Send send)
    {
        if (!link.IsConnected())
            return DEVERR_NOT_CONNECTED;
        if (m_bRepeating)
            return DEVERR_REQUEST_PENDING;
        m_bRepeating = true;
        return send();
    }
    template <class Send> HRESULT Halt(const CDataSocketConnection& link, Send send)
    {
        if (!link.IsConnected())
            return DEVERR_NOT_CONNECTED;
        if (!m_bRepeating)
            return DEVERR_NO_REQUEST;
        m_bRepeating = false;
        return send();
    }
    template <class Send> HRESULT Abort(const CDataSocketConnection& link, Send send)
    {
        if (!link.IsConnected())
            return DEVERR_NOT_CONNECTED;
        return m_bRepeating ? DEVERR_NO_REQUEST : send();
    }

private:
    bool m_bRepeating = false;
};
} // namespace zp::driver
