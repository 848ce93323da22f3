// Automation documents: starting a document's program and reaching its document (creator side), serving the
// one document of a program (program side), and their registration.
//
// The creator's document links run on a communicator of their own, made from the run time's settings: a
// document program presents the site's client certificate (a client machine holds no other), which the run
// time's communicator rightly refuses as a server (it trusts the site's server subject only, and OpenSSL
// checks the peer's certificate for the server purpose). The document communicator trusts the client subject
// only and checks the peer's certificate for the client purpose instead.
#include "Remote/Automation.h"

#include "Com/ActivationError.h"
#include "Com/ClassRegistry.h"
#include "Registry/Registry.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/CallInterceptor.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteError.h"
#include "Remote/RemoteRuntime.h"

#include "Log/Log.h"
#include "ZpRemote.h"

#include <Ice/Communicator.h>
#include <Ice/Connection.h>
#include <Ice/Current.h>
#include <Ice/Exception.h>
#include <Ice/Identity.h>
#include <Ice/Initialize.h>
#include <Ice/LocalException.h>
#include <Ice/Object.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/Properties.h>
#include <Ice/Proxy.h>
#include <Ice/ServantLocator.h>
#include <IceSSL/OpenSSL.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <linux/close_range.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

// Starts the program registered for a class, learns the address of its object through an inherited
// pipe and calls it over a separate communicator; in the started program the same code serves that
// object. CreateAutomationDocument runs StartProgram, ReadStartLine and ParseStartLine in turn,
// and ends the program when no usable proxy results. PublishAutomationDocument fills g_document,
// opens an adapter and writes the awaited line. CDocumentLocator then binds the first connection
// that knows the name, and ReleaseDocument, reached by a Release call or by that connection's
// close, takes effect once. g_links and g_document each have their own mutex.
extern char** environ;

namespace zp::remote
{
namespace
{
using zp::com::detail::SetActivationError;

// The subject of the site's client certificate (deploy/icegrid/zp-icegrid), which document programs present.
constexpr const char* kDocumentSubject = "CN=zp-site-client";
constexpr const char* kDocumentCategory = "Document";
// StartProgram places the pipe here and PublishAutomationDocument writes to it, so both sides must
// agree on the number.
constexpr int kDocumentFd = 3;
constexpr int kDefaultStartTimeoutMs = 20000;
constexpr std::size_t kMaxLine = 4096;

// ---- creator side
// ------------------------------------------------------------------------------------------

struct DocumentLinks
{
    std::mutex mutex;
    std::shared_ptr<Ice::Communicator> communicator; // made at the first creation
} g_links;

// Makes the communicator on first use, under the lock, so that two threads creating documents at
// once share one. Null when the run time has none. A failed TLS set-up throws and stores nothing,
// so the next call tries again.
std::shared_ptr<Ice::Communicator> DocumentCommunicator()
{
    std::lock_guard lock(g_links.mutex);
    if (g_links.communicator)
        return g_links.communicator;
    auto runtime = CRemoteRuntime::Communicator();
    if (!runtime)
        return nullptr;
    Ice::InitializationData init;
    // A clone, because the TrustOnly setting below must not reach the run time's own properties.
    init.properties = runtime->getProperties()->clone();
    const bool tls = init.properties->getProperty("Zephrin.Transport") != "tcp";
    if (tls)
        init.properties->setProperty("IceSSL.TrustOnly.Client", kDocumentSubject);
    auto communicator = Ice::initialize(init);
    if (tls)
    {
        auto plugin = std::dynamic_pointer_cast<IceSSL::OpenSSL::Plugin>(
            communicator->getPluginManager()->getPlugin("IceSSL"));
        // Has to happen before the first connection, which takes its verification settings from
        // this context. The cast gives null when the plug-in is not the OpenSSL one.
        if (!plugin || SSL_CTX_set_purpose(plugin->getContext(), X509_PURPOSE_SSL_CLIENT) != 1)
        {
            // An Ice communicator must be destroyed explicitly before its last reference goes.
            communicator->destroy();
            throw std::runtime_error("the TLS context of the document links cannot be set up");
        }
    }
    g_links.communicator = communicator;
    return communicator;
}

// True while pid names a process that has not ended (a zombie has ended).
bool Running(pid_t pid)
{
    // Signal 0 only tests whether the pid can be signalled. A zombie passes this test, which is
    // why the state in /proc is read as well.
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    // Zero-filled and read one byte short, so the text ends in a zero: a ')' in the last place
    // read is followed by that zero, and the test stops before it looks at close[2].
    char stat[512] = {};
    const size_t n = std::fread(stat, 1, sizeof stat - 1, file);
    std::fclose(file);
    const char* close = std::strrchr(stat, ')'); // the name may hold anything but ends before ") S"
    return n > 0 && close && close[1] == ' ' && close[2] != 'Z' && close[2] != 'X';
}

// Ends a program that did not answer properly: SIGTERM, and SIGKILL when it is still there after a second.
void EndProgram(pid_t pid)
{
    // kill takes 0 as the caller's own process group and -1 as every process it may signal, so an
    // unset pid must not get there.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // The program is a grandchild, which waitpid cannot wait for, so its end is polled every 10
    // ms, for about a second at most.
    while (Running(pid) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (Running(pid))
        ::kill(pid, SIGKILL);
}

// Async-signal-safe record writer for the forked children: a letter and a decimal number.
void WriteRecord(int fd, char kind, long value)
{
    char text[32];
    char digits[24];
    int n = 0;
    unsigned long v = value < 0 ? 0 : static_cast<unsigned long>(value);
    do
    {
        // Digits come out lowest first and are turned round below: 305 is stored as 5, 0, 3 and
        // written as 305. The do loop gives the value 0 its one digit.
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 23);
    int length = 0;
    text[length++] = kind;
    while (n > 0)
        text[length++] = digits[--n];
    text[length++] = '\n';
    // So short a write to a pipe is atomic, so the records of the two children do not mix.
    [[maybe_unused]] const ssize_t written = ::write(fd, text, static_cast<size_t>(length));
}

void CloseBoth(int fds[2])
{
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0)
            ::close(fds[i]);
}

// A pipe whose both ends are close-on-exec and above the descriptors the program gets.
bool HighPipe(int fds[2])
{
    int raw[2];
    if (::pipe2(raw, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i)
    {
        // Numbers from 10 up keep the pipe ends clear of 0 and 3, which the grandchild overwrites
        // with dup2. A dup2 of 3 onto itself would also leave close-on-exec set and lose the pipe
        // at exec.
        fds[i] = ::fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
        ::close(raw[i]);
    }
    if (fds[0] >= 0 && fds[1] >= 0)
        return true;
    CloseBoth(fds);
    return false;
}

struct StartedProgram
{
    pid_t pid = -1;
    int line = -1; // the read end of the document pipe
};

// Starts path with "-Automation" as the creator's grandchild in a session of its own: the document pipe's
// write end as descriptor 3, stdin from /dev/null, stdout and stderr as the creator's, nothing else.
[[nodiscard]] HRESULT StartProgram(const std::string& path, StartedProgram& started)
{
    int line[2] = {-1, -1};
    int control[2] = {-1, -1}; // the grandchild's pid, or exec's errno; closed by a successful exec
    if (!HighPipe(line) || !HighPipe(control))
    {
        CloseBoth(line);
        SetActivationError("cannot start " + path + ": no pipe: " + std::strerror(errno));
        return CO_E_SERVER_EXEC_FAILURE;
    }
    static char automationSwitch[] = "-Automation";
    // Prepared before the fork, as the child may not allocate memory.
    char* const argv[] = {const_cast<char*>(path.c_str()), automationSwitch, nullptr};
    const pid_t middle = ::fork();
    if (middle == 0)
    {
        // Between fork and exec: async-signal-safe calls only.
        ::setsid();
        // The second fork lets the middle child end at once. The creator reaps that one below,
        // while the orphaned program passes to init or a subreaper and leaves the creator no
        // zombie.
        const pid_t grandchild = ::fork();
        if (grandchild != 0)
        {
            WriteRecord(control[1], grandchild > 0 ? 'P' : 'E', grandchild > 0 ? grandchild : errno);
            ::_exit(0);
        }
        // The signal mask and ignored signals survive exec: a program that inherited a blocked
        // SIGTERM would not react to EndProgram's first signal.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &standard, nullptr);
        const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // dup2 clears close-on-exec on its target, so 0 and 3 survive exec. The descriptors from 4
        // up are marked rather than closed, because control[1] must still report a failing exec.
        if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(line[1], kDocumentFd) < 0 ||
            ::syscall(SYS_close_range, kDocumentFd + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        {
            WriteRecord(control[1], 'E', errno);
            ::_exit(127);
        }
        ::execve(argv[0], argv, environ);
        // Reached only when exec failed; a missing file (ENOENT, 2) is sent as E2.
        WriteRecord(control[1], 'E', errno);
        ::_exit(127);
    }
    // Saved before the closes, which may change errno. The creator's write ends have to go, or its
    // reads would never see the end of either pipe.
    const int forkError = errno;
    ::close(line[1]);
    ::close(control[1]);
    if (middle < 0)
    {
        ::close(line[0]);
        ::close(control[0]);
        SetActivationError("cannot start " + path + ": " + std::strerror(forkError));
        return CO_E_SERVER_EXEC_FAILURE;
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR)
    {
    }
    // The control pipe closes at the grandchild's exec (or its end), right after the start.
    std::string records;
    char chunk[64];
    for (;;)
    {
        // Gives 0 once all write ends are closed. After 256 stored bytes further input is read and
        // dropped, so the loop still runs to the end.
        const ssize_t n = ::read(control[0], chunk, sizeof chunk);
        if (n > 0 && records.size() < 256)
            records.append(chunk, static_cast<size_t>(n));
        else if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    ::close(control[0]);
    int execError = 0;
    // The children write in no fixed order, so all records are taken before the result is judged.
    // P812 alone is a start; P812 with E2 is a failure despite the pid.
    for (size_t at = 0; at < records.size();)
    {
        const size_t end = records.find('\n', at);
        if (end == std::string::npos)
            break;
        const long value = std::strtol(records.c_str() + at + 1, nullptr, 10);
        if (records[at] == 'P')
            started.pid = static_cast<pid_t>(value);
        else if (records[at] == 'E')
            execError = static_cast<int>(value);
        at = end + 1;
    }
    if (execError != 0 || started.pid <= 0)
    {
        ::close(line[0]);
        SetActivationError("cannot start " + path + ": " + std::strerror(execError ? execError : ECHILD));
        return CO_E_SERVER_EXEC_FAILURE;
    }
    // The caller owns this descriptor now and has to close it.
    started.line = line[0];
    return S_OK;
}

// Reads the program's one line within the time-out. nullopt when it ended first or stayed silent; why says
// which.
std::optional<std::string> ReadStartLine(int fd, std::chrono::milliseconds timeout, std::string& why)
{
    // One deadline covers the whole line, so a program that sends it byte by byte gains no time.
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::string text;
    for (;;)
    {
        // Looked for ahead of the limits, so a complete line counts even when the time has just
        // run out. Bytes after the newline are dropped.
        if (const auto nl = text.find('\n'); nl != std::string::npos)
            return text.substr(0, nl);
        if (text.size() > kMaxLine)
        {
            why = "answered a line longer than " + std::to_string(kMaxLine) + " bytes";
            return std::nullopt;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            why = "did not answer within " + std::to_string(timeout.count()) + " ms";
            return std::nullopt;
        }
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of at most 100 ms: with 250 ms left it polls for about 100, 100 and 50,
        // checking the deadline in between.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        if (ready < 0 && errno != EINTR)
        {
            why = std::string("cannot be read from: ") + std::strerror(errno);
            return std::nullopt;
        }
        if (ready <= 0)
            continue;
        char chunk[512];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0)
        {
            why = text.empty() ? "ended before it answered" : "ended in the middle of its answer";
            return std::nullopt;
        }
        if (n > 0)
            text.append(chunk, static_cast<size_t>(n));
    }
}

bool IsHex128(const std::string& name)
{
    if (name.size() != 32)
        return false;
    for (const char c : name)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// "PID PROXY": the pid of the program started and a direct proxy of its document.
std::shared_ptr<Ice::ObjectPrx> ParseStartLine(const std::shared_ptr<Ice::Communicator>& communicator,
                                               const std::string& line, pid_t pid, std::string& why)
{
    const auto space = line.find(' ');
    char* end = nullptr;
    // The number must stop exactly at the space and equal the pid from the control pipe: for pid
    // 812, "812 x" gets through here, while "812a x" and "813 x" do not.
    const long announced = space == std::string::npos ? -1 : std::strtol(line.c_str(), &end, 10);
    if (space == std::string::npos || end != line.c_str() + space || announced != pid)
    {
        why = "answered a malformed line";
        return nullptr;
    }
    std::shared_ptr<Ice::ObjectPrx> proxy;
    try
    {
        proxy = communicator->stringToProxy(line.substr(space + 1));
    }
    catch (const Ice::Exception&)
    {
        proxy = nullptr;
    }
    // stringToProxy gives null for an empty text. The proxy must carry endpoints and no adapter
    // id, so that no locator is needed to reach the document, and no facet, since the caller asks
    // for its interface afterwards.
    if (!proxy || proxy->ice_getIdentity().category != kDocumentCategory ||
        !IsHex128(proxy->ice_getIdentity().name) || proxy->ice_getEndpoints().empty() ||
        !proxy->ice_getAdapterId().empty() || !proxy->ice_getFacet().empty())
    {
        why = "answered a malformed line";
        return nullptr;
    }
    return proxy;
}

// ---- program side
// ------------------------------------------------------------------------------------------

struct PublishedDocument
{
    // Guards all fields below. Hooks are taken out under it and run after the unlock, as they may
    // call SetUserControl or the like, which would deadlock on this non-recursive mutex.
    std::mutex mutex;
    // Stays true after the release, so a process publishes one document in its life.
    bool published = false;
    bool released = false;
    std::string name;                                           // the identity's random part
    std::map<std::string, std::shared_ptr<Ice::Object>> facets; // "" is ObjectControl
    std::shared_ptr<Ice::Connection> creator;                   // the first connection that came
    std::function<void()> destroyed;
    std::function<void()> quit;
    bool userControl = false;
} g_document;

// The quit function goes first, then the message loop; exit is left for an apartment that is no
// CMessageLoop.
void EndThisProgram()
{
    std::function<void()> quit;
    {
        std::lock_guard lock(g_document.mutex);
        quit = g_document.quit;
    }
    if (quit)
    {
        quit();
        return;
    }
    if (auto* loop = dynamic_cast<CMessageLoop*>(CRemoteRuntime::Apartment()))
    {
        loop->Quit();
        return;
    }
    std::exit(0);
}

// The Release call and the connection's close can both lead here. The released flag, tested and
// set under one lock, lets only the first through; before publication nothing happens.
void ReleaseDocument()
{
    std::function<void()> hook;
    std::map<std::string, std::shared_ptr<Ice::Object>> facets;
    bool userControl = false;
    {
        std::lock_guard lock(g_document.mutex);
        if (!g_document.published || g_document.released)
            return;
        g_document.released = true;
        // Moved out so that the hook and the servants' destructors run without the lock.
        hook = std::move(g_document.destroyed);
        facets = std::move(g_document.facets);
        g_document.creator = nullptr;
        userControl = g_document.userControl;
    }
    facets.clear(); // the servants go when their last dispatch ends
    // A given hook alone decides what becomes of the program; user control is not looked at then.
    if (hook)
    {
        try
        {
            hook();
        }
        catch (...)
        {
            zp::log::Write(zp::log::Level::Error, "remote", "the automation document's release hook threw");
        }
        return;
    }
    if (!userControl)
        EndThisProgram();
}

// Brings an explicit release onto the same path as a lost connection.
class CDocumentControl final : public Zephrin::Remote::ObjectControl
{
public:
    void Release(const Ice::Current&) override { ReleaseDocument(); }
};

// Finds the document's servants for the calls of its creator only; any other caller finds no object.
class CDocumentLocator final : public Ice::ServantLocator
{
public:
    // Ice asks here for each request to the category, and a null result reaches the caller as
    // ObjectNotExistException. The returned pointer keeps the servant alive when the document is
    // released during the call.
    std::shared_ptr<Ice::Object> locate(const Ice::Current& current, std::shared_ptr<void>&) override
    {
        bool bind = false;
        std::shared_ptr<Ice::Object> servant;
        {
            std::lock_guard lock(g_document.mutex);
            // The name is compared before a connection is bound, so a caller that lacks it cannot
            // take the creator's place. current.con is null for a call from within the same
            // process.
            if (g_document.released || !current.con || current.id.name != g_document.name)
                return nullptr;
            if (!g_document.creator)
            {
                g_document.creator = current.con;
                bind = true;
            }
            else if (g_document.creator != current.con)
                return nullptr;
            if (auto it = g_document.facets.find(current.facet); it != g_document.facets.end())
                servant = it->second;
        }
        // Done after the unlock, because ReleaseDocument takes the same mutex.
        if (bind) // runs at once when the connection has closed already
            current.con->setCloseCallback([](const std::shared_ptr<Ice::Connection>&) { ReleaseDocument(); });
        if (!servant)
            throw Ice::FacetNotExistException(__FILE__, __LINE__, current.id, current.facet,
                                              current.operation);
        return servant;
    }
    void finished(const Ice::Current&, const std::shared_ptr<Ice::Object>&,
                  const std::shared_ptr<void>&) override
    {
    }
    void deactivate(const std::string&) override {}
};

// write may take only part of the text, so the rest is offered again from done on.
[[nodiscard]] bool WriteAll(int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();)
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string RandomName()
{
    unsigned char bytes[16];
    for (size_t got = 0; got < sizeof bytes;)
    {
        // May be interrupted or return fewer bytes than asked, hence the loop until all 16 are
        // there.
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("no random source");
        got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string name;
    for (const unsigned char b : bytes)
    {
        // High half first: the byte 0xA7 becomes "a7", and 16 bytes give the 32 digits IsHex128
        // asks for.
        name += digits[b >> 4];
        name += digits[b & 15];
    }
    return name;
}
} // namespace

// Nothing may leave a noexcept function, so exceptions, such as the one from DocumentCommunicator,
// become an HRESULT. Both results stay null unless every step succeeded.
HRESULT CreateAutomationDocument(std::string_view progIdOrClsidText, const std::string& iid,
                                 std::shared_ptr<CRemoteObject>* object,
                                 std::shared_ptr<Ice::ObjectPrx>* itf) noexcept
{
    if (!object || !itf)
        return E_POINTER;
    *object = nullptr;
    *itf = nullptr;
    try
    {
        CLSID clsid{};
        if (FAILED(CLSIDFromText(progIdOrClsidText, &clsid)))
        {
            SetActivationError("no class is registered as \"" + std::string(progIdOrClsidText) + "\"");
            return CO_E_CLASSSTRING;
        }
        const std::string key = "CLSID\\" + StringFromGUID(clsid) + "\\LocalServer32";
        zp::reg::CRegistryKey server;
        std::optional<std::string> path;
        if (zp::reg::CRegistryKey::Open(HKEY_CLASSES_ROOT, key, KEY_READ, server) == ERROR_SUCCESS)
            path = server.ReadString("");
        if (!path || path->empty())
        {
            SetActivationError("HKEY_CLASSES_ROOT\\" + key + " names no program");
            return REGDB_E_CLASSNOTREG;
        }
        // Fetched before the start, so a missing run time or a failed TLS set-up leaves no process
        // behind.
        auto communicator = DocumentCommunicator();
        if (!communicator)
            return CO_E_NOTINITIALIZED;
        const auto timeout = std::chrono::milliseconds(
            CRemoteRuntime::SettingAsInt("Zephrin.AutomationStartTimeout", kDefaultStartTimeoutMs));

        StartedProgram started;
        if (const HRESULT hr = StartProgram(*path, started); FAILED(hr))
            return hr;
        std::optional<std::string> line;
        std::string why;
        // The lambda fills line and why in this frame. The wait itself may fail too, and then
        // waited holds the reason instead of why.
        const HRESULT waited = PumpWhile(
            [&]
            {
                line = ReadStartLine(started.line, timeout, why);
                return S_OK;
            });
        ::close(started.line);
        std::shared_ptr<Ice::ObjectPrx> proxy;
        if (SUCCEEDED(waited) && line)
            proxy = ParseStartLine(communicator, *line, started.pid, why);
        if (!proxy)
        {
            // This pid came through the control pipe, so a program whose line was wrong or missing
            // can still be ended.
            EndProgram(started.pid);
            SetActivationError("the program " + *path + " " + (FAILED(waited) ? HResultText(waited) : why));
            return CO_E_SERVER_EXEC_FAILURE;
        }
        auto made = std::make_shared<CRemoteObject>(proxy);
        std::shared_ptr<Ice::ObjectPrx> facet;
        if (const HRESULT hr = made->QueryInterface(iid, facet); FAILED(hr))
        {
            // Released here, its program ends; a program that could not even answer is ended.
            made = nullptr;
            if (hr != E_NOINTERFACE)
                EndProgram(started.pid);
            return hr;
        }
        *object = std::move(made);
        *itf = std::move(facet);
        return S_OK;
    }
    catch (...)
    {
        *object = nullptr;
        *itf = nullptr;
        return HResultFromException(std::current_exception());
    }
}

HRESULT PublishAutomationDocument(CObjectFacets document)
{
    auto communicator = CRemoteRuntime::Communicator();
    if (!communicator)
        return CO_E_NOTINITIALIZED;
    // Fails when descriptor 3 is not open, the sign that no pipe was handed over.
    if (::fcntl(kDocumentFd, F_GETFD) < 0)
        return E_UNEXPECTED; // not started by a creator
    {
        std::lock_guard lock(g_document.mutex);
        if (g_document.published)
            return E_UNEXPECTED;
    }
    try
    {
        const std::string name = RandomName();
        std::map<std::string, std::shared_ptr<Ice::Object>> facets;
        facets[""] = std::make_shared<CCallInterceptor>(std::make_shared<CDocumentControl>(), std::string());
        for (const auto& [facet, servant] : document.facets)
            facets[facet] = std::make_shared<CCallInterceptor>(servant, facet);
        const auto transport = CRemoteRuntime::Setting("Zephrin.Transport", "ssl");
        // Without a port the system picks a free one, which the proxy made below carries. The
        // loopback address keeps other machines out.
        auto adapter = communicator->createObjectAdapterWithEndpoints("ZephrinAutomationDocument",
                                                                      transport + " -h 127.0.0.1");
        adapter->addServantLocator(std::make_shared<CDocumentLocator>(), kDocumentCategory);
        {
            // Filled before the adapter is activated, since the locator reads the name and facets
            // as soon as calls come in.
            std::lock_guard lock(g_document.mutex);
            g_document.published = true;
            g_document.name = name;
            g_document.facets = std::move(facets);
            g_document.destroyed = std::move(document.destroyed);
        }
        // Comes before the line is written, because the creator may call as soon as it has read
        // it.
        adapter->activate();
        const auto proxy = adapter->createProxy(Ice::Identity{name, kDocumentCategory});
        const std::string line = std::to_string(::getpid()) + " " + communicator->proxyToString(proxy) + "\n";
        const bool written = WriteAll(kDocumentFd, line);
        ::close(kDocumentFd);
        return written ? S_OK : RPC_E_DISCONNECTED; // the creator is gone
    }
    catch (...)
    {
        ::close(kDocumentFd);
        // With the descriptor closed, ReadStartLine sees the end of the pipe at once instead of
        // waiting out its time.
        return HResultFromException(std::current_exception());
    }
}

// The value counts at the moment of release; a later change does not undo a quit already begun.
void SetUserControl(bool userControl)
{
    std::lock_guard lock(g_document.mutex);
    g_document.userControl = userControl;
}

bool UserControl()
{
    std::lock_guard lock(g_document.mutex);
    return g_document.userControl;
}

void SetProgramQuit(std::function<void()> quit)
{
    std::lock_guard lock(g_document.mutex);
    g_document.quit = std::move(quit);
}

// True from publication on, even before the creator's first call has bound its connection.
bool AutomationDocumentHeld()
{
    std::lock_guard lock(g_document.mutex);
    return g_document.published && !g_document.released;
}

HRESULT RegisterAutomationDocument(const zp::com::ClassRegistration& registration,
                                   std::string_view executablePath)
{
    // Copied so that the caller's registration keeps its own programmable value.
    zp::com::ClassRegistration document = registration;
    document.programmable = true;
    return zp::com::RegisterLocalServer(document, executablePath);
}

HRESULT UnregisterAutomationDocument(const zp::com::ClassRegistration& registration)
{
    return zp::com::RemoveClassRegistration(registration);
}

namespace detail
{
// Taken out under the lock but destroyed outside it, since destroy may wait for work still under
// way. Does nothing when no document was ever created.
void ShutdownAutomation()
{
    std::shared_ptr<Ice::Communicator> communicator;
    {
        std::lock_guard lock(g_links.mutex);
        communicator = std::move(g_links.communicator);
    }
    if (communicator)
        (void)PumpWhile(
            [&]
            {
                communicator->destroy();
                return S_OK;
            });
}
} // namespace detail
} // namespace zp::remote
