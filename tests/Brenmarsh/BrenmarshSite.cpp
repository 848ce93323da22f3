// The central server's temporary test sites.
#include "BrenmarshSite.h"

#include "Com/Guid.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zp::server::test
{
namespace
{
// The security server's line comes first, then the caller's line for the central server. The
// closing newline matters, because the constructor appends its extra manifest lines directly to
// this text.
std::string Manifest(const std::string& brenmarshLine)
{
    return "Security ZPSecurity mta {829EA80E-46D1-11D1-8019-00E029058E5A} "
           "{829EA814-46D1-11D1-8019-00E029058E5A} "
           "{829EA810-46D1-11D1-8019-00E029058E5A} {829EA816-46D1-11D1-8019-00E029058E5A} "
           "{829EA827-46D1-11D1-8019-00E029058E5A} {153D3CF3-DBCB-11D2-A53D-00E029102EFB}\n" +
           brenmarshLine + "\n";
}

// The command goes through the shell, so callers must quote their arguments. Only standard output
// is dropped; error messages still reach the test's output.
bool Run(const std::string& command)
{
    return std::system((command + " >/dev/null").c_str()) == 0;
}

// A port the kernel just handed out on 127.0.0.1 (0 when none), for the boot notices' port mapper of this
// site's server, so that parallel sites and ./zp run each have their own.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero-initialising leaves sin_port at 0, which makes bind choose a free port; getsockname
    // then reads back which one it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    // Closing releases the port so that the port mapper can bind it later; nothing reserves it in
    // between.
    if (fd >= 0)
        ::close(fd);
    return port;
}
} // namespace

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes the text, adds an escaped
    // quote and opens again: it's becomes 'it'\''s'.
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Every early return leaves m_ready false, so a test must check Ready() before it uses the site.
CBrenmarshSite::CBrenmarshSite(bool withNode, const std::string& extraManifest,
                               const std::vector<std::string>& extraSettings,
                               const std::string& brenmarshLine)
{
    if (withNode)
    {
        std::vector<std::string> settings{"Zephrin.IdleExit=60", "Zephrin.Security.HashCost=minimal",
                                          "Zephrin.Security.LogFile=logs/ZPSecurity.log",
                                          "Zephrin.Brenmarsh.LogFile=logs/Brenmarsh.log"};
        settings.insert(settings.end(), extraSettings.begin(), extraSettings.end());
        m_node = std::make_unique<zp::remote::test::CTestSite>(Manifest(brenmarshLine) + extraManifest,
                                                               settings, "ssl");
        if (!m_node->Started())
            return;
    }
    else
        m_folder = std::make_unique<zp::testing::ScratchDir>();
    // The tools started by Run inherit ZP_SITE, so it must be set before the first of them. It is
    // process-wide: a second site in the same process would replace it.
    const std::string site = Path().string();
    ::setenv("ZP_SITE", site.c_str(), 1);
    if (!Run("ZP_PRODUCT_VERSION=" + Quoted(kProductVersion) + " " + Quoted(ZP_INSTALL_HIVES) + " " +
             Quoted(site)) ||
        !RegisterBootNotification(true))
        return;
    if (!withNode)
    {
        m_ready = true;
        return;
    }
    // The server's own address, which the host name (127.0.1.1 on Debian) would not give.
    if (!Run(Quoted(kBin + "/zp-reg") +
             " set 'HKLM\\Software\\Kestrow\\YD\\Server' ServerIPAddress sz 127.0.0.1"))
        return;
    const int pmPort = FreePort();
    if (pmPort == 0 ||
        !Run(Quoted(kBin + "/zp-reg") + " set 'HKLM\\Software\\Kestrow\\YD\\Device' PortMapperPort dword " +
             std::to_string(pmPort)))
        return;
    // Kept only once the hive holds the same number, so PortMapperPort() stays 0 if the write
    // failed.
    m_portMapper = static_cast<std::uint16_t>(pmPort);
    // The password of zpserver and the secret ZPServerPassword are the same text and must be
    // changed together.
    if (!Run(Quoted(kBin + "/zp-security") + " init") || !SetPassword("admin", "adminpass") ||
        !SetPassword("zpserver", "serverpw") || !SetSecret("ZPServerAccount", "zpserver") ||
        !SetSecret("ZPServerPassword", "serverpw"))
        return;
    m_ready = true;
}

CBrenmarshSite::~CBrenmarshSite()
{
    m_node.reset(); // stops the node and its servers
    ::unsetenv("ZP_SITE");
}

const std::filesystem::path& CBrenmarshSite::Path() const
{
    // The constructor creates exactly one of the two, even when the node fails to start.
    return m_node ? m_node->Path() : m_folder->path();
}

bool CBrenmarshSite::RegisterBootNotification(bool registered)
{
    return Run(Quoted(kBin + "/zp-regsvr") + (registered ? " " : " -u ") +
               Quoted(ZP_BOOT_NOTIFICATION_LIBRARY));
}

bool CBrenmarshSite::SetSecret(const std::string& name, const std::string& value)
{
    // With '%s' printf passes percent signs and backslashes through unchanged and adds no newline
    // to the secret.
    return Run("printf '%s' " + Quoted(value) + " | " + Quoted(kBin + "/zp-reg") + " secret set " +
               Quoted(name));
}

bool CBrenmarshSite::SetPassword(const std::string& user, const std::string& password)
{
    const std::string file = (Path() / ("pw-" + user)).string();
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before zp-security reads it.
    std::ofstream(file) << password << "\n";
    return Run(Quoted(kBin + "/zp-security") + " passwd " + Quoted(user) + " --cost minimal --file " +
               Quoted(file));
}

zp::remote::test::CommandResult CBrenmarshSite::Script(const std::string& args) const
{
    // The arguments are inserted unquoted so that one string can carry several; callers quote the
    // parts that need it, as ServerPid does with the path.
    return zp::remote::test::RunCommand(Quoted(ZP_ICEGRID_SCRIPT) + " " + args + " </dev/null");
}

int CBrenmarshSite::ServerPid() const
{
    const auto result = Script("server " + Quoted(Path().string()) + " pid Brenmarsh");
    if (result.status != 0)
        return 0;
    return std::atoi(result.output.c_str());
}

std::string CBrenmarshSite::Log() const
{
    // A log that does not exist yet gives an empty string.
    std::ifstream in(Path() / "logs" / "Brenmarsh.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool CBrenmarshSite::LogHasInOrder(const std::vector<std::string>& pieces, std::size_t from) const
{
    // Read once, so that all pieces are sought in the same snapshot while the server may still be
    // writing.
    const std::string log = Log();
    std::size_t at = from;
    for (const auto& piece : pieces)
    {
        at = log.find(piece, at);
        if (at == std::string::npos)
            return false;
        // Moving past the match means a repeated piece needs a second occurrence: {"a", "a"} fails
        // on a log with one "a".
        at += piece.size();
    }
    return true;
}

zp::remote::test::CommandResult RunBrenmarsh(const std::vector<std::string>& args)
{
    std::string command = Quoted(kBrenmarsh);
    for (const auto& a : args)
        command += " " + Quoted(a);
    return zp::remote::test::RunCommand(command + " </dev/null");
}
} // namespace zp::server::test
