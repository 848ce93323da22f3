// The live view of a port with a valid plan starts the real live viewer: the site's servers, a headless
// simulated unit on 127.1.85.x taken up with monitoring on for its first port, the client logged in as admin
// in the test process, Wendle registered by its own -Regserver. Its trace log shows the port's traces; the
// test ends it with SIGTERM.
#include "AldmoorHarness.h"
#include "TakenUnitSite.h"
#include "TestSite.h"
#include "UiTesting.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/Ports/JBNPortCmdProc.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"

#include <QTest>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace zp::client::test;

namespace
{
constexpr const char* kLiveUnitAddress = "127.1.85.30";

// The trace lines with points: "time count x y x y ...", count above 0.
int LiveTraceLines(const std::filesystem::path& log)
{
    std::ifstream in(log);
    int n = 0;
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream fields(line);
        double time = 0;
        long count = 0;
        if (fields >> time >> count && count > 0)
            ++n;
    }
    return n;
}
} // namespace

class AldmoorPortLiveTest : public QObject
{
    Q_OBJECT

    CTakenUnitSite m_taken;
    std::unique_ptr<CAldmoorHarness> m_harness;
    std::filesystem::path m_trace;
    std::string m_marker;

    CJBNPortCmdProc* Proc()
    {
        CCommandRouter* router = m_harness->App().GetCommandRouter();
        return router != nullptr
                   ? dynamic_cast<CJBNPortCmdProc*>(&router->GetProcessor(CCommandRouter::PROC_JBN_PORT))
                   : nullptr;
    }

private slots:
    void initTestCase()
    {
        m_trace =
            std::filesystem::temp_directory_path() / ("port-live-" + std::to_string(::getpid()) + ".log");
        m_marker = "port-live-" + std::to_string(::getpid());
        qputenv("ZP_WENDLE_TRACE_LOG", QByteArray::fromStdString(m_trace.string()));
        m_taken.Start(kLiveUnitAddress, {}, false);
        // Set after the site's servers started, so that only the programs this process starts carry it.
        qputenv("ZP_PORT_LIVE_MARKER", QByteArray::fromStdString(m_marker));
        const auto registered =
            zp::remote::test::RunCommand(std::string("'") + ZP_WENDLE_EXE + "' -Regserver");
        QVERIFY2(registered.status == 0, registered.output.c_str());
        m_harness = std::make_unique<CAldmoorHarness>("port-live");
        m_harness->QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(m_harness->Start());
        const int port = m_taken.Port();
        QVERIFY(EventuallyWithEvents([port] { return GetHierarchyTable().Find(port) != nullptr; },
                                     std::chrono::seconds(30)));
    }
    void cleanupTestCase()
    {
        if (m_harness)
            (void)m_harness->Exit();
        m_harness.reset();
        const std::string marker = "ZP_PORT_LIVE_MARKER=" + m_marker;
        for (pid_t pid = ProgramWithMarker(marker); pid != 0; pid = ProgramWithMarker(marker))
        {
            (void)::kill(pid, SIGKILL);
            ::usleep(50000);
        }
        m_taken.Stop();
        qunsetenv("ZP_WENDLE_TRACE_LOG");
        qunsetenv("ZP_PORT_LIVE_MARKER");
        std::filesystem::remove(m_trace);
    }

    void LiveViewShowsThePortsTraces()
    {
        const CHierarchyNode* node = GetHierarchyTable().Find(m_taken.Port());
        QVERIFY(node != nullptr);
        Proc()->SetSelection({BuildHierarchyElement(GetHierarchyTable(), *node)});
        Proc()->OnLiveView();
        const auto messages = m_harness->Messages();
        QVERIFY2(messages.empty(), messages.empty() ? "" : messages.front().c_str());
        // The viewer connects on its own; its first traces arrive within the connect wait.
        QVERIFY2(
            EventuallyWithEvents([&] { return LiveTraceLines(m_trace) >= 2; }, std::chrono::seconds(150)),
            FileText(m_trace.string()).c_str());
        const pid_t wendle = ProgramWithMarker("ZP_PORT_LIVE_MARKER=" + m_marker);
        QVERIFY(wendle != 0);
        QCOMPARE(::kill(wendle, SIGTERM), 0);
        QVERIFY(EventuallyWithEvents([&]
                                     { return ProgramWithMarker("ZP_PORT_LIVE_MARKER=" + m_marker) == 0; },
                                     std::chrono::seconds(10)));
    }
};

ZP_QTEST_SUITE(AldmoorPortLive, AldmoorPortLiveTest)
#include "AldmoorPortLiveTest.moc"
