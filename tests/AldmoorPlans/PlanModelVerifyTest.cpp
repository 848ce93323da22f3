// Plan verification in process: the worker's calls to the recording plan editing and hierarchy model, the
// progress dialog's results, and the GUI thread's timers firing while the worker waits on a server that
// does not answer.
#include "PlanModelFakes.h"

#include "Client/Aldmoor/Plans/VerifyMonitoringPlanAnimate.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <Ice/Communicator.h>

#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zp::client::test::plans;

namespace
{
// The uids form a small tree: ports hang under the card and the card under the unit. init records
// the card's parent and Ports records the ports' parents.
constexpr int kVerifyCard = 8441;
constexpr int kVerifyUnit = 8440;

// Builds a selected port as the tree would give it. The name and the parent card set here are what
// GetResults later hands back for a valid port.
CHierarchyElement VerifyPort(int uid, int card)
{
    CHierarchyElement e;
    e.SetUid(uid);
    e.SetParentUid(card);
    e.SetType(3);
    e.SetName("Port " + std::to_string(uid));
    return e;
}
} // namespace

class AldmoorPlanModelVerifyTest : public QObject
{
    Q_OBJECT

    CPlanFakeSite m_site;
    // Records the message boxes and is made anew for each test, so that onePort can check that
    // none appeared.
    std::unique_ptr<zp::ui::CRecordingUiService> m_ui;

    void Ports(std::initializer_list<std::pair<int, int>> portsAndHr, int card = kVerifyCard)
    {
        for (const auto& [uid, hr] : portsAndHr)
        {
            m_site.plans->ports[uid].validHr = hr;
            m_site.hierarchy->parents[uid] = card;
        }
    }

private slots:
    void initTestCase() { QVERIFY2(m_site.Start("127.0.84.31"), "the plan stand-ins in process"); }
    void cleanupTestCase() { m_site.Stop(); }
    void init()
    {
        m_site.plans->ports.clear();
        m_site.plans->validCalls.clear();
        // Two cards on two units: 8441 under 8440 and 8451 under 8450. The assignment also drops
        // the port entries of the test before.
        m_site.hierarchy->parents = {{kVerifyCard, kVerifyUnit}, {8451, 8450}};
        // unknownUnitsAreNotOneUnit switches this on, and it would otherwise carry over into a
        // later test.
        m_site.hierarchy->bFailAll = false;
        m_ui = std::make_unique<zp::ui::CRecordingUiService>();
    }
    void cleanup() { m_ui.reset(); }

    void onePort_data()
    {
        QTest::addColumn<int>("serverHr");
        QTest::newRow("valid") << 0;
        // The codes don't fit a signed int as literals, hence the casts; onePort compares them as
        // int on both sides.
        QTest::newRow("no plan copy") << static_cast<int>(0x80044312u);
        QTest::newRow("plan off") << static_cast<int>(0x80044314u);
    }
    void onePort()
    {
        QFETCH(int, serverHr);
        Ports({{8442, serverHr}});
        CVerifyMonitoringPlanAnimate verify;
        // Before the run the result is a failure, so the "valid" row can't pass unless Execute
        // really sets it.
        QCOMPARE(verify.m_hrResult, E_UNEXPECTED);
        verify.Execute(m_site.PlanEdit(), 8442);
        // The server's code comes through unchanged, whether it is success or one of the refusals.
        QCOMPARE(static_cast<int>(verify.m_hrResult), serverHr);
        QCOMPARE(m_site.plans->validCalls, std::vector<int>{8442});
        QCOMPARE(verify.GetTitle(), std::string("Monitoring View"));
        QVERIFY(m_ui->messageBoxes.empty());
    }

    void threePortsFirstAndThirdValid()
    {
        // The refusal in the middle is counted and passed over: indexes 0 and 2 are valid, which
        // gives 2 valid, 1 invalid and 3 in total.
        Ports({{8442, 0}, {8443, static_cast<int>(0x80044314u)}, {8444, 0}});
        const std::vector<CHierarchyElement> selection = {
            VerifyPort(8442, kVerifyCard), VerifyPort(8443, kVerifyCard), VerifyPort(8444, kVerifyCard)};
        C3DVerifyMonitoringPlanAnimate verify;
        verify.Execute3D(m_site.PlanEdit(), m_site.Hierarchy(), selection);
        BOOL bSame = FALSE;
        HRESULT hr = E_UNEXPECTED;
        std::vector<long> uids, cards;
        std::vector<std::string> names;
        // Starts at -1, which no count can be, so an untouched value shows.
        int nValid = -1, nInvalid = -1, nTotal = -1;
        verify.GetResults(bSame, hr, uids, cards, names, nValid, nInvalid, nTotal);
        QVERIFY(bSame);
        QCOMPARE(hr, S_OK);
        QCOMPARE(verify.m_validIndexes, (std::vector<int>{0, 2}));
        QCOMPARE(uids, (std::vector<long>{8442, 8444}));
        QCOMPARE(cards, (std::vector<long>{kVerifyCard, kVerifyCard}));
        QCOMPARE(names, (std::vector<std::string>{"Port 8442", "Port 8444"}));
        QCOMPARE(nValid, 2);
        QCOMPARE(nInvalid, 1);
        QCOMPARE(nTotal, 3);
    }

    void noAccessStopsTheChecks()
    {
        // Unlike the refusal in the test above, this code ends the run: it becomes the overall
        // result, and port 8444 is not asked about.
        Ports({{8442, 0}, {8443, static_cast<int>(0x80044005u)}, {8444, 0}});
        const std::vector<CHierarchyElement> selection = {
            VerifyPort(8442, kVerifyCard), VerifyPort(8443, kVerifyCard), VerifyPort(8444, kVerifyCard)};
        C3DVerifyMonitoringPlanAnimate verify;
        verify.Execute3D(m_site.PlanEdit(), m_site.Hierarchy(), selection);
        QCOMPARE(static_cast<unsigned>(verify.m_hrResult), 0x80044005u);
        // The port checked before the stop keeps its place among the valid ones.
        QCOMPARE(verify.m_validIndexes, std::vector<int>{0});
        QCOMPARE(m_site.plans->validCalls, (std::vector<int>{8442, 8443}));
    }

    void portsOnTwoUnitsCheckNothing()
    {
        // The parents lead from 8442 over 8441 to 8440, and from 8452 over 8451 to 8450: two
        // different units.
        Ports({{8442, 0}});
        Ports({{8452, 0}}, 8451);
        const std::vector<CHierarchyElement> selection = {VerifyPort(8442, kVerifyCard),
                                                          VerifyPort(8452, 8451)};
        C3DVerifyMonitoringPlanAnimate verify;
        verify.Execute3D(m_site.PlanEdit(), m_site.Hierarchy(), selection);
        QVERIFY(!verify.m_bSameUnit);
        QCOMPARE(verify.m_hrResult, E_FAIL);
        QVERIFY(m_site.plans->validCalls.empty());
    }

    // Mended: when no port's unit can be found, the ports are not taken for one unit.
    void unknownUnitsAreNotOneUnit()
    {
        Ports({{8442, 0}, {8443, 0}});
        // Both ports share a card and would count as one unit if the lookup worked. With it
        // failing, two unknown units must not pass for equal ones.
        m_site.hierarchy->bFailAll = true;
        const std::vector<CHierarchyElement> selection = {VerifyPort(8442, kVerifyCard),
                                                          VerifyPort(8443, kVerifyCard)};
        C3DVerifyMonitoringPlanAnimate verify;
        verify.Execute3D(m_site.PlanEdit(), m_site.Hierarchy(), selection);
        QVERIFY(!verify.m_bSameUnit);
        QVERIFY(m_site.plans->validCalls.empty());
    }

    // A server that takes its time: the GUI thread's timer keeps firing while the worker waits, and the
    // worker's failure comes back as the result.
    void timersFireDuringTheWait()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // Port 0 lets the kernel pick a free port; getsockname below reads the number back for the
        // proxy.
        addr.sin_port = 0;
        ::inet_pton(AF_INET, "127.0.84.32", &addr.sin_addr);
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
        // Listening is enough for the kernel to complete connections, although this test never
        // calls accept.
        QVERIFY(::listen(listener, 4) == 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        // Accepted by the kernel, never answered: the call waits for its time-out.
        const auto silent = Ice::uncheckedCast<B::IMonitoringPlanEditPrx>(
            m_site.PlanEdit()->ice_getCommunicator()->stringToProxy(
                "silent -f IMonitoringPlanEdit:tcp -h 127.0.84.32 -p " +
                std::to_string(ntohs(addr.sin_port)) + " -t 1500"));
        int ticks = 0;
        QTimer timer;
        CVerifyMonitoringPlanAnimate verify;
        QObject::connect(&timer, &QTimer::timeout,
                         [&]
                         {
                             // The dialog as the user sees it while the worker waits.
                             if (++ticks == 18)
                                 zp::ui::testing::SaveScreenshot(&verify.GetDialog(),
                                                                 "AldmoorPlanModelVerifying");
                         });
        timer.start(100);
        // The timer belongs to this thread, so it can tick only if Execute processes events while
        // the worker waits.
        verify.Execute(silent, 8442);
        // Stopped before ticks and verify, which the lambda holds by reference, go out of scope.
        timer.stop();
        ::close(listener);
        QVERIFY(FAILED(verify.m_hrResult));
        // A wait of 1500 ms spans about 15 timer periods of 100 ms; asking for 10 leaves room for
        // late ticks. The screenshot at tick 18 is not needed for the test to pass.
        QVERIFY2(ticks >= 10, std::to_string(ticks).c_str());
    }
};

ZP_QTEST_SUITE(AldmoorPlanModelVerify, AldmoorPlanModelVerifyTest)
#include "PlanModelVerifyTest.moc"
