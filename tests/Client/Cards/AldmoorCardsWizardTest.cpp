// The New card wizard's add (CAddJBNAnimate), the wizard and the card sheet against a card manager scripted
// in the test process: the answers the real central server cannot be made to give, the pages and their
// writes.
#include "RunWhenShown.h"
#include "ScriptedCard.h"

#include "Client/Aldmoor/Cards/AddJbnAnimate.h"
#include "Client/Aldmoor/Cards/CardIds.h"
#include "Client/Aldmoor/Cards/CardStrings.h"
#include "Client/Aldmoor/Cards/JbnAddPropertySheetDlg.h"
#include "Client/Aldmoor/Cards/JbnHardwarePropertiesDlg.h"
#include "Client/Aldmoor/Cards/JbnPropertySheetDlg.h"
#include "Client/Aldmoor/Cards/JbnStatusPropertiesDlg.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Units/NotesPropertiesDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Common/ListCtrlEx.h"
#include "Common/MessageBoxService.h"
#include "Common/ServerVersion.h"
#include "Common/UiMessageBoxService.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using zp::client::test::CScriptedCard;
using zp::client::test::RunWhenShown;

namespace
{
constexpr long kUnit = 41;
constexpr long kCard = 812;
// The answer to AddJBN that leaves open whether the card was added. The add then goes on waiting
// for the card to be announced, while another failure such as 0x80047777 ends it at once.
constexpr HRESULT kLinkBroken = static_cast<HRESULT>(0x800706BE);

// What a test needs from one run, copied out because the add and the recorder of message boxes are
// gone when RunAddTicks returns.
struct CAddRun
{
    int nCode = 0;
    // Stays 0 when no card was taken.
    long lNewUid = 0;
    std::vector<std::string> messages;
    int nTicks = 0;
};

// Runs the add's ticks by hand (no timer): at most nTicks, announced written before each later tick.
CAddRun RunAddTicks(CScriptedCard& manager, long announced, int nMaxTicks,
                    const std::function<bool(long)>& matcher = {})
{
    // Must exist before the first tick and until the messages are copied below, since it records
    // the boxes the add shows.
    zp::ui::CRecordingUiService ui;
    CAddJBNAnimate animate;
    animate.SetInterfaces(&manager, &manager);
    // Unit 41, slot 4 and the label "Rack 2" are what an announced card is checked against after a
    // broken link, so the tests put cards into the tree's table with these values or with one of
    // them changed.
    animate.SetParameters(1, kUnit, 4, "Rack 2");
    if (matcher)
        animate.SetCardMatcher(matcher);
    int nCode = -1;
    BOOL bGoOn = TRUE;
    int nTick = 0;
    // Execute returns FALSE when the add is over. The counter is still raised after that last
    // call, so nTick is the number of Execute calls: an add that succeeds at once gives 1.
    for (; nTick < nMaxTicks && bGoOn; ++nTick)
    {
        // The first tick makes the AddJBN call. The announced id is written only from the second
        // tick on, as the notice of a new card would come after the call.
        if (nTick > 0)
            animate.m_lAddedJbnUID = announced;
        bGoOn = animate.Execute();
    }
    // If nMaxTicks stopped the loop, this is only the value the add holds at that moment and not
    // its outcome, so a test with a short limit must not rely on it.
    nCode = animate.m_nEndCode;
    CAddRun run;
    run.nCode = nCode;
    run.lNewUid = animate.m_lNewUid;
    run.nTicks = nTick;
    for (const auto& box : ui.messageBoxes)
        run.messages.push_back(box.text);
    return run;
}

// Gives null when the page has no such control or when it is of another type. The tests use the
// result at once, so the id and T must belong together.
template <class T> T* Item(zp::ui::CPropertyPage& page, int nID)
{
    return qobject_cast<T*>(page.GetDlgItem(nID));
}

// Gives the same answer for each privilege and sets the user to "admin", the name that a write
// then stores as lastUser.
void Privileged(bool bPrivileged)
{
    // Captured by value, as the session calls this after the function has returned.
    SetUnitSessionOverride([bPrivileged](long) { return bPrivileged ? TRUE : FALSE; }, "admin");
}

// The card of the sheet in the tree's table under unit 41.
void PutCardInTable(long lUid, const std::string& name, long lParent = kUnit)
{
    CHierarchyNode node;
    node.m_lUID = lUid;
    node.m_lParentUID = lParent;
    node.m_lType = ELEMENT_JBN;
    node.m_strName = name;
    // The table is shared by all the tests of the class and is cleared only at the end, so an
    // entry left under this id is removed before the new one goes in.
    GetHierarchyTable().Erase(lUid);
    GetHierarchyTable().Insert(node);
}

// Opens the sheet for kCard and runs act while it is shown. The sheet lives only in this call, so
// act must not keep a reference to it, and the manager's card has to be set up before.
bool RunOnSheet(CScriptedCard& manager, const std::function<void(CJbnPropertySheetDlg&)>& act)
{
    CJbnPropertySheetDlg sheet("JBN Properties");
    sheet.SetInterfaces(&manager, kCard);
    return RunWhenShown(sheet, [&] { act(sheet); });
}

void ShowPage(zp::ui::CPropertySheet& sheet, int nPage)
{
    // A failed QVERIFY returns from this helper only; the calling test is marked as failed but
    // goes on.
    QVERIFY(sheet.SetActivePage(nPage));
    // Lets the page change be handled and painted before a control is read or a screenshot taken.
    QCoreApplication::processEvents();
}
} // namespace

// Each test scripts its own card manager, but privileges, server version, message boxes and the
// tree's table are global. init puts the first two back before each test, so a test may change
// them without restoring them; the table keeps its cards from one test to the next.
class AldmoorCardsWizardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AddCardStrings();
        // The service is a member of this class, so it lives through all the tests, and
        // cleanupTestCase takes it out again before it is destroyed.
        SetMessageBoxService(&m_boxes);
    }
    void init()
    {
        Privileged(true);
        // A version after 2.3.7, so a JBN3 shows its extended firmware rows unless a test sets an
        // older one.
        const ZPServerVersion version{2, 7, 0};
        SetServerVersionOverride(&version);
    }
    // The overrides and the table would otherwise outlast this class.
    void cleanupTestCase()
    {
        SetUnitSessionOverride({}, {});
        SetServerVersionOverride(nullptr);
        SetMessageBoxService(nullptr);
        GetHierarchyTable().Clear();
    }

    // S_OK: IDOK with the id AddJBN returned, in one tick.
    void AddSucceeds()
    {
        CScriptedCard manager;
        manager.nextUid = 901;
        // The announced id 555 is a decoy: the add ends in its first tick, so the result has to be
        // the 901 that AddJBN returned.
        const CAddRun run = RunAddTicks(manager, 555, 5);
        QCOMPARE(run.nCode, int(zp::ui::IDOK));
        QCOMPARE(run.lNewUid, 901L);
        QCOMPARE(run.nTicks, 1);
        QVERIFY(run.messages.empty());
        QCOMPARE(manager.added, (std::vector<std::pair<long, short>>{{kUnit, 4}}));
    }

    // A refusal: the server error's box and IDCANCEL.
    void AddRefused()
    {
        CScriptedCard manager;
        // Not the broken link code, so the add does not wait for an announcement. It ends with one
        // box whose text carries the HRESULT.
        manager.addResults = {static_cast<HRESULT>(0x80047777)};
        const CAddRun run = RunAddTicks(manager, 0, 5);
        QCOMPARE(run.nCode, int(zp::ui::IDCANCEL));
        QCOMPARE(run.messages.size(), size_t(1));
        QVERIFY(QString::fromStdString(run.messages[0]).contains("HRESULT"));
    }

    // Mended: after a broken link the announced card is taken when it is under this unit with the label
    // typed; GetVersionNumber's 0x80044010 waits, another answer ends with IDOK.
    void BrokenLinkTakesOurCard()
    {
        CScriptedCard manager;
        manager.addResults = {kLinkBroken};
        // Tick 1 meets the broken link, tick 2 accepts card 950 but is told to wait, and tick 3
        // gets S_OK and ends. This makes three ticks and two version calls.
        manager.versionResults = {static_cast<HRESULT>(0x80044010), S_OK};
        PutCardInTable(950, "Rack 2");
        const CAddRun run = RunAddTicks(manager, 950, 10);
        QCOMPARE(run.nCode, int(zp::ui::IDOK));
        QCOMPARE(run.lNewUid, 950L);
        QCOMPARE(run.nTicks, 3);
        QCOMPARE(manager.nVersionCalls, 2);
    }

    // Mended: a card of another unit, or with another label, is not taken; the wait ends after 900 ticks
    // with our message and IDCANCEL.
    void BrokenLinkOtherCardsAndTheLimit()
    {
        CScriptedCard manager;
        manager.addResults = {kLinkBroken};
        // The label is right but the card belongs to unit 77, so only the check of the unit can
        // reject it.
        PutCardInTable(951, "Rack 2", 77);
        CAddRun run = RunAddTicks(manager, 951, 2000);
        QCOMPARE(run.nCode, int(zp::ui::IDCANCEL));
        QCOMPARE(run.lNewUid, 0L);
        // One tick for the AddJBN call and 900 for the wait. The limit of 2000 is set higher so
        // that the add's own limit ends the run. The message calls it 15 minutes, which makes a
        // tick one second.
        QCOMPARE(run.nTicks, 1 + 900);
        // The version is asked for only once a card has been accepted.
        QCOMPARE(manager.nVersionCalls, 0);
        QCOMPARE(run.messages.size(), size_t(1));
        QVERIFY(QString::fromStdString(run.messages[0]).contains("15 minutes"));

        CScriptedCard other;
        other.addResults = {kLinkBroken};
        // Now the unit is right and the label is wrong. Five ticks are enough to see that the card
        // is not taken, and since the run is cut off there, its end code is not checked.
        PutCardInTable(952, "Rack 3");
        run = RunAddTicks(other, 952, 5);
        QCOMPARE(run.lNewUid, 0L);
        QCOMPARE(other.nVersionCalls, 0);
    }

    // The sheet's pages in tab order with the card's records; OK without a change writes nothing.
    void SheetPages()
    {
        CScriptedCard manager;
        manager.cards[kCard] = CScriptedCard::MakeCard("Rack 2", "JBN3");
        manager.hardwareEx[kCard] = {"dsp", "demod", "fpga", "aux"};
        // The entry is made without a model; the last check of this test shows that the sheet
        // fills it in.
        PutCardInTable(kCard, "Rack 2");
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(
            manager,
            [&](CJbnPropertySheetDlg& sheet)
            {
                QStringList captions;
                for (int i = 0; i < sheet.GetPageCount(); ++i)
                    captions << QString::fromStdString(sheet.GetPage(i)->GetCaption());
                // Other tests open pages by their position in this order: 1 is General and 3 is
                // Hardware.
                QCOMPARE(captions, (QStringList{"Status", "General", "Notes", "Hardware"}));
                const char* names[] = {"status", "general", "notes", "hardware"};
                for (int i = 0; i < sheet.GetPageCount(); ++i)
                {
                    ShowPage(sheet, i);
                    zp::ui::testing::SaveScreenshot(&sheet, std::string("cards-sheet-") + names[i]);
                }
                // The seven plain rows and the three that the extended record adds.
                QCOMPARE(sheet.HardwarePage().List()->topLevelItemCount(), 10);
                QVERIFY(Item<QPushButton>(sheet.HardwarePage(), IDC_HARDWARE_QUERY)->isEnabled());
                QCOMPARE(Item<QLineEdit>(sheet.StatusPage(), IDC_JBN_ALARM_STATE)->text(),
                         QString("No Alarm"));
                QVERIFY(!Item<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LOCATION)->isVisible());
            }));
        // The verify call comes before a write, so no call means that no write was even begun.
        QCOMPARE(manager.nVerifyCalls, 0);
        QCOMPARE(GetHierarchyTable().Find(kCard)->m_strModel, std::string("JBN3"));
    }

    // Before 2.3.7 a JBN3 shows one firmware row.
    void OldServerOneFirmwareRow()
    {
        // The last version before the extended record. The manager still has such a record for the
        // card, so the seven rows show that the server's version decides and not the data.
        const ZPServerVersion version{2, 3, 6};
        SetServerVersionOverride(&version);
        CScriptedCard manager;
        manager.cards[kCard] = CScriptedCard::MakeCard("Rack 2", "JBN3");
        manager.hardwareEx[kCard] = {"dsp", "demod", "fpga", "aux"};
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(manager,
                           [&](CJbnPropertySheetDlg& sheet)
                           {
                               ShowPage(sheet, 3);
                               QCOMPARE(sheet.HardwarePage().List()->topLevelItemCount(), 7);
                           }));
    }

    // OK stores the trimmed label.
    void OkStoresTrimmedLabel()
    {
        CScriptedCard manager;
        manager.cards[kCard] = CScriptedCard::MakeCard("Rack");
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(manager,
                           [&](CJbnPropertySheetDlg& sheet)
                           {
                               ShowPage(sheet, 1);
                               auto* label = Item<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL);
                               // The typed text has to replace "Rack" and not be added to it.
                               label->selectAll();
                               QTest::keyClicks(label, " Rack 2 ");
                               sheet.GetButton(zp::ui::IDOK)->click();
                               QVERIFY(!sheet.isVisible());
                           }));
        // The blanks on both sides are cut here, while the wizard stores its label just as typed.
        QCOMPARE(manager.cards[kCard].general.label, std::string("Rack 2"));
        QCOMPARE(manager.cards[kCard].general.lastUser, std::string("admin"));
        // Changing the label leaves the rest of the general record as it was.
        QCOMPARE(manager.cards[kCard].general.location, std::string("Rack"));
    }

    // Mended: a refused write keeps the sheet and the input; 46049 names the other user, No keeps theirs.
    void RefusedAndConcurrentWrites()
    {
        CScriptedCard manager;
        manager.cards[kCard] = CScriptedCard::MakeCard("Rack");
        // The verify step refuses the first OK. The action below changes this answer while the
        // sheet is still open, so one sheet goes through both cases.
        manager.verifyResult = static_cast<HRESULT>(0x80044005);
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(manager,
                           [&](CJbnPropertySheetDlg& sheet)
                           {
                               ShowPage(sheet, 1);
                               auto* label = Item<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL);
                               label->selectAll();
                               QTest::keyClicks(label, "East");
                               sheet.GetButton(zp::ui::IDOK)->click();
                               // The sheet stays open with the typed text, so the user can try
                               // again without losing it.
                               QVERIFY(sheet.isVisible());
                               QCOMPARE(label->text(), QString("East"));
                               manager.verifyResult = static_cast<HRESULT>(0x80044021);
                               manager.verifyUser = "oper";
                               // Queued before the click, because the question is asked and
                               // answered while OK is being handled. No gives up the user's own
                               // input and closes the sheet.
                               ui.QueueAnswer(zp::ui::IDNO);
                               sheet.GetButton(zp::ui::IDOK)->click();
                               QVERIFY(!sheet.isVisible());
                           }));
        // One box for the refusal and one for the question about the other user.
        QCOMPARE(ui.messageBoxes.size(), size_t(2));
        QVERIFY(QString::fromStdString(ui.messageBoxes[1].text).startsWith("The user oper has altered"));
        QCOMPARE(manager.cards[kCard].general.label, std::string("Rack"));
        // Neither attempt reached the write itself; both stopped at the verify step.
        QCOMPARE(manager.nSetAllCalls, 0);
    }

    // A disabled card under an enabled unit: Alarms and Thresholds cleared and disabled; its stored
    // switches kept when saved. The unit's limits suspended: Thresholds cleared and disabled, the others
    // usable, and the stored threshold switch kept.
    void StatusRules()
    {
        CScriptedCard manager;
        manager.cards[kCard] = CScriptedCard::MakeCard("Rack");
        // The card's own alarm and threshold switches stay on in the record. The page has to show
        // them as off because the card is disabled.
        manager.cards[kCard].status.JBNEnable = 0;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(manager,
                           [&](CJbnPropertySheetDlg& sheet)
                           {
                               auto& page = sheet.StatusPage();
                               auto* alarms = Item<QCheckBox>(page, IDC_JBN_ENABLE_ALARMS);
                               auto* thresholds = Item<QCheckBox>(page, IDC_JBN_ENABLE_THRESHOLDS);
                               QVERIFY(!alarms->isChecked() && !alarms->isEnabled());
                               QVERIFY(!thresholds->isChecked() && !thresholds->isEnabled());
                               QVERIFY(Item<QCheckBox>(page, IDC_JBN_ENABLE_DEVICE)->isEnabled());
                               // Nothing was changed by hand, and OK writes only a modified page.
                               // Without this the checks below would pass with no write at all.
                               page.SetModified(TRUE);
                               sheet.GetButton(zp::ui::IDOK)->click();
                           }));
        QCOMPARE(manager.nVerifyCalls, 1);
        // The boxes were shown cleared, but a box that is only cleared by a rule must not be saved
        // as off. Both switches are still 1.
        QCOMPARE(manager.cards[kCard].status.alarmEnable, 1);
        QCOMPARE(manager.cards[kCard].status.limitEnable, 1);
        QCOMPARE(manager.cards[kCard].status.JBNEnable, 0);

        // A fresh record, so that the disabled device of the first part does not affect the
        // second.
        manager.cards[kCard] = CScriptedCard::MakeCard("Rack");
        manager.cards[kCard].status.parentLimitSuspend = 1;
        QVERIFY(RunOnSheet(manager,
                           [&](CJbnPropertySheetDlg& sheet)
                           {
                               auto& page = sheet.StatusPage();
                               auto* thresholds = Item<QCheckBox>(page, IDC_JBN_ENABLE_THRESHOLDS);
                               QVERIFY(!thresholds->isChecked() && !thresholds->isEnabled());
                               QVERIFY(Item<QCheckBox>(page, IDC_JBN_ENABLE_ALARMS)->isEnabled());
                               QVERIFY(Item<QCheckBox>(page, IDC_JBN_ENABLE_DEVICE)->isEnabled());
                               // Turns the alarms off and marks the page as changed, so OK writes
                               // it while the threshold box is cleared by the unit's suspension.
                               Item<QCheckBox>(page, IDC_JBN_ENABLE_ALARMS)->click();
                               sheet.GetButton(zp::ui::IDOK)->click();
                           }));
        QCOMPARE(manager.cards[kCard].status.alarmEnable, 0);
        // The alarm switch follows the user's click, but the threshold switch keeps its stored 1
        // although its box was clear.
        QCOMPARE(manager.cards[kCard].status.limitEnable, 1);
    }

    // Without privilege 1: the label read-only, the three boxes and Query disabled.
    void WithoutPrivilege()
    {
        // Set before the sheet is made; init grants the privileges again for the next test.
        Privileged(false);
        CScriptedCard manager;
        manager.cards[kCard] = CScriptedCard::MakeCard("Rack");
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(manager,
                           [&](CJbnPropertySheetDlg& sheet)
                           {
                               // Shows each page once before its controls are checked.
                               for (int i = 0; i < sheet.GetPageCount(); ++i)
                                   ShowPage(sheet, i);
                               QVERIFY(Item<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL)->isReadOnly());
                               for (const int nID :
                                    {IDC_JBN_ENABLE_DEVICE, IDC_JBN_ENABLE_ALARMS, IDC_JBN_ENABLE_THRESHOLDS})
                                   QVERIFY(!Item<QCheckBox>(sheet.StatusPage(), nID)->isEnabled());
                               QVERIFY(
                                   !Item<QPushButton>(sheet.HardwarePage(), IDC_HARDWARE_QUERY)->isEnabled());
                           }));
    }

    // Mended: a failed Query keeps the rows and records shown before it; a successful one replaces them.
    void Query()
    {
        CScriptedCard manager;
        manager.cards[kCard] = CScriptedCard::MakeCard("Rack");
        // The first live query fails. The page already holds the stored hardware with serial
        // number SN-7, which has to survive.
        manager.liveHwResult = static_cast<HRESULT>(0x80044005);
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(manager,
                           [&](CJbnPropertySheetDlg& sheet)
                           {
                               ShowPage(sheet, 3);
                               auto* list = sheet.HardwarePage().List();
                               Item<QPushButton>(sheet.HardwarePage(), IDC_HARDWARE_QUERY)->click();
                               // Row 1 is the serial number and column 1 its value. The next check
                               // covers the page's own record, since rows and record could go
                               // apart.
                               QCOMPARE(list->topLevelItem(1)->text(1), QString("SN-7"));
                               QCOMPARE(sheet.HardwarePage().Hardware().serialNumber, std::string("SN-7"));
                               manager.liveHwResult = S_OK;
                               manager.liveHw = CScriptedCard::MakeCard("x").hardware;
                               // The live hardware differs from the stored one only in this
                               // number, so SN-9 in the list can only come from the second query.
                               manager.liveHw.serialNumber = "SN-9";
                               Item<QPushButton>(sheet.HardwarePage(), IDC_HARDWARE_QUERY)->click();
                               QCOMPARE(list->topLevelItem(1)->text(1), QString("SN-9"));
                           }));
        // Only the failed query shows a box; the successful one just fills the rows.
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
    }

    // The wizard: label, slot 4, Next adds the card; Status, Notes and Hardware filled, Query disabled;
    // Finish stores the label as typed; screenshots of its pages.
    void WizardAddsAndFinishes()
    {
        CScriptedCard manager;
        manager.slotTable = CScriptedCard::EmptySlots(16);
        // Entry 4 is the only one that differs from the empty slots, and it is the slot chosen
        // below.
        manager.slotTable[4] = {8, 0, 0, 0, 0, ""};
        manager.nextUid = 960;
        zp::ui::CRecordingUiService ui;
        CJbnAddPropertySheetDlg wizard("Add JBN");
        // The unit that gets the card; it comes back as the first number of the pair in
        // manager.added.
        wizard.SetParent(kUnit);
        wizard.SetInterfaces(&manager, &manager);
        int nResult = 0;
        QVERIFY(RunWhenShown(
            wizard,
            [&]
            {
                auto* label = Item<QLineEdit>(wizard.GeneralPage(), IDC_GENERAL_LABEL);
                QVERIFY(!label->isReadOnly());
                // The leading blanks are typed on purpose, to see that the label reaches both
                // AddJBN and the stored record unchanged.
                QTest::keyClicks(label, "  Rack 4");
                zp::ui::testing::SaveScreenshot(&wizard, "cards-wizard-general");
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                QCOMPARE(wizard.GetActiveIndex(), 1);
                CListCtrlEx& list = wizard.SlotPage().List();
                // Looks for the row by the slot number in its first column, so the choice does not
                // depend on where the row stands.
                for (int i = 0; i < list.GetItemCount(); ++i)
                    if (list.GetItemText(i, 0) == "4")
                        list.SelectItem(i);
                QCoreApplication::processEvents();
                zp::ui::testing::SaveScreenshot(&wizard, "cards-wizard-slots");
                // This Next performs the add. When the click returns, the card exists under id 960
                // and the wizard is on the Status page.
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                QCOMPARE(wizard.GetActiveIndex(), 2);
                QVERIFY(wizard.IsCardAdded());
                QCOMPARE(wizard.GetNewUid(), 960L);
                QVERIFY(Item<QCheckBox>(wizard.StatusPage(), IDC_JBN_ENABLE_DEVICE)->isChecked());
                zp::ui::testing::SaveScreenshot(&wizard, "cards-wizard-status");
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                zp::ui::testing::SaveScreenshot(&wizard, "cards-wizard-notes");
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                QCOMPARE(wizard.GetActiveIndex(), 4);
                // Disabled here although the privilege is granted; on the card sheet the same
                // button is usable.
                QVERIFY(!Item<QPushButton>(wizard.HardwarePage(), IDC_HARDWARE_QUERY)->isEnabled());
                QVERIFY(wizard.HardwarePage().List()->topLevelItemCount() > 0);
                QCoreApplication::processEvents();
                zp::ui::testing::SaveScreenshot(&wizard, "cards-wizard-hardware");
                // Back to the slot page only moves on again; its list is disabled.
                wizard.GetButton(zp::ui::ID_WIZBACK)->click();
                wizard.GetButton(zp::ui::ID_WIZBACK)->click();
                wizard.GetButton(zp::ui::ID_WIZBACK)->click();
                QCOMPARE(wizard.GetActiveIndex(), 1);
                // The card is already in its slot, so another slot can no longer be chosen.
                QVERIFY(!wizard.SlotPage().List().isEnabled());
                // Four steps lead from page 1 to the last page, 5. The first of them leaves the
                // slot page again and must not add a second card, which the single entry in
                // manager.added confirms.
                for (int i = 0; i < 4; ++i)
                    wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                QCOMPARE(wizard.GetActiveIndex(), 5);
                zp::ui::testing::SaveScreenshot(&wizard, "cards-wizard-finish");
                wizard.GetButton(zp::ui::ID_WIZFINISH)->click();
            },
            &nResult));
        QCOMPARE(nResult, int(zp::ui::ID_WIZFINISH));
        QCOMPARE(manager.added, (std::vector<std::pair<long, short>>{{kUnit, 4}}));
        QCOMPARE(manager.addedLabels, std::vector<std::string>{"  Rack 4"});
        QCOMPARE(manager.cards[960].general.label, std::string("  Rack 4"));
        // Finish verifies once for the whole card and not once per page.
        QCOMPARE(manager.nVerifyCalls, 1);
        QVERIFY(manager.deleted.empty());
    }

    // Cancel on the General or the slot page deletes nothing; on the Hardware page after the add it
    // deletes the card. Mended: a refused Finish keeps the wizard on its last page, Cancel still deletes.
    void WizardCancel_data()
    {
        // The page is the one on which Cancel is pressed: 0 and 1 come before the add, 4 and 5
        // after it. The deleted column therefore turns true with the Next that leaves page 1.
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("refuseFinish");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("general") << 0 << false << false;
        QTest::newRow("slot page") << 1 << false << false;
        QTest::newRow("hardware") << 4 << false << true;
        QTest::newRow("refused finish") << 5 << true << true;
    }
    void WizardCancel()
    {
        QFETCH(int, page);
        QFETCH(bool, refuseFinish);
        QFETCH(bool, deleted);
        CScriptedCard manager;
        manager.slotTable = CScriptedCard::EmptySlots(16);
        manager.slotTable[4] = {8, 0, 0, 0, 0, ""};
        manager.nextUid = 970;
        // Affects only the write at Finish. The add still succeeds, or the wizard would not reach
        // page 5.
        if (refuseFinish)
            manager.verifyResult = static_cast<HRESULT>(0x80044005);
        zp::ui::CRecordingUiService ui;
        CJbnAddPropertySheetDlg wizard("Add JBN");
        wizard.SetParent(kUnit);
        wizard.SetInterfaces(&manager, &manager);
        int nResult = 0;
        QVERIFY(RunWhenShown(
            wizard,
            [&]
            {
                QTest::keyClicks(Item<QLineEdit>(wizard.GeneralPage(), IDC_GENERAL_LABEL), "Rack 4");
                if (page >= 1)
                    wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                if (page >= 2)
                {
                    // The fourth row of the list, as rows are counted from 0.
                    wizard.SlotPage().List().SelectItem(3);
                    // One Next for each page after the slot page: for page 4 the loop runs three
                    // times, going 1, 2, 3, 4, and its first click adds the card.
                    for (int i = 1; i < page; ++i)
                        wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                }
                QCOMPARE(wizard.GetActiveIndex(), page);
                if (refuseFinish)
                {
                    wizard.GetButton(zp::ui::ID_WIZFINISH)->click();
                    // The refused Finish leaves the wizard open with the card already added, so
                    // the Cancel below still has a card to delete.
                    QVERIFY(wizard.isVisible());
                    QCOMPARE(wizard.GetActiveIndex(), 5);
                }
                wizard.GetButton(zp::ui::IDCANCEL)->click();
            },
            &nResult));
        QCOMPARE(nResult, int(zp::ui::IDCANCEL));
        QCOMPARE(manager.deleted.size(), size_t(deleted ? 1 : 0));
        // The delete names the unit and the id the add returned, not the slot.
        if (deleted)
            QCOMPARE(manager.deleted[0], (std::pair<long, long>{kUnit, 970}));
    }

    // A card added but not readable is not deleted; the wizard ends with 0.
    void AddedButNotReadable()
    {
        CScriptedCard manager;
        manager.slotTable = CScriptedCard::EmptySlots(16);
        manager.slotTable[4] = {8, 0, 0, 0, 0, ""};
        // AddJBN succeeds but reading the new card's records fails, so the wizard has nothing to
        // fill its later pages with.
        manager.getAllResult = static_cast<HRESULT>(0x80044005);
        zp::ui::CRecordingUiService ui;
        CJbnAddPropertySheetDlg wizard("Add JBN");
        wizard.SetParent(kUnit);
        wizard.SetInterfaces(&manager, &manager);
        // Starts at -1 so that the 0 checked below must have been set by the end of the wizard.
        int nResult = -1;
        (void)RunWhenShown(
            wizard,
            [&]
            {
                QTest::keyClicks(Item<QLineEdit>(wizard.GeneralPage(), IDC_GENERAL_LABEL), "Rack 4");
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                wizard.SlotPage().List().SelectItem(3);
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
            },
            &nResult);
        QCOMPARE(nResult, 0);
        // The add did happen and is not undone: the card stays on the server although the wizard
        // could not show it.
        QCOMPARE(manager.added.size(), size_t(1));
        QVERIFY(manager.deleted.empty());
    }

private:
    // Held as a member because SetMessageBoxService is given its address for as long as the tests
    // run.
    CUiMessageBoxService m_boxes;
};

ZP_QTEST_SUITE(AldmoorCardsWizard, AldmoorCardsWizardTest)
#include "AldmoorCardsWizardTest.moc"
