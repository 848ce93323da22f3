// The card's side of a data socket: the TCP connection a card opens back to the host's listening port,
// and messages of a 20-byte XDR header and an XDR body, each waiting for the host's acknowledgement
// before the next one goes (so a slow host slows the card down rather than filling its socket).
//
// Threads: the sender thread sends; any thread may Shutdown (ends a wait at once; later sends fail); the
// owner closes once the sender has ended.
#pragma once

#include "Com/HResult.h"

#include <rpc/xdr.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

class CSimDataSocket
{
public:
    CSimDataSocket() = default;
    ~CSimDataSocket() { Close(); }
    CSimDataSocket(const CSimDataSocket&) = delete;
    CSimDataSocket& operator=(const CSimDataSocket&) = delete;

    // From strOwnAddress (sim_socket::BindToOwnAddress). SOCKERR_SOCKET (also a failed bind),
    // SOCKERR_CONNECT (also a bad address, nothing listening or no answer within the connect time-out);
    // S_OK connected.
    [[nodiscard]] HRESULT Connect(const std::string& strAddress, std::uint16_t usPort,
                                  const std::string& strOwnAddress = {});
    // Encodes the record after 20 bytes left for the header into a buffer of cbBuffer bytes, fills the
    // header (total length, message id, three words 0), sends it and reads one acknowledgement (a header
    // and a body of 4 to 1024 bytes; the echoed number is not compared). False when the record does not fit,
    // the send or the acknowledgement fails or none comes within the acknowledgement time-out; the socket
    // is then shut down.
    bool SendAndWaitAck(std::uint32_t ulMsgId, xdrproc_t proc, const void* record, std::size_t cbBuffer);
    // Any thread: ends a running wait and makes later sends fail.
    void Shutdown();
    void Close();

    // Bounds of the waits, for every data socket of the process (tests shorten them).
    static void SetTimeouts(int nConnectMs, int nAckMs);

private:
    std::atomic<int> m_fd{-1};
};
