/*
 * Ties the RPC client and the receive thread into one connect and one close. The listener has to
 * exist before the program's connect call, because that call tells the unit which port to reach. A
 * step that fails undoes the ones before it.
 */
#include "Drivers/Frame/CDataSocketConnection.h"

#include <utility>

namespace zp::driver
{
HRESULT CDataSocketConnection::Connect(std::string_view serverAddress, std::string_view unitAddress,
                                       std::size_t cbBody, CDataReceiver::MessageHandler onMessage,
                                       CDataReceiver::EndHandler onEnd, const ConnectCall& connect)
{
    DeviceAddress unit, server;
    HRESULT hr = CheckDottedAddress(unitAddress, unit);
    if (SUCCEEDED(hr))
        hr = CheckDottedAddress(serverAddress, server);
    if (FAILED(hr))
        return hr;
    hr = m_connection.Open(unit.sz);
    if (FAILED(hr))
        return hr;
    if (FAILED(m_receiver.Start(server.sz, unit.sz, cbBody, std::move(onMessage), std::move(onEnd))))
    {
        m_connection.Close();
        return SOCKERR_SOCKET;
    }
    m_server = server;
    hr = m_connection.CallConnect([&](CLIENT* client, std::uint32_t& ulStatus)
                                  { return connect(client, m_server.sz, m_receiver.GetPort(), ulStatus); });
    // Not FAILED(hr): a status such as 5 is positive and still a refusal. CallConnect has already
    // closed the client by then.
    if (hr != S_OK)
        m_receiver.Stop();
    return hr;
}

void CDataSocketConnection::Close()
{
    m_receiver.Stop();
    m_connection.Close();
}

bool AckUndecodable(const MsgHeaderStc& header, const char* body, std::size_t cbBody, CSocketSvr& socket,
                    const char* why)
{
    socket.NoteRefusedBody(header, cbBody, why);
    u_int seq = 0;
    // A sequence number takes 4 bytes in XDR; a body of 3 holds none, so nothing is sent and the
    // result is still true.
    if (cbBody < 4 || !zp::device::DecodeBody(ZP_XDRPROC(xdr_u_int), body, 4, &seq))
        return true;
    return SUCCEEDED(socket.SendAck(header, seq));
}
} // namespace zp::driver
