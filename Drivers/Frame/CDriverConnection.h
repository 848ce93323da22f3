// The standing connection of a driver object to one program of a unit: the connected flag, the RPC
// client and the unit's address, with the Connect and Disconnect steps every class shares.
//
// States: unconnected (no client) -> Open -> client created -> MarkConnected (the program's connect
// procedure answered 0) -> connected -> Close (whatever the disconnect procedure answered) -> unconnected.
// A failed Open or connect procedure leaves it unconnected with no client.
//
// The program's port is kept per unit after the first look-up (CreateDeviceClientKeepingPort), so that
// the connection of each operation costs no port-mapper round trip. A kept port at which the connect
// procedure gets no proper answer is dropped; when the unit answers there that it serves no such program
// (its programs came back elsewhere), Connect asks the port mapper and calls the connect procedure once
// more, which the unit never ran at the old port.
//
// A call that timed out leaves the client's record stream out of step (Interfaces/Device/README.md): the
// unit's answer to the next call is never read. From then on TimedOut() is true and the shared call path
// (DriverCalls.h) makes no further call on the client, the disconnect procedure included: Disconnect only
// closes the client, so that the unit sees the connection end and frees it at once instead of after its
// own time-out, and the release waits on nothing. A new Open clears the flag. Each such time-out, and an Open
// whose look-up or connection timed out, is told to the host (zp::com::NotePeerTimeout with the unit's
// address), which may stop calling the unit until it answers again.
//
// Log ("driver"): a unit that cannot be reached, and a call without a reply (the program, the unit, the
// RPC error), the first of those on a connection only.
//
// Apartment-threaded like its owner: every call on the owner's thread. The client is a waiting client
// (WaitingClient.h): on an apartment thread each call, and Open's look-up and connection, waits with the
// apartment serving; a call that runs meanwhile may use this connection (its calls wait their turn) or close
// it (the client outlives the call in flight).
#pragma once

#include "Drivers/Frame/DriverFrame.h"

#include "Log/Log.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace zp::driver
{
class CDriverConnection
{
public:
    explicit CDriverConnection(std::uint32_t ulProgram) : m_ulProgram(ulProgram) {}
    ~CDriverConnection() { Close(); }
    CDriverConnection(const CDriverConnection&) = delete;
    CDriverConnection& operator=(const CDriverConnection&) = delete;

    // Connect steps 2 and 3: checks the unit address (DEVERR_BAD_ARGUMENT, before any network activity),
    // keeps it and creates the RPC client through the unit's port mapper (DEVERR_COMM_FAILURE).
    [[nodiscard]] HRESULT Open(std::string_view unitAddress);
    // Connect step 4, after the connect procedure: status 0 sets the flag; any other outcome closes the
    // client and gives DEVERR_COMM_FAILURE (no reply) or the status.
    [[nodiscard]] HRESULT Finish(clnt_stat stat, std::uint32_t ulStatus);
    // Connect step 4 after a successful Open: call(Client(), status) makes the program's connect
    // procedure and answers its clnt_stat; on a kept port that the program has left, once more on a client
    // from a fresh look-up (see above); then Finish.
    template <class Call> [[nodiscard]] HRESULT CallConnect(Call&& call)
    {
        std::uint32_t ulStatus = 0;
        clnt_stat stat = call(m_pClient, ulStatus);
        if (MovedFromKeptPort(stat))
        {
            const HRESULT hr = Open(m_address.sz);
            if (FAILED(hr))
                return hr;
            ulStatus = 0;
            stat = call(m_pClient, ulStatus);
        }
        return Finish(stat, ulStatus);
    }
    // The result of a call made on Client(), as PutResult (GetResult) gives it; a call without a reply is
    // logged.
    [[nodiscard]] HRESULT CallResult(clnt_stat stat, std::uint32_t ulStatus) const;
    // Disconnect step 3: flag cleared, client destroyed.
    void Close();

    bool IsConnected() const { return m_bConnected; }
    // True once a call on the present client timed out (see above).
    bool TimedOut() const { return m_bTimedOut; }
    CLIENT* Client() const { return m_pClient; }
    const char* UnitAddress() const { return m_address.sz; }

private:
    // After the connect procedure on a client from a kept port: drops the port when the call got no
    // proper answer; true when the unit answered that the program is not served there.
    bool MovedFromKeptPort(clnt_stat stat);

    std::uint32_t m_ulProgram;
    DeviceAddress m_address;
    CLIENT* m_pClient = nullptr;
    bool m_bConnected = false;
    bool m_bKeptPort = false;                        // the client's port came from the kept ports
    mutable bool m_bTimedOut = false;                // a call on the present client timed out
    mutable std::optional<zp::log::COnce> m_noReply; // replaced by each Open
};
} // namespace zp::driver
