/*
 * Runs an FTP server as a Python child process and learns its port from the child's first output
 * line. The script is passed with -c and binds port 0, so the system picks a free port, which the
 * script prints once the socket is bound. The constructor waits for that line, so a nonzero port
 * means that clients can connect.
 */
#include "FtpServerProcess.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace zp::testing
{
namespace
{
constexpr const char* kPython = "/usr/bin/python3";

// Prints "ready PORT" once it listens.
constexpr const char* kServerScript = R"(
import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.CRITICAL)
address, home, user, password = sys.argv[1:5]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, home, perm="elradfmw")
FTPHandler.authorizer = authorizer
FTPHandler.auth_failed_timeout = 0
server = FTPServer((address, 0), FTPHandler)
print("ready", server.address[1], flush=True)
server.serve_forever()
)";
} // namespace

CFtpServerProcess::CFtpServerProcess(const std::string& address, const std::filesystem::path& home,
                                     const std::string& user, const std::string& password)
    : m_process(std::make_unique<CChildProcess>(
          kPython, std::vector<std::string>{"-c", kServerScript, address, home.string(), user, password},
          home, false))
{
    std::istringstream words(m_process->ReadLine(10000));
    std::string ready;
    words >> ready >> m_usPort;
    // A timeout, a Python error or any other first word ends here, and port 0 reports the failure.
    if (ready != "ready")
        m_usPort = 0;
}

bool CFtpServerProcess::Available()
{
    // The file test comes first, so no shell is started when Python is absent; a failed import
    // gives a nonzero exit status.
    return std::filesystem::exists(kPython) &&
           std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") == 0;
}
} // namespace zp::testing
