// Site set-up through the same script that ./zp run uses, and child processes.
#include "TestSite.h"

#include "ChildProcess.h"
#include "Remote/Apartment.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <compare>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <random>
#include <thread>

// Sets up a temporary site by running the site script step by step, and offers the tests process
// helpers: shell commands, children read through a pipe, and bounded waits. CTestSite runs the
// script's steps in a fixed order and gives up at the first that fails, so a test must ask
// Started() before it uses the site. CChildProcess owns one spawned process and the read end of
// its output pipe; ReadLine, Signal and Wait work on that pair until the destructor ends it.
// Timeouts are measured on the steady clock against an end fixed at the start of the wait.
extern char** environ;

namespace zp::remote::test
{
namespace
{
// Only a bind, without listen, so the probe leaves no connection behind. If no socket can be had,
// the bind on -1 fails and the port counts as taken.
bool CanBindLoopback(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(s);
    return free;
}

// The registry's port on loopback: free when checked, and below the kernel's ephemeral range (32768 and up),
// so that no outgoing connection of a parallel test can take it between this check and the registry's start
// (a port the kernel hands out for the asking can be handed out again at once).
int FreePort()
{
    // The process id is mixed into the seed so that test processes running side by side draw
    // different ports.
    static std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::uniform_int_distribution<int> range(20000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt)
        if (const int port = range(pick); CanBindLoopback(port))
            return port;
    // After 200 taken ports the answer is 0, which stands for "none found" and is no port to use.
    return 0;
}
} // namespace

bool RunSiteScript(const std::vector<std::string>& args)
{
    // Single quotes keep blanks, double quotes and dollar signs of an argument from the shell, so
    // an argument must not hold a single quote itself. The script's path is a string literal
    // joined in at compile time.
    std::string command = "'" ZP_ICEGRID_SCRIPT "'";
    for (const auto& a : args)
        command += " '" + a + "'";
    return std::system(command.c_str()) == 0;
}

bool MakeForeignSiteCertificates(const std::string& site)
{
    // env -u drops the variable for this one run only; the test process keeps it, so later
    // RunSiteScript calls still see it.
    const std::string command = "env -u ZP_TEST_CERTIFICATES '" ZP_ICEGRID_SCRIPT "' certs '" + site + "'";
    return std::system(command.c_str()) == 0;
}

CommandResult RunCommand(const std::string& commandLine)
{
    CommandResult result;
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char chunk[512];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        result.output.append(chunk, n);
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not an exit code: it has to be unpacked before a test can
    // compare it with 0.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

CTestSite::CTestSite(const std::string& manifest, const std::vector<std::string>& settings,
                     const std::string& transport)
{
    const auto site = m_dir.path().string();
    {
        // The temporary stream closes at the end of the statement, so the manifest is complete on
        // disk before the script is given its path.
        std::ofstream(m_dir / "servers.manifest") << manifest;
    }
    // The steps run left to right and stop at the first failure. The constructor then returns
    // normally with m_started false, so the destructor still runs the stop step for a half-made
    // site.
    if (!RunSiteScript({"certs", site}) ||
        !RunSiteScript({"config", site, std::to_string(FreePort()), transport}) ||
        !RunSiteScript({"admin", site, ZP_BIN_DIR}))
        return;
    for (const char* file : {"icegrid/site.cfg", "icegrid/client.cfg", "icegrid/backup-client.cfg"})
    {
        // Append mode keeps what the files already hold. The settings go in after the config step
        // and before the app and start steps.
        std::ofstream out(m_dir / file, std::ios::app);
        for (const auto& line : settings)
            out << line << "\n";
    }
    if (!RunSiteScript({"app", site, (m_dir / "servers.manifest").string(), ZP_BIN_DIR}))
        return;
    m_started = RunSiteScript({"start", site});
}

CTestSite::~CTestSite()
{
    // A destructor has nobody to answer: say it, since the site's processes may outlive the test.
    if (!RunSiteScript({"stop", m_dir.path().string()}))
        std::fprintf(stderr, "test site: stopping %s failed\n", m_dir.path().string().c_str());
}

CChildProcess::CChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end; its standard error stays that of
    // the test.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn finds the end of the argument list by the null pointer. It does not search PATH,
    // so argv[0] must be a path to the program.
    args.push_back(nullptr);
    // The extra variables replace inherited ones of the same name.
    std::vector<std::string> envText = extraEnv;
    for (char** e = environ; *e; ++e)
    {
        const std::string entry(*e);
        // The name is kept with its "=", so that an extra "ZP_SITE=x" replaces the inherited
        // "ZP_SITE=y" but leaves a variable such as "ZP_SITE_DIR=z" alone.
        const auto name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& x : extraEnv)
            replaced = replaced || x.rfind(name, 0) == 0;
        if (!replaced)
            envText.push_back(entry);
    }
    // Pointers are taken only once envText is complete: a further push_back could move the strings
    // and leave the pointers dangling.
    std::vector<char*> env;
    for (auto& e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), env.data()) != 0)
        m_pid = -1;
    // The parent must give up its write end, or the pipe would never report its end after the
    // child has gone. When the spawn failed, no writer is left and ReadLine returns nothing at
    // once.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    m_out = fds[0];
}

CChildProcess::~CChildProcess()
{
    // Once reaped, the process id may belong to another process, so it must not be signalled
    // again. SIGKILL also ends a child that a test has stopped.
    if (m_pid > 0 && !m_reaped)
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        ::close(m_out);
}

std::optional<std::string> CChildProcess::ReadLine(std::chrono::milliseconds timeout)
{
    // One end time for the whole call: with a timeout of 1000 ms and half a line after 300 ms, the
    // next poll waits at most 700 ms.
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        // Lines already buffered are served before the clock is looked at, even with a timeout of
        // zero. From "ready\nmore" the caller gets "ready", and "more" waits for its newline in a
        // later call.
        if (auto nl = m_buffer.find('\n'); nl != std::string::npos)
        {
            auto line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_out < 0)
            return std::nullopt;
        pollfd p{m_out, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char chunk[256];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        // Zero is the end of the pipe. Text without a final newline stays in m_buffer and is not
        // returned.
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(chunk, static_cast<size_t>(n));
    }
}

void CChildProcess::Signal(int signal)
{
    if (m_pid <= 0 || m_reaped)
        return;
    // A stopped process must be stopped in all its threads before the test goes on (see StopProcess).
    if (signal == SIGSTOP)
        (void)zp::testing::StopProcess(m_pid);
    else
        ::kill(m_pid, signal);
}

std::optional<int> CChildProcess::Wait(std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (m_pid > 0 && !m_reaped)
    {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
        {
            m_reaped = true;
            // A child ended by a signal answers 128 plus its number, as a shell does: SIGKILL (9)
            // gives 137. The status is given once; a later call finds m_reaped set and returns
            // nothing.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

bool WaitForImpl(const std::function<bool()>& predicate, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    // The predicate is tested before the clock, so one that already holds succeeds even with a
    // limit of zero.
    while (!predicate())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        // Pumping in slices of 20 ms lets calls into this thread's apartment be served between two
        // tests of the predicate; a plain sleep would hold up the very call a test may be waiting
        // for.
        if (CApartment* apartment = CApartment::Current())
            apartment->PumpFor(std::chrono::milliseconds(20));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool ProcessExists(pid_t pid)
{
    // Signal 0 sends nothing and only checks the id. A process of another user (EPERM) exists too,
    // and so does one that has ended but was not yet reaped. Ids of 0 and below would address
    // process groups.
    return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}
} // namespace zp::remote::test
