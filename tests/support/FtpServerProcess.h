// A small FTP server for transfer tests (python3-pyftpdlib): one account with the given home, on the given
// loopback address and a port the system chooses. Stopped at destruction.
#pragma once

#include "ChildProcess.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace zp::testing
{
class CFtpServerProcess
{
public:
    CFtpServerProcess(const std::string& address, const std::filesystem::path& home, const std::string& user,
                      const std::string& password);
    // 0 when the server did not start within ten seconds.
    std::uint16_t Port() const { return m_usPort; }
    // Whether python3 with pyftpdlib is there (deploy/debian-packages.txt names it); a test skips without.
    static bool Available();

private:
    std::unique_ptr<CChildProcess> m_process;
    std::uint16_t m_usPort = 0;
};
} // namespace zp::testing
