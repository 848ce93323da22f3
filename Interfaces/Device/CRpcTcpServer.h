// A small ONC RPC server over TCP on one address of its own, with its own thread: record marking, the
// call header, and a reply written by a handler. It keeps no global state of the RPC library (unlike
// svc_run), so several servers (units, port mappers) live side by side in one process and stop cleanly.
#pragma once

#include "Com/HResult.h"

#include "Interfaces/Device/DevicePrograms.h"

#include <rpc/xdr.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zp::device
{
struct RpcCall
{
    std::uint32_t ulXid = 0;
    std::uint32_t ulProgram = 0;
    std::uint32_t ulVersion = 0;
    std::uint32_t ulProc = 0;
    const char* pArgs = nullptr;  // XDR bytes of the argument, valid during the handler
    std::size_t cbArgs = 0;
    std::string strPeer;          // dotted address of the caller
};

// What the handler wants done with a call.
enum class RpcAction
{
    Reply,        // send an accepted reply; the handler has encoded the result with the given routine
    NoProc,       // PROC_UNAVAIL
    ProgUnavail,  // PROG_UNAVAIL
    GarbageArgs,  // GARBAGE_ARGS
    Silent,       // send nothing: the caller times out
    Close,        // close the connection without an answer
};

struct RpcReply
{
    xdrproc_t xdrResult = nullptr;  // null: empty result (void)
    const void* pResult = nullptr;
};

class CRpcTcpServer
{
public:
    using Handler = std::function<RpcAction(const RpcCall&, RpcReply&)>;

    CRpcTcpServer() = default;
    ~CRpcTcpServer();
    CRpcTcpServer(const CRpcTcpServer&) = delete;
    CRpcTcpServer& operator=(const CRpcTcpServer&) = delete;

    // Binds szAddress:usPort (0: a port the system chooses), listens and starts the serving thread.
    // SOCKERR_SOCKET, SOCKERR_BIND or SOCKERR_LISTEN on failure, with nothing left open.
    [[nodiscard]] HRESULT Start(const char* szAddress, std::uint16_t usPort, Handler handler);
    // Stops the thread and closes every socket; returns once the thread has ended. Safe to call twice.
    void Stop();

    std::uint16_t Port() const { return m_usPort; }
    const std::string& Address() const { return m_strAddress; }

private:
    void Run();
    bool ServeOne(int fd, std::vector<char>& record, const std::string& peer);

    Handler m_handler;
    std::string m_strAddress;
    std::uint16_t m_usPort = 0;
    int m_listenFd = -1;
    int m_stopFd = -1;  // eventfd: wakes the thread's poll
    std::thread m_thread;
};

// Writes one record-marked message (a single last fragment) completely; false on a failed write.
bool WriteRpcRecord(int fd, const char* data, std::size_t length);
} // namespace zp::device
