// Copy and paste in process: the recording plan editing as the central server, the client's hierarchy
// table filled by the test (ports, cards, units), the paste dialog answered by clicking its buttons and
// the message boxes by the recording Ui service; the card range from the scripted card properties.
#include "PasteDialogAnswers.h"
#include "PlanModelFakes.h"

#include "Client/Aldmoor/Plans/MonitoringPlanUtilities.h"
#include "Client/Aldmoor/Plans/MPPasteAllDlg.h"
#include "Client/Aldmoor/Plans/MPPasteAnimate.h"
#include "Client/Aldmoor/Plans/PlanIds.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Common/ServerVersion.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

using namespace zp::client::test::plans;

namespace
{
// The ids form the tree the tests stand on: unit 8420 holds card 8421, which holds source port
// 8422, and unit 8430 holds card 8431. Targets 8423 to 8425 go under the first card, 8433 and 8434
// under the second.
constexpr int kPasteUnit1 = 8420;
constexpr int kPasteUnit2 = 8430;
constexpr int kPasteCard1 = 8421;
constexpr int kPasteCard2 = 8431;
constexpr int kPasteSource = 8422;

// Adds one row to the shared hierarchy table. In these tests type 1 is a unit, 2 a card and 3 a
// port; the model is given for cards alone, and GetJbnModelName later finds it from a port's id.
void PasteNode(long uid, long parent, long type, const std::string& name, const std::string& model = {})
{
    CHierarchyNode node;
    node.m_lUID = uid;
    node.m_lParentUID = parent;
    node.m_lType = type;
    node.m_strName = name;
    node.m_strModel = model;
    GetHierarchyTable().Insert(node);
}
} // namespace

// Every test starts from the tree and source plan built in init, then copies the source with
// CopyPlan and pastes it, either by PastePlan for one port or by RunPaste for several. Results are
// read from m_site.plans (ports and saves) and from the recorded questions.
class AldmoorPlanModelPasteTest : public QObject
{
    Q_OBJECT

    CPlanFakeSite m_site;
    // Made anew in init and dropped in cleanup, so a count or index into messageBoxes concerns the
    // running test alone.
    std::unique_ptr<zp::ui::CRecordingUiService> m_ui;

    // Looking up an unknown uid creates the port. A test that needs a port to be absent must erase
    // it and not call this for it again.
    FakePlanPort& Port(int uid) { return m_site.plans->ports[uid]; }
    // A target port with a plan of its own (one measurement) unless bEmpty.
    void Target(int uid, int card, bool bEmpty = false)
    {
        PasteNode(uid, card, 3, "Port " + std::to_string(uid));
        // The bare call is what creates an empty target; without it the port would be unknown to
        // the plan store and its load would fail instead of answering no measurements.
        Port(uid);
        if (!bEmpty)
            Port(uid).meas[0] = PlanPoint(0, 50.0);
    }
    // Lists the save calls in the order they arrived, refused ones included: in
    // failureSkipsTheUnitsFurtherTargets port 8423 is listed although its save fails.
    std::vector<int> SavedPorts() const
    {
        std::vector<int> ports;
        for (const auto& s : m_site.plans->saves)
            ports.push_back(s.uid);
        return ports;
    }
    // Pastes onto the targets in the given order. The caller must have run CopyPlan on the same
    // utilities object, and results are checked as soon as Start returns.
    void RunPaste(CMonitoringPlanUtilities& utilities, const std::vector<int>& targets)
    {
        CMPPasteAnimate paste;
        paste.SetPlanUtilities(&utilities);
        for (int uid : targets)
            paste.AddTarget(uid, "Port " + std::to_string(uid));
        paste.Start("Paste");
    }
    // The source's plan: 10, 20 and 30 MHz, monitoring on, the interval threshold's flag off.
    void Source()
    {
        FakePlanPort& source = Port(kPasteSource);
        // The points sit in slots 4, 5 and 6, not from 0, so CheckPasted can tell that a paste
        // fills the target from its lowest slot: slot 4 with 10 MHz must arrive in slot 0.
        for (int i = 0; i < 3; ++i)
            source.meas[static_cast<size_t>(i + 4)] = PlanPoint(i + 4, 10.0 * (i + 1));
        source.header.enabled = 1;
        source.header.ackRequired = {1, 0, 1, 0, 0};
    }
    // The target holds the source's three frequencies, from slot 0 up, and the source's header flags.
    void CheckPasted(int uid)
    {
        // A count of exactly 3 also shows that the target's own 50 MHz point is gone. A failed
        // QCOMPARE returns from this helper only, so the calling test is marked failed but runs
        // on.
        const FakePlanPort& port = Port(uid);
        QCOMPARE(port.PresentCount(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(port.meas[static_cast<size_t>(i)].freq, 10.0 * (i + 1));
        QCOMPARE(port.header.enabled, 1);
        QCOMPARE(port.header.ackRequired, (std::vector<int>{1, 0, 1, 0, 0}));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_site.Start("127.0.84.21"), "the plan stand-ins in process");
        // Static because the override takes an address that must stay valid after this function
        // returns. Version 2.5.0 lies above the 2.3.7 limit, so the frequency range is asked of
        // the card.
        static const ZPServerVersion version{2, 5, 0};
        SetServerVersionOverride(&version);
    }
    void cleanupTestCase()
    {
        // The properties object belongs to m_site, so the global pointer to it is taken away
        // before the site stops.
        SetJbnPropertiesInterface(nullptr);
        SetServerVersionOverride(nullptr);
        m_site.Stop();
    }
    void init()
    {
        static const ZPServerVersion version{2, 5, 0};
        // Set again for each test because cardRange ends with version 2.3.6 and no properties
        // interface, both of which are global and would otherwise reach the next test.
        SetServerVersionOverride(&version);
        SetJbnPropertiesInterface(m_site.Properties());
        // The source's 10, 20 and 30 MHz lie within 5 to 65, so a paste passes the range check
        // unless a test adds a point outside it.
        m_site.properties->minFreq = 5.0;
        m_site.properties->maxFreq = 65.0;
        m_site.properties->rangeHr = 0;
        m_site.properties->rangeCards.clear();
        m_site.plans->ports.clear();
        m_site.plans->saves.clear();
        GetHierarchyTable().Clear();
        PasteNode(kPasteUnit1, 1, 1, "Unit 1");
        PasteNode(kPasteUnit2, 1, 1, "Unit 2");
        PasteNode(kPasteCard1, kPasteUnit1, 2, "Card 1", "JBN3");
        PasteNode(kPasteCard2, kPasteUnit2, 2, "Card 2", "JBN1");
        PasteNode(kPasteSource, kPasteCard1, 3, "Source");
        // Must follow the clearing of the ports above, which would otherwise wipe the source plan.
        Source();
        m_ui = std::make_unique<zp::ui::CRecordingUiService>();
    }
    void cleanup()
    {
        m_ui.reset();
        GetHierarchyTable().Clear();
    }

    // Pasting a port onto itself answers S_OK but saves nothing and asks nothing, even though the
    // port holds three measurements and bAll is FALSE.
    void ontoTheCopiedPort()
    {
        CMonitoringPlanUtilities utilities(m_site.PlanEdit());
        QVERIFY(utilities.CopyPlan(kPasteSource));
        BOOL bAll = FALSE;
        QCOMPARE(utilities.PastePlan(kPasteSource, "Source", TRUE, bAll), S_OK);
        QVERIFY(m_site.plans->saves.empty());
        QVERIFY(m_ui->messageBoxes.empty());
    }

    // A target without measurements has nothing to overwrite, so the paste goes ahead unasked.
    // With bAll FALSE, the silence can come only from the empty target.
    void emptyTargetWithoutAQuestion()
    {
        Target(8423, kPasteCard1, true);
        CMonitoringPlanUtilities utilities(m_site.PlanEdit());
        QVERIFY(utilities.CopyPlan(kPasteSource));
        BOOL bAll = FALSE;
        CPasteDialogAnswers dialogs;
        QCOMPARE(utilities.PastePlan(8423, "Port 8423", FALSE, bAll), S_OK);
        QVERIFY(dialogs.texts.empty());
        QVERIFY(m_ui->messageBoxes.empty());
        CheckPasted(8423);
        // The range was asked of the target's card.
        QCOMPARE(m_site.properties->rangeCards, std::vector<int>{kPasteCard1});
    }

    // One answer serves three targets that all hold a measurement: the question names port 8423,
    // and 8424 and 8425 are then overwritten without another.
    void yesToAllAtTheFirst()
    {
        for (int uid : {8423, 8424, 8425})
            Target(uid, kPasteCard1);
        CMonitoringPlanUtilities utilities(m_site.PlanEdit());
        QVERIFY(utilities.CopyPlan(kPasteSource));
        CPasteDialogAnswers dialogs;
        dialogs.answers = {IDC_MP_PASTE_YES_TO_ALL};
        RunPaste(utilities, {8423, 8424, 8425});
        QCOMPARE(dialogs.texts,
                 std::vector<std::string>{"Measurements already exist in Port 8423 Monitoring Plan "
                                          "and will be overwritten. Continue?"});
        QVERIFY(m_ui->messageBoxes.empty());
        QCOMPARE(SavedPorts(), (std::vector<int>{8423, 8424, 8425}));
        for (int uid : {8423, 8424, 8425})
            CheckPasted(uid);
    }

    void noForTheSecondOfThree()
    {
        for (int uid : {8423, 8424, 8425})
            Target(uid, kPasteCard1);
        CMonitoringPlanUtilities utilities(m_site.PlanEdit());
        QVERIFY(utilities.CopyPlan(kPasteSource));
        CPasteDialogAnswers dialogs;
        // The dialog answers serve the first two targets in order: OK lets 8423 be pasted, Cancel
        // keeps 8424 as it was. The Yes queued below is for the message box about 8425, so the
        // saves are 8423 and 8425.
        dialogs.answers = {zp::ui::IDOK, zp::ui::IDCANCEL};
        m_ui->QueueAnswer(zp::ui::IDYES);
        RunPaste(utilities, {8423, 8424, 8425});
        QCOMPARE(dialogs.texts.size(), size_t(2));
        // The last target is asked by a message box, No preselected.
        QCOMPARE(m_ui->messageBoxes.size(), size_t(1));
        QCOMPARE(
            m_ui->messageBoxes[0].text,
            std::string("Measurements already exist in Port 8425 Monitoring Plan and will be overwritten. "
                        "Continue?"));
        QCOMPARE(m_ui->messageBoxes[0].type, zp::ui::MB_YESNO | zp::ui::MB_DEFBUTTON2);
        QCOMPARE(SavedPorts(), (std::vector<int>{8423, 8425}));
        QCOMPARE(Port(8424).PresentCount(), 1);
        QCOMPARE(Port(8424).meas[0].freq, 50.0);
    }

    // A and B on unit 1, C and D on unit 2; A's save fails: B is skipped, C and D pasted.
    void failureSkipsTheUnitsFurtherTargets()
    {
        Target(8423, kPasteCard1);
        Target(8424, kPasteCard1);
        Target(8433, kPasteCard2);
        Target(8434, kPasteCard2);
        // The code is above the largest int, so the literal is unsigned and the cast turns it into
        // the negative value a failed HRESULT has. Only the save is refused; the port still loads.
        Port(8423).saveHr = static_cast<int>(0x80044023u);
        CMonitoringPlanUtilities utilities(m_site.PlanEdit());
        QVERIFY(utilities.CopyPlan(kPasteSource));
        CPasteDialogAnswers dialogs;
        dialogs.answers = {IDC_MP_PASTE_YES_TO_ALL};
        RunPaste(utilities, {8423, 8424, 8433, 8434});
        // 8423 is here because its save was tried. 8424 is missing because it shares unit 8420
        // with the failure, while 8433 and 8434 belong to unit 8430 and go on.
        QCOMPARE(SavedPorts(), (std::vector<int>{8423, 8433, 8434}));
        QCOMPARE(m_ui->messageBoxes.back().text,
                 std::string(
                     "Error copying plan to Port 8423.  Skipping further paste operations to the same QNB."));
        QCOMPARE(Port(8424).meas[0].freq, 50.0);
        CheckPasted(8433);
        CheckPasted(8434);
    }

    // Mended: a copy whose load failed (its port deleted meanwhile) pastes nowhere.
    void failedCopyPastesNothing()
    {
        Target(8423, kPasteCard1, true);
        Target(8433, kPasteCard2);
        // The source made in init is removed before the copy, so CopyPlan meets an unknown port
        // and reports 0x80044020.
        m_site.plans->ports.erase(kPasteSource);
        CMonitoringPlanUtilities utilities(m_site.PlanEdit());
        QVERIFY(!utilities.CopyPlan(kPasteSource));
        QCOMPARE(m_ui->messageBoxes.at(0).text, std::string("Could not load monitoring plan 0x80044020"));
        BOOL bAll = FALSE;
        // The target is empty and exists, so neither a question nor its own load explains E_FAIL;
        // it comes from the failed copy. The run below repeats this through the multi-target path,
        // with a target that has a plan to lose.
        QCOMPARE(utilities.PastePlan(8423, "Port 8423", TRUE, bAll), E_FAIL);
        RunPaste(utilities, {8423, 8433});
        QVERIFY(m_site.plans->saves.empty());
        QCOMPARE(Port(8433).PresentCount(), 1);
    }

    // Mended: a target whose own load fails is left alone.
    void failedTargetLoadSendsNothing()
    {
        Target(8423, kPasteCard1);
        Port(8423).loadHr = static_cast<int>(0x8004431Bu);
        CMonitoringPlanUtilities utilities(m_site.PlanEdit());
        QVERIFY(utilities.CopyPlan(kPasteSource));
        // TRUE answers the overwrite question in advance, so the failed load is what stops this
        // paste.
        BOOL bAll = TRUE;
        QCOMPARE(utilities.PastePlan(8423, "Port 8423", TRUE, bAll), E_FAIL);
        QVERIFY(m_site.plans->saves.empty());
    }

    // A copied 70 MHz point onto a card of 5 to 65 MHz: the range message, nothing sent.
    void outOfTheCardsRange()
    {
        // Joins the three valid points of the source. One point at 70 MHz against a limit of 65
        // refuses the whole paste, so 10, 20 and 30 MHz are not sent either.
        Port(kPasteSource).meas[9] = PlanPoint(9, 70.0);
        Target(8423, kPasteCard1, true);
        CMonitoringPlanUtilities utilities(m_site.PlanEdit());
        QVERIFY(utilities.CopyPlan(kPasteSource));
        BOOL bAll = FALSE;
        QCOMPARE(utilities.PastePlan(8423, "Port 8423", TRUE, bAll), E_FAIL);
        QCOMPARE(m_ui->messageBoxes.size(), size_t(1));
        QCOMPARE(
            m_ui->messageBoxes[0].text,
            std::string("At least one of the monitoring plan measurements contains an invalid Frequency "
                        "value.\nThe frequency value should be within the range of 5.0 MHz to 65.0 MHz."));
        // The mask keeps the icon bits of the type and ignores its button bits.
        QCOMPARE(m_ui->messageBoxes[0].type & 0xF0u, zp::ui::MB_ICONSTOP);
        QVERIFY(m_site.plans->saves.empty());
    }

    // The range is asked with a port's id, but the request reaches the card above it: 8422 leads
    // to 8421. The steps depend on each other, since each changes global or scripted state that
    // the next one uses.
    void cardRange()
    {
        double lo = 0.0, hi = 0.0;
        m_site.properties->minFreq = 4.0;
        m_site.properties->maxFreq = 85.0;
        QVERIFY(GetJbnFreqRange(kPasteSource, lo, hi));
        QCOMPARE(lo, 4.0);
        QCOMPARE(hi, 85.0);
        QCOMPARE(m_site.properties->rangeCards, std::vector<int>{kPasteCard1});
        // A refusal of the card.
        m_site.properties->rangeHr = static_cast<int>(0x80044020u);
        QVERIFY(!GetJbnFreqRange(kPasteSource, lo, hi));
        // No properties interface: both left as the caller set them.
        SetJbnPropertiesInterface(nullptr);
        // Zeroed to wipe the 4.0 and 85.0 of the first call, so untouched values can be told from
        // fetched ones. The call still answers true, so true alone does not mean that a range was
        // filled in.
        lo = hi = 0.0;
        QVERIFY(GetJbnFreqRange(kPasteSource, lo, hi));
        QCOMPARE(lo, 0.0);
        QCOMPARE(hi, 0.0);
        // A server before 2.3.7: 5.0 to 65.0 whatever the card.
        static const ZPServerVersion old{2, 3, 6};
        SetServerVersionOverride(&old);
        QVERIFY(GetJbnFreqRange(kPasteSource, lo, hi));
        QCOMPARE(lo, 5.0);
        QCOMPARE(hi, 65.0);
        std::string model = "unchanged";
        QVERIFY(GetJbnModelName(kPasteSource, model));
        QCOMPARE(model, std::string("JBN3"));
        model = "unchanged";
        // An id without a row in the table also answers true and leaves the string alone, so a
        // caller must give it a sensible value beforehand.
        QVERIFY(GetJbnModelName(99999, model));
        QCOMPARE(model, std::string("unchanged"));
    }

    // The dialog as the user sees it.
    void pasteDialogScreenshot()
    {
        CMPPasteAllDlg dlg("JBN 2 Port 1");
        // Must be armed before DoModal, which blocks until the dialog closes; without the click
        // the test would hang. The picture is taken first because the click ends the dialog.
        // Capturing by reference works since dlg outlives DoModal.
        QTimer::singleShot(200,
                           [&]
                           {
                               zp::ui::testing::SaveScreenshot(&dlg, "AldmoorPlanModelPasteDialog");
                               static_cast<QAbstractButton*>(dlg.GetDlgItem(zp::ui::IDOK))->click();
                           });
        QCOMPARE(dlg.DoModal(), zp::ui::IDOK);
    }
};

ZP_QTEST_SUITE(AldmoorPlanModelPaste, AldmoorPlanModelPasteTest)
#include "PlanModelPasteTest.moc"
