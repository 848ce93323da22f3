// The connection of a driver object that takes pushed data (events, live traces, analyzer, demodulator
// and archive results): its RPC connection and its data socket with the receive thread, with the Connect
// steps those classes share:
//   1. unit address, then server address: 16 or more characters or not dotted IPv4: DEVERR_BAD_ARGUMENT;
//   2. RPC client of the program on the unit: DEVERR_COMM_FAILURE;
//   3. listening socket on the server address: SOCKERR_SOCKET whatever step of it failed (client destroyed);
//   4. receive thread started (its running flag set first); it takes the data connection only from the
//      unit's address (CSocketSvr);
//   5. the program's connect procedure with the server address and the socket port: status 0 connects;
//      no reply gives DEVERR_COMM_FAILURE and any other status is returned, both after the thread is
//      stopped and the client destroyed (so a failed Connect leaves nothing open).
// A class that maps these results otherwise (the event object answers DEVERR_NOT_CONNECTED for a
// refused connect) maps them after the call.
//
// Apartment-threaded like its owner; the handlers run on the receive thread.
#pragma once

#include "Drivers/Frame/CDataReceiver.h"
#include "Drivers/Frame/CDriverConnection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace zp::driver
{
class CDataSocketConnection
{
public:
    // Makes the program's connect call; returns the RPC result and sets ulStatus from the reply.
    using ConnectCall = std::function<clnt_stat(CLIENT* client, const char* szServerAddress,
                                                std::uint16_t usPort, std::uint32_t& ulStatus)>;

    explicit CDataSocketConnection(std::uint32_t ulProgram) : m_connection(ulProgram) {}

    [[nodiscard]] HRESULT Connect(std::string_view serverAddress, std::string_view unitAddress,
                                  std::size_t cbBody, CDataReceiver::MessageHandler onMessage,
                                  CDataReceiver::EndHandler onEnd, const ConnectCall& connect);
    // Stops the receive thread (waking and joining it) and destroys the client.
    void Close();

    bool IsConnected() const { return m_connection.IsConnected(); }
    // True once a call on the RPC client timed out (CDriverConnection).
    bool TimedOut() const { return m_connection.TimedOut(); }
    // The receive thread's running flag: false once the unit's connection has ended.
    bool IsReceiving() const { return m_receiver.IsRunning(); }
    CLIENT* Client() const { return m_connection.Client(); }
    // The result of a call made on Client(); a call without a reply is logged (CDriverConnection).
    [[nodiscard]] HRESULT CallResult(clnt_stat stat, std::uint32_t ulStatus) const
    {
        return m_connection.CallResult(stat, ulStatus);
    }
    std::uint16_t Port() const { return m_receiver.GetPort(); }
    const char* ServerAddress() const { return m_server.sz; }

private:
    CDriverConnection m_connection;
    DeviceAddress m_server;
    CDataReceiver m_receiver; // after m_connection: stopped first at destruction
};

// Connect's procedure: the server address into the request's field. The address has passed
// CheckDottedAddress (at most 15 characters), which every such field holds with its terminator.
template <std::size_t N> void ServerAddressToField(const char* szServer, char (&field)[N])
{
    static_assert(N > kMaxAddressLength, "the field must hold a dotted IPv4 address");
    [[maybe_unused]] const bool bFits = TextToField(szServer, field, N);
}

// Receive thread: a body that failed to decode is not handed on; its sequence number, when the body holds
// one, is still acknowledged so that the unit goes on with its next message. The refusal is logged (the
// first on a connection). False when the acknowledgement failed.
bool AckUndecodable(const MsgHeaderStc& header, const char* body, std::size_t cbBody, CSocketSvr& socket,
                    const char* why = "undecodable body");
} // namespace zp::driver
