// The plan functions on the real road: the site's real servers, two headless simulated units (127.0.84.101
// and .102) each with a card in slot 2 taken up through the central server, the client logged in as admin
// in the test process (its device tree gives the ports' cards and units). Plans are copied and pasted
// through the front, the paste dialog answered by clicking it and the message boxes by the harness, and
// each pasted plan is read back from its simulated card through the generated stubs; the plans are
// verified through the front and the hierarchy model.
#include "AldmoorRoadSite.h"
#include "PasteDialogAnswers.h"
#include "TakenUnitSite.h"
#include "UiTesting.h"

#include "Client/Aldmoor/Plans/MonitoringPlanUtilities.h"
#include "Client/Aldmoor/Plans/MPPasteAnimate.h"
#include "Client/Aldmoor/Plans/PlanIds.h"
#include "Client/Aldmoor/Plans/VerifyMonitoringPlanAnimate.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/JBN1MONPLANSVR.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Ui/DialogCodes.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibPlans.h"
#include "PIMBROOKLib.h"

#include <QTest>

#include <algorithm>

using namespace zp::client::test;
using zp::client::test::plans::CPasteDialogAnswers;
namespace B = Zephrin::Brenmarsh;
namespace P = Zephrin::Pimbrook;

namespace
{
// Both units live on the loopback range of this machine and are told apart by address alone; the
// same strings serve to take the units up and to read their cards directly.
constexpr const char* kRoadUnit1 = "127.0.84.101";
constexpr const char* kRoadUnit2 = "127.0.84.102";
// The class created in initTestCase for its IJBNProperties interface, which the client code then
// uses for the whole run.
constexpr CLSID kRoadCardManager = MakeGuid("{E1E1F601-5464-11D1-B74D-00A0C909E2DC}");

// A card's plan reduced to what the tests compare. The default value, revision 0.0 with no
// frequencies, is also what RoadCardPlan gives when the card can't be read, so comparing it with
// kRoadCopied fails.
struct CardPlan
{
    unsigned major = 0;
    unsigned minor = 0;
    std::vector<double> freqs; // the enabled measurements, ascending
};

// The plan the simulated card holds for one port of its card in slot 2.
CardPlan RoadCardPlan(const char* address, int port)
{
    // Reads past the central server, straight from the card, so that a plan which was stored but
    // did not reach the card is noticed.
    CardPlan plan;
    CLIENT* client = zp::device::CreateDeviceClient(address, JBN1MONPLANSVR, 1);
    if (!client)
        return plan;
    // The port number is the index used in the units' ports arrays: the plan saved for ports[3] is
    // read back here as port 3.
    JBN1PortIdStc id{2, static_cast<u_short>(port)};
    // Zeroed because the XDR decoding allocates the measurement array itself when it finds a null
    // pointer there.
    JBN1RetMeasConfigStc got{};
    if (jbn1monplansvr_monplangetmeasconfig_1(&id, &got, client) == RPC_SUCCESS)
    {
        plan.major = got.MonPlanRev.uMajorRevNo;
        plan.minor = got.MonPlanRev.uMinorRevNo;
        for (u_int i = 0; i < got.Meas.Meas_len; ++i)
            if (got.Meas.Meas_val[i].nEnabled != 0)
                plan.freqs.push_back(got.Meas.Meas_val[i].dwFreq);
        // Sorted because the callers compare the vector element by element with kRoadCopied, while
        // the card may list its measurements in another order.
        std::sort(plan.freqs.begin(), plan.freqs.end());
        // Frees what the decoding allocated inside got, not got itself. The frequencies have been
        // copied out by now.
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_JBN1RetMeasConfigStc), reinterpret_cast<char*>(&got));
    }
    clnt_destroy(client);
    return plan;
}

// Has to stay ascending, since it is compared directly with the sorted list from RoadCardPlan.
const std::vector<double> kRoadCopied = {10.0, 20.0, 30.0, 40.0};
} // namespace

// Qt Test runs the slots in the order they are declared, and these tests depend on it. The source
// plan on unit 1, port 0 is made once and copied by several tests, verifyOnePort leaves port 1
// empty for the next test, and the last two tests stop a simulator and the hierarchy model without
// starting them again. A new test belongs before those two.
class AldmoorPlanModelRoadTest : public QObject, protected CAldmoorRoadSite
{
    Q_OBJECT

    CClientTestSite::CTakenUnit m_unit1, m_unit2;
    // Holds the remote object behind the properties interface given to the client, so it is
    // released after that interface has been taken back.
    std::shared_ptr<zp::remote::CRemoteObject> m_cardObject;
    // Keeps the copied plan between CopyPlan and the pastes that follow, and gives the plan
    // editing interface to the models and the verifiers.
    std::unique_ptr<CMonitoringPlanUtilities> m_utilities;

    // The port's plan emptied and switched off, through the model as the editor would.
    bool EmptyPlan(int port)
    {
        CMonitoringPlan plan;
        // The plan is loaded before it is changed because a save is accepted against the edit
        // version it was loaded with; twoPlansOneEditVersion shows what happens to a stale one.
        if (!plan.GetLatest(port, m_utilities->GetPlanEdit(), TRUE))
            return false;
        // The iterator hands out indexes of measurements that are present, and a negative index
        // ends the loop. Measurements are deleted by that index while the iteration is still going
        // on.
        CMonitoringPlanIter present(plan, CMonitoringPlanIter::MP_ITER_PRESENT);
        for (int i = present.Next(); i >= 0; i = present.Next())
            plan.DeleteMeasurement(i);
        // The first argument is the monitoring switch: 0 here, 1 in MakeSourcePlan, with the other
        // arguments the same in both.
        plan.SetHeaderInfo(0, 1, 1, 1, 1, 1);
        return SUCCEEDED(plan.Save(port, m_utilities->GetPlanEdit(), TRUE));
    }
    // The source's plan: exactly the four copied frequencies, monitoring on.
    bool MakeSourcePlan(int port)
    {
        CMonitoringPlan plan;
        if (!plan.GetLatest(port, m_utilities->GetPlanEdit(), FALSE))
            return false;
        // Whatever the port held is removed first, so that the card ends up with the four
        // frequencies and no others.
        CMonitoringPlanIter present(plan, CMonitoringPlanIter::MP_ITER_PRESENT);
        for (int i = present.Next(); i >= 0; i = present.Next())
            plan.DeleteMeasurement(i);
        for (double f : kRoadCopied)
        {
            // Starts from a copy of the plan's default measurement, so that what SetParameters
            // does not set keeps the plan's own defaults.
            CMPMeasurement m(plan.GetDefaultMeasurement());
            m.SetParameters(1, f, 20, 1, 2, 3);
            if (!plan.AddMeasurement(m))
                return false;
        }
        plan.SetHeaderInfo(1, 1, 1, 1, 1, 1);
        // The save goes to the central server, which passes the plan on to the card; initTestCase
        // proves that by reading the card afterwards.
        return SUCCEEDED(plan.Save(port, m_utilities->GetPlanEdit(), TRUE));
    }
    // Runs the pastes as the front does, in the order of the targets. The callers check dialogs,
    // messages and cards as soon as this returns. Answers have to be queued before the call,
    // because the dialogs come up during Start.
    void Paste(const std::vector<std::pair<int, std::string>>& targets)
    {
        CMPPasteAnimate paste;
        paste.SetPlanUtilities(m_utilities.get());
        for (const auto& [uid, name] : targets)
            paste.AddTarget(uid, name);
        paste.Start("Paste");
    }
    // The card holds the copied plan under a revision newer than before.
    void CheckOnCard(const char* address, int port, const CardPlan& before)
    {
        // The frequencies alone would not prove a paste, since the port might have held them
        // already; the higher major revision shows that the card took a new plan. The minor
        // revision is not looked at. A failed check returns from this helper and marks the running
        // test as failed.
        const CardPlan after = RoadCardPlan(address, port);
        QCOMPARE(after.freqs, kRoadCopied);
        QVERIFY2(after.major > before.major,
                 (std::to_string(before.major) + " -> " + std::to_string(after.major)).c_str());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(StartRoadSite());
        // Unit 1 last: the site's simulator commands go to it.
        QVERIFY(m_site->TakeUpUnit(kRoadUnit2, {}, m_unit2));
        QVERIFY(m_site->TakeUpUnit(kRoadUnit1, {}, m_unit1));
        QVERIFY(StartRoadHarness("AldmoorPlanModelRoad"));
        // The tree fills while events are being processed, so the wait has to keep them running.
        // Port 7 is the highest port the tests use on either unit.
        QVERIFY2(EventuallyWithEvents(
                     [&] {
                         return GetHierarchyTable().Contains(m_unit1.ports[7]) &&
                                GetHierarchyTable().Contains(m_unit2.ports[7]);
                     },
                     std::chrono::seconds(60)),
                 "the device tree holds both cards' ports");
        // Names the interface wanted and starts out as a failure without a proxy; CreateInstanceEx
        // fills in the proxy that is used below.
        zp::remote::RemoteQI qi{"IJBNProperties", nullptr, E_NOINTERFACE};
        QCOMPARE(zp::remote::CreateInstanceEx(kRoadCardManager, "localhost", 1, &qi, &m_cardObject), S_OK);
        // An unchecked cast makes no remote call. The interface was already asked for by name in
        // the activation.
        SetJbnPropertiesInterface(Ice::uncheckedCast<B::IJBNPropertiesPrx>(qi.itf));
        // Made once the properties interface is in place; cleanupTestCase takes these things down
        // in the opposite order.
        m_utilities = std::make_unique<CMonitoringPlanUtilities>();
        QVERIFY(m_utilities->GetPlanEdit() != nullptr);
        QVERIFY2(MakeSourcePlan(m_unit1.ports[0]), "the source's plan");
        // Reading the card here shows that a save reaches it, which the later checks on the cards
        // build on.
        QCOMPARE(RoadCardPlan(kRoadUnit1, 0).freqs, kRoadCopied);
    }
    void cleanupTestCase()
    {
        m_utilities.reset();
        SetJbnPropertiesInterface(nullptr);
        m_cardObject.reset();
        StopRoadHarness();
        StopRoadSite();
    }
    // Message boxes are counted per test, so those of the test before must not remain.
    void init() { m_harness->Ui().messageBoxes.clear(); }

    void verifyOnePort()
    {
        CVerifyMonitoringPlanAnimate valid;
        valid.Execute(m_utilities->GetPlanEdit(), m_unit1.ports[0]);
        QCOMPARE(valid.m_hrResult, S_OK);
        // The next test relies on this port staying empty.
        QVERIFY(EmptyPlan(m_unit1.ports[1]));
        CVerifyMonitoringPlanAnimate emptied;
        emptied.Execute(m_utilities->GetPlanEdit(), m_unit1.ports[1]);
        // Cast to unsigned because a failing HRESULT is negative as a signed number and would not
        // equal the hexadecimal codes below.
        const unsigned hr = static_cast<unsigned>(emptied.m_hrResult);
        // Either refusal will do: the in-process verify test calls the first code "no plan copy"
        // and the second "plan off".
        QVERIFY2(hr == 0x80044312u || hr == 0x80044314u, std::to_string(hr).c_str());
    }

    void verifyThreePortsAndTwoUnits()
    {
        // Gives the third port a plan that counts as valid. With the source plan on port 0 and the
        // emptied port 1, the selection is valid, invalid, valid.
        QVERIFY(CClientTestSite::SwitchMonitoringOn(m_admin.token, m_unit1.ports[2]));
        zp::remote::RemoteQI qi{"IHierarchy", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        QCOMPARE(zp::remote::CreateInstanceEx(CLSID_Pimbrookel, "localhost", 1, &qi, &object), S_OK);
        const auto hierarchy = Ice::uncheckedCast<P::IHierarchyPrx>(qi.itf);
        auto element = [](int uid)
        {
            // The uid has to be in the device tree already, which initTestCase waited for.
            CHierarchyElement e = BuildHierarchyElement(GetHierarchyTable(), *GetHierarchyTable().Find(uid));
            return e;
        };
        const std::vector<CHierarchyElement> three = {element(m_unit1.ports[0]), element(m_unit1.ports[1]),
                                                      element(m_unit1.ports[2])};
        C3DVerifyMonitoringPlanAnimate verify;
        verify.Execute3D(m_utilities->GetPlanEdit(), hierarchy, three);
        // The start values differ from the expected results, so a value that GetResults left alone
        // would fail the checks.
        BOOL bSame = FALSE;
        HRESULT hr = E_UNEXPECTED;
        std::vector<long> uids, cards;
        std::vector<std::string> names;
        int nValid = 0, nInvalid = 0, nTotal = 0;
        verify.GetResults(bSame, hr, uids, cards, names, nValid, nInvalid, nTotal);
        QVERIFY(bSame);
        QCOMPARE(hr, S_OK);
        // These are positions in the selection, not uids: the middle port drops out, so 0 and 2
        // remain. The uid and card lists below run parallel to them.
        QCOMPARE(verify.m_validIndexes, (std::vector<int>{0, 2}));
        QCOMPARE(uids, (std::vector<long>{m_unit1.ports[0], m_unit1.ports[2]}));
        QCOMPARE(cards, (std::vector<long>{m_unit1.card, m_unit1.card}));
        QCOMPARE(nValid, 2);
        QCOMPARE(nInvalid, 1);

        // Two ports whose plans are not the question here: lying on different units is enough to
        // end the verification with E_FAIL and no valid index.
        C3DVerifyMonitoringPlanAnimate twoUnits;
        twoUnits.Execute3D(m_utilities->GetPlanEdit(), hierarchy,
                           {element(m_unit1.ports[0]), element(m_unit2.ports[0])});
        QVERIFY(!twoUnits.m_bSameUnit);
        QCOMPARE(twoUnits.m_hrResult, E_FAIL);
        QVERIFY(twoUnits.m_validIndexes.empty());
    }

    void pasteOntoTheCopiedPortAndAnEmptyOne()
    {
        QVERIFY(m_utilities->CopyPlan(m_unit1.ports[0]));
        const CardPlan sourceBefore = RoadCardPlan(kRoadUnit1, 0);
        BOOL bAll = FALSE;
        // Pasting a plan onto the port it was copied from reports success but writes nothing, so
        // both parts of the revision on the card stay as they were.
        QCOMPARE(m_utilities->PastePlan(m_unit1.ports[0], "source", TRUE, bAll), S_OK);
        const CardPlan sourceAfter = RoadCardPlan(kRoadUnit1, 0);
        QCOMPARE(sourceAfter.major, sourceBefore.major);
        QCOMPARE(sourceAfter.minor, sourceBefore.minor);
        QVERIFY(EmptyPlan(m_unit1.ports[3]));
        // Read after EmptyPlan, whose own save also goes to the card. Taken earlier, the newer
        // revision could come from the emptying instead of the paste.
        const CardPlan before = RoadCardPlan(kRoadUnit1, 3);
        // No answer is prepared, because an empty port is overwritten without asking; nShown has
        // to stay 0.
        CPasteDialogAnswers dialogs;
        QCOMPARE(m_utilities->PastePlan(m_unit1.ports[3], "empty", FALSE, bAll), S_OK);
        QCOMPARE(dialogs.nShown, 0);
        QVERIFY(m_harness->Ui().messageBoxes.empty());
        CheckOnCard(kRoadUnit1, 3, before);
    }

    void pasteYesToAllAtTheFirst()
    {
        QVERIFY(m_utilities->CopyPlan(m_unit1.ports[0]));
        // The revisions before the paste, in port order: before[0] belongs to port 4, before[2] to
        // port 6.
        std::vector<CardPlan> before;
        for (int p : {4, 5, 6})
            before.push_back(RoadCardPlan(kRoadUnit1, p));
        CPasteDialogAnswers dialogs;
        // One answer for three targets. The dialog for P4 takes it, and P5 and P6 are then pasted
        // without a dialog, which leaves nShown at 1.
        dialogs.answers = {IDC_MP_PASTE_YES_TO_ALL};
        Paste({{m_unit1.ports[4], "P4"}, {m_unit1.ports[5], "P5"}, {m_unit1.ports[6], "P6"}});
        QCOMPARE(dialogs.nShown, 1);
        QVERIFY(m_harness->Ui().messageBoxes.empty());
        for (int i = 0; i < 3; ++i)
            CheckOnCard(kRoadUnit1, 4 + i, before[static_cast<size_t>(i)]);
    }

    void pasteNoForTheSecondOfThree()
    {
        QVERIFY(m_utilities->CopyPlan(m_unit1.ports[0]));
        const CardPlan first = RoadCardPlan(kRoadUnit2, 1), second = RoadCardPlan(kRoadUnit2, 2),
                       third = RoadCardPlan(kRoadUnit2, 3);
        CPasteDialogAnswers dialogs;
        // OK pastes Q1 and Cancel refuses Q2. The refusal brings up a message box, answered with
        // Yes below, after which Q3 is pasted without a dialog of its own: two dialogs and one
        // message box for three targets.
        dialogs.answers = {zp::ui::IDOK, zp::ui::IDCANCEL};
        m_harness->Ui().QueueAnswer(zp::ui::IDYES);
        Paste({{m_unit2.ports[1], "Q1"}, {m_unit2.ports[2], "Q2"}, {m_unit2.ports[3], "Q3"}});
        QCOMPARE(dialogs.nShown, 2);
        QCOMPARE(m_harness->Ui().messageBoxes.size(), size_t(1));
        CheckOnCard(kRoadUnit2, 1, first);
        CheckOnCard(kRoadUnit2, 3, third);
        // The refused port keeps its old plan: neither the major revision nor the frequencies have
        // moved.
        const CardPlan kept = RoadCardPlan(kRoadUnit2, 2);
        QCOMPARE(kept.major, second.major);
        QCOMPARE(kept.freqs, second.freqs);
    }

    // Two plan objects of one port with one edit version: the central server takes the first save and refuses
    // the second, which changes nothing.
    void twoPlansOneEditVersion()
    {
        const int port = m_unit2.ports[7];
        CMonitoringPlan first, second;
        QVERIFY(first.GetLatest(port, m_utilities->GetPlanEdit(), TRUE));
        QVERIFY(second.GetLatest(port, m_utilities->GetPlanEdit(), TRUE));
        // The two objects get different frequencies, so that the server and the card can later
        // tell whose save went through.
        first.GetAt(0).SetParameters(1, 33.3, 20, 1, 2, 3);
        second.GetAt(0).SetParameters(1, 44.4, 20, 1, 2, 3);
        QCOMPARE(first.Save(port, m_utilities->GetPlanEdit(), TRUE), S_OK);
        QCOMPARE(static_cast<unsigned>(second.Save(port, m_utilities->GetPlanEdit(), TRUE)), 0x80044021u);
        // The refused save reports itself to the user once; the accepted one before it shows
        // nothing.
        QCOMPARE(m_harness->Ui().messageBoxes.size(), size_t(1));
        // rfind with position 0 is a starts-with test, so the rest of the message may vary.
        QVERIFY(m_harness->Ui().messageBoxes[0].text.rfind("Another user has altered the properties", 0) ==
                0);
        CMonitoringPlan stored;
        QVERIFY(stored.GetLatest(port, m_utilities->GetPlanEdit(), TRUE));
        QCOMPARE(stored.GetAt(0).GetRecord()->freq, 33.3);
        const CardPlan card = RoadCardPlan(kRoadUnit2, 7);
        // An exact search among doubles works because the frequency comes back with the same value
        // it was saved with.
        QVERIFY(std::find(card.freqs.begin(), card.freqs.end(), 33.3) != card.freqs.end());
        QVERIFY(std::find(card.freqs.begin(), card.freqs.end(), 44.4) == card.freqs.end());
    }

    // Mended: a copy whose load failed (a port that is no longer there) pastes nowhere.
    void pasteAFailedCopy()
    {
        const CardPlan before = RoadCardPlan(kRoadUnit2, 6);
        QVERIFY(!m_utilities->CopyPlan(987654));
        // The failed copy may have shown messages of its own. They are cleared so that the single
        // box counted below belongs to the paste.
        m_harness->Ui().messageBoxes.clear();
        Paste({{m_unit2.ports[6], "Q6"}});
        const CardPlan after = RoadCardPlan(kRoadUnit2, 6);
        QCOMPARE(after.major, before.major);
        QCOMPARE(after.freqs, before.freqs);
        QCOMPARE(m_harness->Ui().messageBoxes.size(), size_t(1));
        QCOMPARE(
            m_harness->Ui().messageBoxes[0].text,
            std::string("Error copying plan to Q6.  Skipping further paste operations to the same QNB."));
    }

    // A and B on unit 1, C and D on unit 2, unit 1's simulator stopped: A's save fails, B is skipped, C
    // and D are pasted. Last: unit 1 stays stopped.
    void pasteSkipsTheFailedUnit()
    {
        // Copied while unit 1 still answers; the pastes later use the plan held in m_utilities.
        QVERIFY(m_utilities->CopyPlan(m_unit1.ports[0]));
        const CardPlan c = RoadCardPlan(kRoadUnit2, 4), d = RoadCardPlan(kRoadUnit2, 5);
        // Unit 1's simulator stopped: the central server's push to its card fails.
        (void)m_site->SimulatorCommand("quit");
        CPasteDialogAnswers dialogs;
        dialogs.answers = {IDC_MP_PASTE_YES_TO_ALL};
        Paste({{m_unit1.ports[6], "A"},
               {m_unit1.ports[7], "B"},
               {m_unit2.ports[4], "C"},
               {m_unit2.ports[5], "D"}});
        // The number of boxes is left open. What counts is that A's failure is reported and that
        // no text speaks of B.
        std::vector<std::string> texts;
        for (const auto& box : m_harness->Ui().messageBoxes)
            texts.push_back(box.text);
        QVERIFY2(std::find(texts.begin(), texts.end(),
                           "Error copying plan to A.  Skipping further paste operations to the same QNB.") !=
                     texts.end(),
                 texts.empty() ? "no message" : texts.back().c_str());
        QVERIFY(std::none_of(texts.begin(), texts.end(),
                             [](const std::string& t) { return t.find("to B.") != std::string::npos; }));
        CheckOnCard(kRoadUnit2, 4, c);
        CheckOnCard(kRoadUnit2, 5, d);
    }

    // Mended: Pimbrook stopped, so that every GetParent fails: the ports are not taken for one unit and no
    // plan is checked. Last of all: the hierarchy model stays stopped.
    void verifyWithoutTheHierarchyModel()
    {
        zp::remote::RemoteQI qi{"IHierarchy", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        QCOMPARE(zp::remote::CreateInstanceEx(CLSID_Pimbrookel, "localhost", 1, &qi, &object), S_OK);
        // The proxy has to be obtained while Pimbrook still runs, since the activation above must
        // succeed.
        const auto hierarchy = Ice::uncheckedCast<P::IHierarchyPrx>(qi.itf);
        const std::string site = m_site->Path().string();
        for (const char* action : {"disable", "stop"})
        {
            const auto result =
                m_site->Site().Script(std::string("server '") + site + "' " + action + " Pimbrook");
            QVERIFY2(result.status == 0, result.output.c_str());
        }
        int parent = 0;
        // Makes the failing call once directly, so that the E_FAIL below is known to come with a
        // hierarchy model that really doesn't answer.
        QVERIFY(FAILED(zp::remote::Modal(
            [&] { return hierarchy->GetParent(m_admin.token, m_unit2.ports[0], parent); })));
        auto element = [](int uid)
        { return BuildHierarchyElement(GetHierarchyTable(), *GetHierarchyTable().Find(uid)); };
        C3DVerifyMonitoringPlanAnimate verify;
        // Both ports are on one unit and hold the copied plan since pasteNoForTheSecondOfThree, so
        // nothing but the missing model stands in the way of a good result.
        verify.Execute3D(m_utilities->GetPlanEdit(), hierarchy,
                         {element(m_unit2.ports[1]), element(m_unit2.ports[3])});
        QVERIFY(!verify.m_bSameUnit);
        QCOMPARE(verify.m_hrResult, E_FAIL);
        QVERIFY(verify.m_validIndexes.empty());
    }
};

ZP_QTEST_SUITE(AldmoorPlanModelRoad, AldmoorPlanModelRoadTest)
#include "PlanModelRoadTest.moc"
