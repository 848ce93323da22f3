// The unit's side of a data socket, for driver tests: connects back to the port a driver named, pushes
// framed messages whole or one byte at a time, closes early, and reads the acknowledgements.
#pragma once

#include "Interfaces/Device/DeviceBodies.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class CTestDataPusher
{
public:
    CTestDataPusher() = default;
    ~CTestDataPusher() { Close(); }
    CTestDataPusher(const CTestDataPusher&) = delete;
    CTestDataPusher& operator=(const CTestDataPusher&) = delete;

    // From szFromAddress when given (a unit connects from its own address, and the driver takes no other
    // peer); otherwise from whatever address the system chooses (127.0.0.1 on loopback).
    bool Connect(const char* szAddress, std::uint16_t usPort, const char* szFromAddress = nullptr);
    void Close();

    // A whole message: the 20-byte header (length = 20 + body, the given id and words 3 to 5) and body.
    static std::vector<char> Frame(std::uint32_t ulMsgId, const std::vector<char>& body,
                                   std::uint32_t ulWord3 = 0, std::uint32_t ulWord4 = 0,
                                   std::uint32_t ulWord5 = 0);
    // Encodes a record with its XDR routine into a body.
    static std::vector<char> Body(xdrproc_t proc, const void* record);

    // Sends bytes; with bDribble one byte per send, with a short pause between them.
    bool Send(const std::vector<char>& bytes, bool bDribble = false);
    // Sends the first cbPrefix bytes, then closes the connection.
    bool SendPrefixAndClose(const std::vector<char>& bytes, std::size_t cbPrefix);

    // The next acknowledgement (24 bytes), or nothing when none arrives within nTimeoutMs.
    std::optional<std::vector<char>> ReadAck(int nTimeoutMs = 5000);
    // True when the driver closes the connection within nTimeoutMs (any bytes before are discarded).
    bool WaitPeerClosed(int nTimeoutMs = 5000);

private:
    int m_fd = -1;
};

// The big-endian 32-bit word at offset of a framed message or an acknowledgement.
inline std::uint32_t WordAt(const std::vector<char>& bytes, std::size_t offset)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}
