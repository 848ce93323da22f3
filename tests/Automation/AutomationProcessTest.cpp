// Automation documents across real processes: this test process creates documents of the test document
// program (registered under test ProgIDs in a temporary site with the site's certificates), as a
// single-threaded creator (the apartment's modal wait) and from plain threads; a Qt creator program plays the
// creators that are killed, that detach, and that call while their GUI has timers and sinks to serve.
#include "Client/Aldmoor/PerformanceHistoryLaunch.h"
#include "Com/ClassRegistration.h"
#include "Com/ClassRegistry.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Registry/Registry.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Automation.h"
#include "Remote/MessageLoop.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/VariantWire.h"

#include "Kestling.h"
#include "TestDocument.h"
#include "TestDocumentDriver.h"
#include "TestObjects.h"
#include "TestSite.h"
#include "VariantSpelling.h"
#include "ZpTesting.h"

#include <Ice/Ice.h>
#include <IceSSL/OpenSSL.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <QByteArray>
#include <QtGlobal>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace zp::remote;
using namespace zp::remote::test;
using namespace std::chrono_literals;
using ZpTest::Automation::ITestDocumentPrx;

// SetUpTestSuite registers the test document program under this ProgID and CLSID, so Create can
// start it by name.
constexpr const char* kProgId = "Zephrin.TestDocument";
constexpr const char* kClsid = "{5A0E0002-7E57-4C1A-9E11-0000000000E1}";
constexpr const char* kDocumentProgram = ZP_BIN_DIR "/zp-test-document";
constexpr const char* kCreatorProgram = ZP_BIN_DIR "/zp-test-automation-creator";

const std::string kManifest = "TestA zp_remote_testserver sta " + StringFromGUID(CLSID_TestA) + "\n";

// Reads to the end instead of asking for the size, because files under /proc report a size of 0.
// Binary mode keeps the NUL bytes that separate entries in environ and cmdline. A file that can't
// be opened gives an empty string, and the callers take that as "not there".
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True while pid runs (a zombie has ended).
bool Alive(pid_t pid)
{
    // The line has the form "812 (name) S 1 ...", and the name may itself contain spaces and
    // parentheses. The search therefore goes to the last closing parenthesis; the state letter is
    // two characters after it.
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    // A process that is already gone leaves an empty text, finds no parenthesis and counts as not
    // running.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

// The processes whose environment holds ZP_TEST_DOCUMENT_TAG=tag and that still run.
std::vector<pid_t> TaggedPrograms(const std::string& tag)
{
    std::vector<pid_t> found;
    // The closing NUL is part of the marker, so that a tag ending in 12 does not also match one
    // ending in 123.
    const std::string marker = "ZP_TEST_DOCUMENT_TAG=" + tag + '\0';
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec))
    {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = std::stoi(name);
        // This process is left out because TearDown kills whatever is returned here. A process
        // that ends during the scan merely yields an empty environ.
        if (pid != ::getpid() && ReadFile(entry.path() / "environ").find(marker) != std::string::npos &&
            Alive(pid))
            found.push_back(pid);
    }
    return found;
}

// The zombie children of this process.
int ZombieChildren()
{
    int zombies = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec))
    {
        const std::string stat = ReadFile(entry.path() / "stat");
        const auto close = stat.rfind(')');
        // Skips a process that vanished or whose line is too short to hold both the state and the
        // parent.
        if (close == std::string::npos || close + 4 >= stat.size())
            continue;
        // After the cut the text begins with the state letter followed by the parent's pid, for
        // example "Z 812", and is read in that order.
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        zombies += (state == 'Z' && ppid == ::getpid()) ? 1 : 0;
    }
    return zombies;
}

bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds limit)
{
    return WaitForImpl(predicate, limit);
}

// The test document's interface on a created document.
struct Created
{
    // Starts as a failure, so a creation that did not get as far as setting it can't be taken for
    // a success.
    HRESULT hr = E_FAIL;
    // This reference is what holds the document. Dropping it releases the document even while
    // copies of the proxy below still exist, as ReleasedDocumentEndsItsProgramUnlessShown shows.
    std::shared_ptr<CRemoteObject> object;
    std::shared_ptr<ITestDocumentPrx> document;
};

Created Create(const std::string& progId = kProgId, const std::string& iid = "ITestDocument")
{
    Created made;
    std::shared_ptr<Ice::ObjectPrx> itf;
    made.hr = CreateAutomationDocument(progId, iid, &made.object, &itf);
    // Casting a null proxy gives null again, so after a failed creation document is empty and must
    // not be called.
    made.document = Ice::uncheckedCast<ITestDocumentPrx>(itf);
    return made;
}

int PidOf(const std::shared_ptr<ITestDocumentPrx>& document)
{
    int pid = 0;
    // The call goes through Modal, which turns a failed remote call into an HRESULT. On failure
    // the test is marked as failed and the pid stays 0.
    EXPECT_HR(S_OK, Modal(
                        [&]
                        {
                            pid = document->Pid();
                            return S_OK;
                        }));
    return pid;
}

// The site, the registrations, the message loop and the runtime are shared by the suite. What
// could mix up two tests, namely the tag, the log and the scratch directory, is made for each
// test. Anything changed in the shared part has to be put back by the test that changed it.
class AutomationProcessTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The document and creator programs inherit this setting and so need no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        s_site = new CTestSite(kManifest, {"Zephrin.IdleExit=5"}, "ssl");
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
        // Set before the registration commands below, which inherit it and thereby write into the
        // temporary site.
        qputenv("ZP_SITE", s_site->Path().c_str());
        // The same program is also registered as the performance history viewer, so the launch
        // tests start it and can read its log of calls.
        for (const auto& [progId, clsid] : {std::pair<std::string, std::string>{kProgId, kClsid},
                                            {Zephrin::Kestling::ProgIDPerformanceHistoryView,
                                             Zephrin::Kestling::CLSIDPerformanceHistoryView}})
        {
            const auto registered =
                RunCommand(std::string(kDocumentProgram) + " -Regserver " + progId + " '" + clsid + "'");
            ASSERT_EQ(0, registered.status) << registered.output;
        }
        // The runtime uses this loop, so it is made before Initialize and deleted after
        // Uninitialize.
        s_loop = new CMessageLoop();
        // Static, so that the argument strings outlive this function should the runtime keep the
        // pointers.
        static char arg0[] = "AutomationTests";
        static char* argv[] = {arg0, nullptr};
        int argc = 1;
        ASSERT_HR(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::SingleThreaded, s_loop,
                                                   ProcessRole::Client));
    }
    static void TearDownTestSuite()
    {
        // The runtime goes first, while its message loop and the site it talks to still exist.
        CRemoteRuntime::Uninitialize();
        delete s_loop;
        delete s_site;
    }
    void SetUp() override
    {
        // The test process's pid too: the same test may run at once in another build tree of this machine.
        m_tag = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(::getpid());
        // Programs started by this test inherit the tag, and so do those started by a creator
        // program in between; TaggedPrograms finds them by it.
        qputenv("ZP_TEST_DOCUMENT_TAG", m_tag.c_str());
        qputenv("ZP_TEST_DOCUMENT_LOG", (m_dir / "calls.log").c_str());
        // BadStartsFailAndLeaveNothingRunning leaves its last mode set, which would otherwise
        // spoil the programs of a later test.
        qunsetenv("ZP_TEST_DOCUMENT_MODE");
    }
    void TearDown() override
    {
        EXPECT_EQ(0, SynchronousCallsOnApartment());
        for (const pid_t pid : TaggedPrograms(m_tag))
            ::kill(pid, SIGKILL); // what a failed test left behind
        // An ended program whose status was not collected stays behind as a zombie of this process
        // and is counted here.
        EXPECT_EQ(0, ZombieChildren());
    }
    // True when no program of this test runs within the limit.
    bool ProgramsEnd(std::chrono::milliseconds limit = 5000ms)
    {
        // Polls, because a program ends some time after its document was released.
        return WaitUntil([&] { return TaggedPrograms(m_tag).empty(); }, limit);
    }
    std::vector<std::string> LoggedCalls() const
    {
        // A log that was never written gives an empty list, which is how a test can check that no
        // call was made.
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(m_dir / "calls.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    static void SetStartTimeout(int ms)
    {
        // Changes the communicator shared by the suite and therefore applies to later tests too,
        // until it is set back.
        CRemoteRuntime::Communicator()->getProperties()->setProperty("Zephrin.AutomationStartTimeout",
                                                                     std::to_string(ms));
    }

    static CTestSite* s_site;
    static CMessageLoop* s_loop;
    zp::testing::ScratchDir m_dir;
    std::string m_tag;
};
CTestSite* AutomationProcessTest::s_site = nullptr;
CMessageLoop* AutomationProcessTest::s_loop = nullptr;

// Each creation starts a process of its own that answers; from the apartment thread and from a plain thread.
TEST_F(AutomationProcessTest, EachCreationStartsItsOwnProcess)
{
    auto first = Create();
    ASSERT_HR(S_OK, first.hr) << zp::com::ActivationErrorText();
    std::string echoed;
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            // The quotes and spaces in the text show that it arrives unchanged.
                            echoed = first.document->Echo("Port 1 \"A\"");
                            return S_OK;
                        }));
    EXPECT_EQ("Port 1 \"A\"", echoed);

    Created second;
    int secondPid = 0;
    std::thread plain(
        [&]
        {
            second = Create();
            // The proxy is null after a failed creation, so the pid is asked for after a success
            // alone.
            if (SUCCEEDED(second.hr))
                secondPid = PidOf(second.document);
        });
    // The join blocks, so it runs under PumpWhile and the apartment thread keeps serving its
    // messages until the plain thread has finished.
    ASSERT_HR(S_OK, PumpWhile(
                        [&]
                        {
                            plain.join();
                            return S_OK;
                        }));
    ASSERT_HR(S_OK, second.hr);
    const int firstPid = PidOf(first.document);
    EXPECT_NE(::getpid(), firstPid);
    EXPECT_NE(firstPid, secondPid);
    EXPECT_EQ(2u, TaggedPrograms(m_tag).size());
    EXPECT_TRUE(Alive(firstPid));
    EXPECT_TRUE(Alive(secondPid));
    // Both documents are released here; their proxies go with them.
    first = {};
    second = {};
    EXPECT_TRUE(ProgramsEnd()) << "released documents end their programs";
}

TEST_F(AutomationProcessTest, CreationFailuresNameTheirCause)
{
    const std::string missing = (m_dir / "no-such-program").string();
    const std::string notExecutable = (m_dir / "not-executable").string();
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    // Readable but without any execute bit. On Linux that refuses execution even to root, so the
    // case works under every user.
    std::filesystem::permissions(notExecutable, std::filesystem::perms::owner_read);
    struct Case
    {
        const char* progId;
        const char* clsid;
        std::string program; // empty: an in-process class (no LocalServer32)
        HRESULT expected;
        // The text that the error message has to contain, so that the user can tell which name,
        // key or program was at fault.
        std::string inText;
    } cases[] = {
        {"Zephrin.NoSuchDocument", nullptr, {}, CO_E_CLASSSTRING, "Zephrin.NoSuchDocument"},
        {"Zephrin.InprocOnly",
         "{5A0E0002-7E57-4C1A-9E11-0000000000E2}",
         {},
         REGDB_E_CLASSNOTREG,
         "LocalServer32"},
        {"Zephrin.MissingProgram", "{5A0E0002-7E57-4C1A-9E11-0000000000E3}", missing,
         CO_E_SERVER_EXEC_FAILURE, missing},
        {"Zephrin.NotExecutable", "{5A0E0002-7E57-4C1A-9E11-0000000000E4}", notExecutable,
         CO_E_SERVER_EXEC_FAILURE, notExecutable + ": Permission denied"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.progId);
        zp::com::ClassRegistration registration;
        // The first case registers nothing, so its ProgID can't be resolved at all.
        if (c.clsid)
        {
            ASSERT_HR(S_OK, GUIDFromString(c.clsid, &registration.clsid));
            registration.description = "test class";
            registration.progId = c.progId;
            // The library path need not exist: creation stops at the missing LocalServer32 key,
            // before anything would be loaded.
            ASSERT_HR(S_OK, c.program.empty() ? zp::com::RegisterInprocServer(registration, "/nowhere/lib.so")
                                              : RegisterAutomationDocument(registration, c.program));
        }
        auto made = Create(c.progId);
        EXPECT_HR(c.expected, made.hr);
        EXPECT_FALSE(made.object);
        EXPECT_NE(std::string::npos, zp::com::ActivationErrorText().find(c.inText))
            << zp::com::ActivationErrorText();
        // Removes the class again, because the registry belongs to the site that the whole suite
        // shares.
        if (c.clsid)
        {
            EXPECT_HR(S_OK, UnregisterAutomationDocument(registration));
        }
    }
}

// The keys a program's -Regserver writes, and what its removal leaves.
TEST_F(AutomationProcessTest, RegistrationWritesTheClassItsProgIdsAndTheProgrammableMark)
{
    const std::string clsid = "{5A0E0002-7E57-4C1A-9E11-0000000000E5}";
    // Tells whether a key exists, without regard to its values. It is used after the removal,
    // where even an empty key would be one too many.
    auto has = [](const std::string& key)
    {
        zp::reg::CRegistryKey k;
        return zp::reg::CRegistryKey::Open(HKEY_CLASSES_ROOT, key, KEY_READ, k) == ERROR_SUCCESS;
    };
    // Gives the key's default value, or one of two marker texts, so that a failed comparison shows
    // whether the key or its value was missing.
    auto text = [](const std::string& key)
    {
        zp::reg::CRegistryKey k;
        if (zp::reg::CRegistryKey::Open(HKEY_CLASSES_ROOT, key, KEY_READ, k) != ERROR_SUCCESS)
            return std::string("(no key)");
        return k.ReadString("").value_or("(no value)");
    };
    const auto registered =
        RunCommand(std::string(kDocumentProgram) + " -Regserver Zephrin.RegisteredDocument '" + clsid + "'");
    ASSERT_EQ(0, registered.status) << registered.output;
    EXPECT_EQ(kDocumentProgram, text("CLSID\\" + clsid + "\\LocalServer32"));
    EXPECT_TRUE(has("CLSID\\" + clsid + "\\Programmable"));
    // The name without a version leads through CurVer to the name ending in ".1", and that one
    // leads to the CLSID. The lookup by CLSIDFromText below has to arrive at the same class.
    EXPECT_EQ("Zephrin.RegisteredDocument.1", text("Zephrin.RegisteredDocument\\CurVer"));
    EXPECT_EQ(clsid, text("Zephrin.RegisteredDocument.1\\CLSID"));
    CLSID found{};
    EXPECT_HR(S_OK, CLSIDFromText("Zephrin.RegisteredDocument", &found));
    EXPECT_EQ(clsid, StringFromGUID(found));

    const auto removed = RunCommand(std::string(kDocumentProgram) +
                                    " -Unregserver Zephrin.RegisteredDocument '" + clsid + "'");
    ASSERT_EQ(0, removed.status) << removed.output;
    EXPECT_FALSE(has("CLSID\\" + clsid));
    EXPECT_FALSE(has("Zephrin.RegisteredDocument"));
    EXPECT_FALSE(has("Zephrin.RegisteredDocument.1"));
    // With the ProgIDs gone, creation already fails at the name, the same way as for a ProgID that
    // was never registered.
    EXPECT_HR(CO_E_CLASSSTRING, Create("Zephrin.RegisteredDocument").hr);
}

// A program that does not answer properly is ended, and the creator keeps no zombie.
TEST_F(AutomationProcessTest, BadStartsFailAndLeaveNothingRunning)
{
    // One second keeps the "no-line" case short, where the creator has to wait for the whole
    // time-out.
    SetStartTimeout(1000);
    for (const char* mode : {"exit-before-line", "no-line", "malformed-line", "exit-after-line"})
    {
        SCOPED_TRACE(mode);
        // The program inherits the mode from this process's environment, so it is set before the
        // creation.
        qputenv("ZP_TEST_DOCUMENT_MODE", mode);
        const auto started = std::chrono::steady_clock::now();
        auto made = Create();
        if (std::string(mode) == "exit-after-line")
            EXPECT_TRUE(FAILED(made.hr)) << "the document is gone"; // how it fails depends on the moment
        else
            EXPECT_HR(CO_E_SERVER_EXEC_FAILURE, made.hr);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_TRUE(ProgramsEnd(3000ms));
        EXPECT_EQ(0, ZombieChildren());
    }
    // Puts a long limit back for the tests that follow. The loop uses EXPECT throughout, so this
    // line is reached after a failed check as well.
    SetStartTimeout(20000);
}

TEST_F(AutomationProcessTest, MissingInterfaceReleasesTheDocument)
{
    // The program starts properly but lacks the interface. The caller gets no object it could
    // release, so the failed creation itself has to let the document go.
    auto made = Create(kProgId, "IWendleData");
    EXPECT_HR(E_NOINTERFACE, made.hr);
    EXPECT_FALSE(made.object);
    EXPECT_TRUE(ProgramsEnd());
}

TEST_F(AutomationProcessTest, ReleasedDocumentEndsItsProgramUnlessShown)
{
    auto hidden = Create();
    ASSERT_HR(S_OK, hidden.hr);
    // Drops the last hold on a document without a window, after which its program has no reason to
    // stay.
    hidden = {};
    EXPECT_TRUE(ProgramsEnd());

    auto shown = Create();
    ASSERT_HR(S_OK, shown.hr);
    const int pid = PidOf(shown.document);
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            shown.document->ShowWindow();
                            return S_OK;
                        }));
    auto document = shown.document;
    shown.object = nullptr; // released: the user has the window
    // That something does not happen can't be polled for. The pause gives the program time to end
    // if it were going to.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(Alive(pid));
    // The proxy was copied before the release and still names the document, but the call no longer
    // finds it.
    EXPECT_HR(RPC_E_DISCONNECTED, Modal(
                                      [&]
                                      {
                                          document->Pid();
                                          return S_OK;
                                      }))
        << "a released document is no longer reachable";
    ::kill(pid, SIGTERM);
}

// A program whose user closes it ends even while its creator holds it; later calls fail.
TEST_F(AutomationProcessTest, ClosedWindowEndsAHeldDocument)
{
    CTestDocumentDriver driver;
    ASSERT_TRUE(driver.CreateDispatch(kProgId)) << zp::com::ActivationErrorText();
    const int pid = driver.Pid();
    ASSERT_HR(S_OK, driver.ShowWindow());
    // The driver stays in scope and goes on holding the document, so the end of the program can
    // come from the closed window alone.
    ASSERT_HR(S_OK, driver.CloseWindow());
    EXPECT_TRUE(WaitUntil([&] { return !Alive(pid); }, 5000ms));
    // The call on the ended program comes back as a failed HRESULT instead of an exception.
    EXPECT_TRUE(FAILED(driver.ShowWindow()));
}

// The document notices its creator's death through the connection time-out.
TEST_F(AutomationProcessTest, KilledCreatorReleasesTheDocument)
{
    // The two modes differ in the window: a hidden document has to end with its creator, a shown
    // one belongs to the user and stays.
    for (const char* mode : {"hold", "hold-shown"})
    {
        SCOPED_TRACE(mode);
        // One file per mode, so that the second round does not read the pid left by the first.
        const auto pidFile = m_dir / (std::string(mode) + ".pid");
        CChildProcess creator({kCreatorProgram, mode, kProgId, pidFile.string()});
        // The creator writes the pid of its document's program, so text in the file means that the
        // document exists.
        ASSERT_TRUE(WaitUntil([&] { return !ReadFile(pidFile).empty(); }, 20000ms));
        const pid_t pid = std::stoi(ReadFile(pidFile));
        ASSERT_TRUE(Alive(pid));
        // SIGKILL can't be handled, so the creator has no chance to release anything. The document
        // has to notice the lost connection by itself.
        creator.Signal(SIGKILL);
        // Also collects the creator's exit status, so that it does not remain as a zombie for
        // TearDown to count.
        ASSERT_TRUE(creator.Wait(5000ms).has_value());
        if (std::string(mode) == "hold")
            EXPECT_TRUE(WaitUntil([&] { return !Alive(pid); }, 10000ms))
                << "the document outlived its creator";
        else
        {
            std::this_thread::sleep_for(7000ms); // past the connection time-out (4 s)
            EXPECT_TRUE(Alive(pid)) << "the user's window was closed";
            ::kill(pid, SIGTERM);
        }
    }
}

TEST_F(AutomationProcessTest, DetachedShownDocumentOutlivesItsCreator)
{
    const auto pidFile = m_dir / "detach.pid";
    CChildProcess creator({kCreatorProgram, "detach-shown", kProgId, pidFile.string()});
    // A creator that does not end in time gives -1 and fails the comparison like a wrong exit code
    // does. Once it has ended, the pid file is complete.
    EXPECT_EQ(0, creator.Wait(20000ms).value_or(-1));
    const pid_t pid = std::stoi(ReadFile(pidFile));
    // Waits beyond the connection time-out of 4 s, after which a document still tied to its
    // creator would have ended.
    std::this_thread::sleep_for(5000ms);
    EXPECT_TRUE(Alive(pid));
    ::kill(pid, SIGTERM);
}

// The identity reaches the creator through the pipe alone.
TEST_F(AutomationProcessTest, IdentityAppearsInNoArgumentEnvironmentOrOutput)
{
    const auto outputFile = m_dir / "output.txt";
    // Text still buffered must go to the real output before the descriptors are exchanged, or it
    // would land in the file.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(1), savedErr = ::dup(2);
    // Opened with close-on-exec, yet dup2 does not carry that flag over: descriptors 1 and 2 stay
    // open in the started program and lead to this file.
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(output, 0);
    ::dup2(output, 1);
    ::dup2(output, 2);
    // The creation alone runs redirected. The program keeps the file as its output for as long as
    // it lives, while this process gets its own back at once, so that a failed check below is
    // printed where it is expected.
    auto made = Create();
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    ::close(output);
    ASSERT_HR(S_OK, made.hr);
    const std::string identity = made.object->Object()->ice_getIdentity().name;
    ASSERT_EQ(32u, identity.size());
    const int pid = PidOf(made.document);
    const std::string proc = "/proc/" + std::to_string(pid);
    // The entries in cmdline each end in a NUL. Comparing the whole text proves that there is no
    // third argument.
    EXPECT_EQ(std::string(kDocumentProgram) + '\0' + "-Automation" + '\0', ReadFile(proc + "/cmdline"));
    EXPECT_EQ(std::string::npos, ReadFile(proc + "/environ").find(identity));
    // The program has to end before the file is read, so that output written on its way out is
    // searched too.
    made = {};
    EXPECT_TRUE(ProgramsEnd());
    EXPECT_EQ(std::string::npos, ReadFile(outputFile).find(identity));
}

// Calls on any connection but the creator's find no object; a peer of another authority no connection.
TEST_F(AutomationProcessTest, OnlyTheCreatorsConnectionReachesTheDocument)
{
    auto made = Create();
    ASSERT_HR(S_OK, made.hr);
    // Another connection id makes Ice open a second connection with the same certificates,
    // identity and endpoint, so that the connection is the one thing that differs.
    auto other = made.document->ice_connectionId("another connection");
    EXPECT_HR(RPC_E_DISCONNECTED, Modal(
                                      [&]
                                      {
                                          other->Pid();
                                          return S_OK;
                                      }));
    EXPECT_GT(PidOf(made.document), 0) << "the creator's link still works";

    zp::testing::ScratchDir foreign;
    ASSERT_TRUE(MakeForeignSiteCertificates(foreign.path().string()));
    Ice::InitializationData init;
    // A clone, so that the changes below don't touch the runtime of this process.
    init.properties = CRemoteRuntime::Communicator()->getProperties()->clone();
    init.properties->setProperty("IceSSL.DefaultDir", (foreign.path() / "certificates").string());
    // Empties the stranger's own filter for outgoing connections, so that the refusal can't come
    // from there.
    init.properties->setProperty("IceSSL.TrustOnly.Client", "");
    auto stranger = Ice::initialize(init);
    auto plugin =
        std::dynamic_pointer_cast<IceSSL::OpenSSL::Plugin>(stranger->getPluginManager()->getPlugin("IceSSL"));
    ASSERT_TRUE(plugin);
    // Lifts the certificate purpose check on the stranger's side as well. It has to happen before
    // the first connection, which takes its settings from this context.
    SSL_CTX_set_purpose(plugin->getContext(), X509_PURPOSE_ANY);
    // The text form contains the identity and the endpoint, so the stranger knows everything about
    // the document and lacks only a certificate of the right authority.
    auto strangerProxy = stranger->stringToProxy(made.document->ice_toString());
    // Stays empty if the ping succeeds, and then the check below fails.
    std::string failure;
    try
    {
        strangerProxy->ice_ping();
    }
    catch (const Ice::Exception& e)
    {
        failure = e.ice_id();
    }
    stranger->destroy();
    // The refusal shows as a security error or as a lost connection, depending on which side ends
    // the handshake and when.
    EXPECT_TRUE(failure == "::Ice::SecurityException" || failure == "::Ice::ConnectionLostException")
        << "refused by TLS, not \"" << failure << "\"";
    EXPECT_GT(PidOf(made.document), 0);
}

TEST_F(AutomationProcessTest, ProgramHoldsNoDescriptorOfItsCreator)
{
    // Taken before the creation, so it holds what a careless start could pass on. The pipe made
    // for the start itself is not in it, which is why the pipe ends are counted separately below.
    std::set<std::string> creatorTargets;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec))
        creatorTargets.insert(std::filesystem::read_symlink(entry.path(), ec).string());
    auto made = Create();
    ASSERT_HR(S_OK, made.hr);
    ZpTest::Automation::TextSeq descriptors;
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            descriptors = made.document->Descriptors();
                            return S_OK;
                        }));
    // With an empty list the loops below would check nothing and pass.
    ASSERT_FALSE(descriptors.empty());
    // Sockets and pipes are told apart by their inodes. The program's own pipes (its wake-up pipes) have
    // both ends in the program; an inherited end (the start pipe) would be alone.
    std::map<std::string, int> pipeEnds;
    for (const auto& line : descriptors)
    {
        // A line holds the descriptor number, a space and the target, and stoi stops at the space.
        const int fd = std::stoi(line);
        const std::string target = line.substr(line.find(' ') + 1);
        // The standard streams are passed on to the program on purpose.
        if (fd <= 2)
            continue;
        // Sockets and pipes carry their inode in the target, so an equal target means the same
        // object. A file path could be equal without having been inherited.
        if (target.rfind("socket:", 0) == 0 || target.rfind("pipe:", 0) == 0)
        {
            EXPECT_EQ(0u, creatorTargets.count(target)) << "the creator's descriptor " << line;
        }
        if (target.rfind("pipe:", 0) == 0)
            ++pipeEnds[target];
    }
    for (const auto& [pipe, ends] : pipeEnds)
        EXPECT_EQ(2, ends) << "one end of " << pipe << " is the program's";
}

TEST_F(AutomationProcessTest, DocumentCallsRunOnTheGuiThread)
{
    auto made = Create();
    ASSERT_HR(S_OK, made.hr);
    bool onGui = false;
    ASSERT_HR(S_OK, Modal(
                        [&]
                        {
                            // The document itself reports which thread is serving the call; the
                            // flag starts as false, so a missing answer fails.
                            onGui = made.document->OnGuiThread();
                            return S_OK;
                        }));
    EXPECT_TRUE(onGui);
}

TEST_F(AutomationProcessTest, VariantsCrossWithTypeBoundsAndValues)
{
    auto made = Create();
    ASSERT_HR(S_OK, made.hr);
    // Builds a VARIANT that owns a zero-based array of strings. The type word is passed in
    // separately, and VariantClear at the end of the test's loop frees the array.
    auto bstrArray = [](std::vector<std::string> texts, VARTYPE vt)
    {
        VARIANT v;
        VariantInit(&v);
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
        for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i)
        {
            BSTR b = SysAllocString(texts[static_cast<size_t>(i)].c_str());
            // The array stores a copy of the string, so the local one is freed straight
            // afterwards.
            EXPECT_HR(S_OK, SafeArrayPutElement(array, &i, b));
            SysFreeString(b);
        }
        v.vt = vt;
        v.parray = array;
        return v;
    };
    VARIANT ints;
    VariantInit(&ints);
    // The element count comes first and the lower bound second: four elements with the indexes 1
    // to 4, to show that a bound other than 0 survives.
    SAFEARRAYBOUND bound{4, 1};
    ints.parray = SafeArrayCreate(VT_I4, 1, &bound);
    for (LONG i = 1; i <= 4; ++i)
    {
        // Gives 993, 1993, 2993 and 3993, so a shifted or swapped element would be seen.
        const LONG value = i * 1000 - 7;
        EXPECT_HR(S_OK, SafeArrayPutElement(ints.parray, &i, &value));
    }
    ints.vt = VT_ARRAY; // the type word alone: the array knows its elements
    VARIANT empty;
    VariantInit(&empty);
    struct Case
    {
        const char* name;
        VARIANT value;
        // The brackets hold the lower bound and the count, so [1:4] means four elements from index
        // 1. The type word 0x2008 is VT_ARRAY with VT_BSTR and 0x2003 is VT_ARRAY with VT_I4: the
        // array sent under VT_ARRAY alone comes back with its element type filled in.
        std::string expected;
    } cases[] = {
        {"four BSTRs", bstrArray({"Minor", "Major", "", "Critical"}, VT_ARRAY | VT_BSTR),
         "Variant(vt=0x2008, [0:4], \"Minor\", \"Major\", \"\", \"Critical\")"},
        {"two BSTRs", bstrArray({"a", "b"}, VT_ARRAY | VT_BSTR), "Variant(vt=0x2008, [0:2], \"a\", \"b\")"},
        {"four I4 under VT_ARRAY alone", ints, "Variant(vt=0x2003, [1:4], 993, 1993, 2993, 3993)"},
        {"empty", empty, "Variant(vt=0x0000)"},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Zephrin::Types::Variant> wire, back;
        ASSERT_HR(S_OK, VariantToWire(c.value, wire));
        ASSERT_HR(S_OK, Modal(
                            [&]
                            {
                                back = made.document->EchoVariant(wire);
                                return S_OK;
                            }));
        // Checked against the fixed text and, below, against what was sent. If the first fails and
        // the second holds, the conversion to the wire is at fault and not the round trip.
        EXPECT_EQ(c.expected, zp::test::SpellVariant(back));
        EXPECT_EQ(zp::test::SpellVariant(wire), zp::test::SpellVariant(back));
        (void)VariantClear(&c.value);
    }
}

// A Qt creator waiting on a document call keeps its timers and serves sink calls of another server.
TEST_F(AutomationProcessTest, QtCreatorServesTimersAndSinksDuringACall)
{
    // The checks on timers and sinks are made inside the creator program, and its exit code 0
    // reports that they passed.
    CChildProcess creator({kCreatorProgram, "stall", kProgId, (m_dir / "stall.pid").string()});
    EXPECT_EQ(0, creator.Wait(60s).value_or(-1));
}

// The history viewer's driver in the order the client's commands use it.
TEST_F(AutomationProcessTest, HistoryLaunchSendsFrequencyRangeThenLaunch)
{
    AddPerformanceHistoryStrings();
    PerformanceHistoryLaunch launch;
    launch.lUID = 40017;
    launch.strServerClassId = "{3C5E2F41-98B0-11D1-B72F-00E0290ED062}";
    launch.strServer = "zp-server-1";
    // A bit pattern that is easy to recognise; the log shows it in decimal as 2050080990.
    launch.lToken = 0x7A31C0DE;
    // The quotes have to reach the viewer as part of the text. The log writes them with
    // backslashes, hence the escapes in the expected line.
    launch.strLabel = "Node 7 \"east\" port 3";
    launch.nUnits = 2;
    launch.dStartFreq = 5.0;
    launch.dStopFreq = 65.0;
    launch.thresholdNames = {"Minor", "Major", "Critical", "Ingress"};
    ASSERT_TRUE(LaunchPerformanceHistory(launch)) << zp::com::ActivationErrorText();
    // Shows that the launch released the document, and makes sure that the log is complete before
    // it is read.
    EXPECT_TRUE(ProgramsEnd());
    // The order is part of the check: the frequency range has to be set before the launch call.
    const std::vector<std::string> expected = {
        "IPerformanceStatisticsView.SetFreqRange(5, 65)",
        "IPerformanceStatisticsView.LaunchPSVWithThreshNames(40017, "
        "\"{3C5E2F41-98B0-11D1-B72F-00E0290ED062}\", "
        "\"zp-server-1\", 2050080990, \"Node 7 \\\"east\\\" port 3\", 2, "
        "Variant(vt=0x2008, [0:4], \"Minor\", \"Major\", \"Critical\", \"Ingress\"))",
    };
    EXPECT_EQ(expected, LoggedCalls());
}

TEST_F(AutomationProcessTest, HistoryLaunchWithDatesKeepsEveryBit)
{
    AddPerformanceHistoryStrings();
    PerformanceHistoryLaunch launch;
    launch.lUID = 3;
    launch.strServerClassId = "{3C5E2F41-98B0-11D1-B72F-00E0290ED062}";
    launch.strServer = "127.0.0.1";
    // A negative token has to keep its sign on the way.
    launch.lToken = -5;
    launch.strLabel = "";
    // 0.1 has no exact binary form and is spelled by SpellDouble in the expected text; 42.75 is
    // exact and can be written out.
    launch.dStartFreq = 0.1;
    launch.dStopFreq = 42.75;
    launch.bWithDates = true;
    launch.dtStart = 46007.333333333336; // a date with a time of day that has no short decimal form
    launch.dtStop = 0.0;                 // the zero date
    ASSERT_TRUE(LaunchPerformanceHistory(launch));
    EXPECT_TRUE(ProgramsEnd());
    const auto calls = LoggedCalls();
    // Asserted before the entries are used by index.
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("IPerformanceStatisticsView.SetFreqRange(" + zp::test::SpellDouble(0.1) + ", 42.75)", calls[0]);
    // After the start date come the stop date 0 and the unit count, which this test leaves at 0.
    // The threshold names are not set either and still cross as four empty strings.
    EXPECT_EQ("IPerformanceStatisticsView.LaunchWithDatesAndThreshNames(3, "
              "\"{3C5E2F41-98B0-11D1-B72F-00E0290ED062}\", \"127.0.0.1\", -5, \"\", " +
                  zp::test::SpellDouble(46007.333333333336) +
                  ", 0, 0, Variant(vt=0x2008, [0:4], \"\", \"\", \"\", \"\"))",
              calls[1]);
}

TEST_F(AutomationProcessTest, HistoryLaunchWithoutTheViewerDoesNothing)
{
    AddPerformanceHistoryStrings();
    zp::com::ClassRegistration registration;
    ASSERT_HR(S_OK, GUIDFromString(Zephrin::Kestling::CLSIDPerformanceHistoryView, &registration.clsid));
    const std::string versioned = Zephrin::Kestling::ProgIDPerformanceHistoryView + ".1";
    // The registration made by the program has a versioned and a version-independent name, so both
    // are filled in for the removal to find them.
    registration.progId = versioned;
    registration.versionIndependentProgId = Zephrin::Kestling::ProgIDPerformanceHistoryView;
    ASSERT_HR(S_OK, UnregisterAutomationDocument(registration));
    PerformanceHistoryLaunch launch;
    launch.dStopFreq = 65.0;
    // Without a registered viewer the launch returns false; the two checks after it show that no
    // call was logged and no program started.
    EXPECT_FALSE(LaunchPerformanceHistory(launch));
    EXPECT_TRUE(LoggedCalls().empty());
    EXPECT_TRUE(TaggedPrograms(m_tag).empty());
    // Registers the viewer again, because the suite shares this registration and another launch
    // test may run after this one.
    const auto registered = RunCommand(std::string(kDocumentProgram) + " -Regserver " +
                                       Zephrin::Kestling::ProgIDPerformanceHistoryView + " '" +
                                       Zephrin::Kestling::CLSIDPerformanceHistoryView + "'");
    EXPECT_EQ(0, registered.status) << registered.output;
}
} // namespace
