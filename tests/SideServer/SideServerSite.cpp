/*
 * Builds the site a side-server test runs in and gives the test its handles on it. The constructor
 * starts the node, installs the hives, points ZP_SITE at the site and, for the real security
 * server, makes its database; a failed command returns early and leaves m_started false, so
 * Started() has to be asked first. Test and scripted security server exchange data through two
 * files in the site: the script the test writes and the list of calls it reads back. The registry
 * helpers are static and depend on the ZP_SITE that the constructor has set.
 */
#include "SideServerSite.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace zp::server::test
{
std::string CSideServerSite::ScriptedSecurityLine()
{
    return "Security zp_sideserver_security mta " + StringFromGUID(CLSID_SecurityLogin) + " " +
           StringFromGUID(CLSID_SecurityPermissionCheck) + " " + StringFromGUID(CLSID_SecuritySession) + " " +
           StringFromGUID(CLSID_SecurityAdmin) + "\n";
}

std::string CSideServerSite::RealSecurityLine()
{
    std::string line = "Security ZPSecurity mta";
    for (const CLSID& c : {CLSID_SecurityLogin, CLSID_SecurityPermissionCheck, CLSID_SecuritySession,
                           CLSID_SecurityQuery, CLSID_SecurityAdmin, CLSID_SecurityServerDateTime})
        line += " " + StringFromGUID(c);
    return line + "\n";
}

CSideServerSite::CSideServerSite(const std::string& manifest, const std::vector<std::string>& settings,
                                 Security security)
{
    // The node passes its environment on to the servers: start it without a site of the test's.
    ::unsetenv("ZP_SITE");
    ::unsetenv("ZP_REG_HKLM");
    const std::string securityLine = security == Security::Scripted ? ScriptedSecurityLine()
                                     : security == Security::Real   ? RealSecurityLine()
                                                                    : std::string();
    std::vector<std::string> all = settings;
    // The server gets the same minimal cost that the accounts below are made with.
    if (security == Security::Real)
        all.push_back("Zephrin.Security.HashCost=minimal");
    // The registry's port is one the kernel handed out and the node binds it a moment later; a parallel test
    // may take it meanwhile and the node ends at once. Such a site is made again on another port.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // The new site is complete before the assignment destroys the one of the failed attempt.
        // After three attempts the last site is kept, so that a failure message can still name its
        // path.
        m_site = std::make_unique<zp::remote::test::CTestSite>(securityLine + manifest, all, "ssl");
        if (m_site->Started())
            break;
        std::fprintf(stderr, "side-server site: the node did not start in %s; making the site again\n",
                     m_site->Path().c_str());
    }
    if (!m_site->Started())
        return;
    const std::string site = m_site->Path().string();
    if (zp::remote::test::RunCommand(
            "ZP_PRODUCT_VERSION=" ZP_PRODUCT_VERSION_TEXT " '" ZP_INSTALL_HIVES "' '" + site + "'")
            .status != 0)
        return;
    // The folders ./zp run makes in a site.
    for (const char* folder : {"databases", "logs"})
        std::filesystem::create_directories(m_site->Path() / folder);
    ::setenv("ZP_SITE", site.c_str(), 1);
    if (security == Security::Real)
    {
        const std::string tool = "'" ZP_BIN_DIR "/zp-security' ";
        const std::string db =
            " --database '" + (m_site->Path() / "databases" / "ZPSecurity.db").string() + "'";
        const std::string pw = (m_site->Path() / "pw").string();
        // The temporary stream is closed at the end of the statement, so the tool finds the whole
        // line. The second write below truncates the file, which thus holds one password at a
        // time.
        std::ofstream(pw) << kAdminPassword << "\n";
        bool made =
            zp::remote::test::RunCommand(tool + "init" + db).status == 0 &&
            zp::remote::test::RunCommand(tool + "passwd admin --cost minimal --file '" + pw + "'" + db)
                    .status == 0;
        std::ofstream(pw) << kServerPassword << "\n";
        // A failed earlier step skips this command. The password file is removed before the result
        // is looked at, so it does not stay behind on failure.
        made = made &&
               zp::remote::test::RunCommand(tool + "passwd zpserver --cost minimal --file '" + pw + "'" + db)
                       .status == 0;
        std::filesystem::remove(pw);
        if (!made)
            return;
    }
    m_started = std::filesystem::exists(m_site->Path() / "registry" / "HKLM.hive");
}

CSideServerSite::~CSideServerSite() = default;

void CSideServerSite::WriteSecurityScript(const std::string& text) const
{
    // Replaced whole, so that the server never reads half a table.
    const auto file = Path() / "security-script.txt";
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // replaces the old table in one step.
    const auto temporary = Path() / "security-script.txt.new";
    std::ofstream(temporary) << text;
    std::filesystem::rename(temporary, file);
}

std::vector<std::string> CSideServerSite::SecurityCalls() const
{
    std::vector<std::string> lines;
    // Without the file the stream does not open and the list is empty, which is the state after a
    // clear until a call is recorded.
    std::ifstream in(Path() / "security-calls.txt");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void CSideServerSite::ClearSecurityCalls() const
{
    std::filesystem::remove(Path() / "security-calls.txt");
}

HRESULT CSideServerSite::StartClient(const char* program)
{
    // The runtime may keep argv: it lives as long as the process.
    static std::string name;
    static char* argv[2] = {nullptr, nullptr};
    name = program;
    argv[0] = name.data();
    int argc = 1;
    return zp::remote::CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::MultiThreaded,
                                                  nullptr, zp::remote::ProcessRole::Client);
}

int CSideServerSite::LogIn(const std::string& user, const std::string& password,
                           std::shared_ptr<zp::remote::CRemoteObject>& login, int& code)
{
    zp::remote::RemoteQI qi{"ILogin", nullptr, E_NOINTERFACE};
    int token = 0;
    code = -1;
    // A login object that cannot be made gives token 0 with code still -1, which sets this case
    // apart from a refusal answered by the server.
    if (FAILED(zp::remote::CreateInstanceEx(CLSID_SecurityLogin, {}, 1, &qi, &login)) || !qi.itf)
        return 0;
    if (FAILED(zp::remote::Modal(
            [&]
            {
                return Ice::uncheckedCast<Zephrin::Security::ILoginPrx>(qi.itf)->AuthenticateLogin(
                    user, password, token, code);
            })))
        return 0;
    return token;
}

namespace
{
LONG OpenServerKey(zp::reg::CRegistryKey& key)
{
    return zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server", KEY_WRITE, key);
}
} // namespace

LONG CSideServerSite::WriteServerValue(const std::string& name, const std::string& value)
{
    zp::reg::CRegistryKey key;
    const LONG opened = OpenServerKey(key);
    // A key that did not open is not written to; its own error is returned, so the caller sees the
    // first failure.
    return opened != ERROR_SUCCESS ? opened : key.WriteString(name, value);
}

LONG CSideServerSite::WriteServerValue(const std::string& name, DWORD value)
{
    zp::reg::CRegistryKey key;
    const LONG opened = OpenServerKey(key);
    return opened != ERROR_SUCCESS ? opened : key.WriteDword(name, value);
}

namespace
{
// A /proc file of a process that may end while it is read: what could be read (empty when the process is
// gone), never an error.
std::string ReadWhileThere(const std::filesystem::path& file)
{
    std::string text;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    // The size of a /proc file is not known in advance, so it is read to its end. An error, as
    // when the process ends meanwhile, also stops the loop and keeps what was read.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}
} // namespace

std::vector<pid_t> CSideServerSite::ServerPids(const std::string& program) const
{
    // File names alone are compared, so the program may be given with or without its folder.
    const std::string file = std::filesystem::path(program).filename().string();
    const std::string site = Path().string();
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
    {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string all = ReadWhileThere(entry.path() / "cmdline");
        std::vector<std::string> args;
        std::istringstream split(all);
        // The arguments in cmdline are separated by zero bytes. A kernel thread has none and is
        // skipped below, as is a process that has just ended.
        for (std::string a; std::getline(split, a, '\0');)
            args.push_back(a);
        if (args.empty() || std::filesystem::path(args[0]).filename() != file)
            continue;
        bool ofSite = false;
        // The site may stand anywhere within an argument, as in the path of a file below it.
        // Servers of the same program that belong to a parallel test's site are left out.
        for (const std::string& a : args)
            ofSite = ofSite || a.find(site) != std::string::npos;
        if (ofSite)
            pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

bool CSideServerSite::WaitForServersGone(const std::string& program, std::chrono::milliseconds limit) const
{
    return zp::remote::test::WaitFor([&] { return ServerPids(program).empty(); }, limit);
}
} // namespace zp::server::test
