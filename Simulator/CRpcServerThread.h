// One RPC server thread of the simulator: a UDP and a TCP transport on the unit's own address, the
// programs it serves registered with the unit's port mapper, and a poll loop of its own over exactly its
// own descriptors (its UDP socket, its listening socket and the connections it accepted). The library's
// own dispatch loop polls one process-wide set, so several of them would read each other's transports;
// here each thread hands only its own ready UDP socket to svc_getreqset on a private set.
//
// UDP is the library's transport (svc_dg_create, dispatched through the library's process-wide program
// list, registered without the system's port mapper: protocol 0). TCP is the thread's own: it accepts
// the connections and reads their records without blocking (zp::device::CRpcConnectionSet), so a caller
// that stalls inside a record holds up no other connection, and is dropped after the stall limit. A program
// is served by whichever thread received the call. The program list is process-wide, so one process serves
// one simulated unit.
#pragma once

#include "Simulator/SimRpcProgram.h"

#include "Interfaces/Device/CRpcConnectionSet.h"

#include "Com/HResult.h"

#include <cstdint>
#include <span>
#include <string>
#include <thread>

class CBrackwaterDoc;
namespace zp::device
{
class CPortMapperServer;
}
struct __rpc_svcxprt;

class CRpcServerThread
{
public:
    CRpcServerThread() = default;
    ~CRpcServerThread() { Stop(); }
    CRpcServerThread(const CRpcServerThread&) = delete;
    CRpcServerThread& operator=(const CRpcServerThread&) = delete;

    // Creates the transports on strAddress (ports the system chooses), registers the programs with the
    // library and with portMapper (TCP), and starts the thread. On failure strError holds the line the
    // server main prints ("cannot create udp service.\n", "unable to register (...).\n") and nothing is
    // left open. The document must outlive the thread.
    [[nodiscard]] HRESULT Start(const std::string& strAddress, std::span<const SimProgram> programs,
                                CBrackwaterDoc& doc, zp::device::CPortMapperServer& portMapper,
                                std::string& strError);
    // Ends the loop, destroys every transport of the thread; returns when the thread has ended.
    void Stop();

    std::uint16_t TcpPort() const { return m_usTcpPort; }
    std::uint16_t UdpPort() const { return m_usUdpPort; }

private:
    void Run();
    void Cleanup();

    CBrackwaterDoc* m_pDoc = nullptr;
    std::span<const SimProgram> m_programs; // registered for m_pDoc by Start
    int m_stopFd = -1;
    int m_listenFd = -1;
    __rpc_svcxprt* m_udp = nullptr;
    zp::device::CRpcConnectionSet m_connections; // the accepted TCP connections (the thread's own)
    std::uint16_t m_usTcpPort = 0;
    std::uint16_t m_usUdpPort = 0;
    std::thread m_thread;
};
