// The control unit's property sheet and the New control unit wizard on the offscreen platform, against a
// control-unit manager scripted in the test process: what each page shows and allows, what Apply, OK and
// Finish write, the mended OK and Finish that keep the window after a refused write, and a screenshot of
// every page.
#include "RunWhenShown.h"
#include "ScriptedUnit.h"

#include "Client/Aldmoor/Tree/HierarchyElement.h"
#include "Client/Aldmoor/Units/FirmwarePackageSummaryDlg.h"
#include "Client/Aldmoor/Units/FirmwarePackageUpgradeAnimate.h"
#include "Client/Aldmoor/Units/NotesPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbAddCurrentDlg.h"
#include "Client/Aldmoor/Units/QnbAddPropertySheetDlg.h"
#include "Client/Aldmoor/Units/QnbAdvancedPropertiesDlg.h"
#include "Client/Aldmoor/Units/QNBCmdProc.h"
#include "Client/Aldmoor/Units/QnbCommunicationsPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbHardwarePropertiesDlg.h"
#include "Client/Aldmoor/Units/QnbPropertySheetDlg.h"
#include "Client/Aldmoor/Units/QnbStatusPropertiesDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Common/ClientVersion.h"
#include "Common/MessageBoxService.h"
#include "Common/ServerVersion.h"
#include "Common/UiMessageBoxService.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "Ui/StringTable.h"
#include "UiTesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using zp::client::test::CScriptedUnit;
using zp::client::test::RunWhenShown;

namespace
{
// Key shared by CSheetUnit, which files its unit under it, and RunOnSheet, which points the sheet
// at it. The tests read what was written back through units[kSheetUnit].
constexpr long kSheetUnit = 300;

// The firmware package interface played by the test: the package it describes and the answer of the
// installation.
class CScriptedPackage final : public IQnbPackageCalls
{
public:
    // Ignores the id it is asked for and hands out the package member; its version "3.1" is what
    // FirmwareUpgrade later expects in the recorded installation.
    HRESULT GetLatestFirmwarePackageProps(long, Zephrin::Brenmarsh::FIRMWAREPACKAGEPROP& props) override
    {
        props = package;
        return S_OK;
    }
    // Records the call before answering, so an installation that installResult turns into a
    // failure is recorded too. FirmwareUpgrade relies on this: it expects one entry in its failing
    // rows as well.
    HRESULT SetFirmwarePackage(long, long lUid, const std::string& version) override
    {
        // With no list set the call still answers and just leaves no record.
        if (pInstalls != nullptr)
            pInstalls->emplace_back(lUid, version);
        return installResult;
    }
    // Filled by position, so the order of the fields matters. Each version differs from the
    // others, which makes a mixed-up pair visible in a comparison.
    Zephrin::Brenmarsh::FIRMWAREPACKAGEPROP package{"3.1", "2026-11-02", "notes", "4.3", "5.3",
                                                    "1.9", "1.2",        "2.2",   "3.2"};
    HRESULT installResult = S_OK;
    // Where the installations are recorded (the object goes with the command).
    std::vector<std::pair<long, std::string>>* pInstalls = nullptr;
};

// Gives null both when the page has no control with that ID and when the control is of another
// class than T. Many callers dereference the result at once, so T must match the control the page
// really creates.
template <class T> T* Item(zp::ui::CPropertyPage& page, int nID)
{
    return qobject_cast<T*>(page.GetDlgItem(nID));
}

// Gives the same answer for any privilege number and makes "admin" the session's user, the name
// ApplyWritesTrimmedLabel expects as last user. The override is process-wide and stays until the
// next call or cleanupTestCase.
void Privileged(bool bPrivileged)
{
    SetUnitSessionOverride([bPrivileged](long) { return bPrivileged ? TRUE : FALSE; }, "admin");
}

// A failed QVERIFY returns from this helper only; the calling test runs on with whatever page is
// active, though it is already marked as failed.
void ShowPage(zp::ui::CPropertySheet& sheet, int nPage)
{
    QVERIFY(sheet.SetActivePage(nPage));
    // Lets the events queued by the page change run, so that a screenshot or a check made next
    // sees the page as it is shown.
    QCoreApplication::processEvents();
}

// The scripted manager holding the sheet's unit at 10.1.2.3.
struct CSheetUnit final : CScriptedUnit
{
    // The unit is in place as soon as the object exists, so a test can still alter it before the
    // sheet opens, as WatchdogNotInTheTable does with the watchdog time.
    CSheetUnit() { units[kSheetUnit] = MakeUnit("10.1.2.3"); }
};

// The unit's property sheet on the manager, act run on it once shown (RunWhenShown); false when it never
// showed.
bool RunOnSheet(CScriptedUnit& unit, const std::function<void(CQnbPropertySheetDlg&)>& act)
{
    // The sheet lives only for this call. Pointers to its controls must not leave act; what is
    // checked afterwards has to come from the unit, the recorded boxes or a flag.
    CQnbPropertySheetDlg sheet("Headend Controller Properties");
    sheet.SetTarget(&unit, kSheetUnit);
    // A QVERIFY or QCOMPARE that fails inside act leaves just the lambda. The test function then
    // continues after the run with its remaining checks.
    return RunWhenShown(sheet, [&] { act(sheet); });
}

// The New control unit wizard on the manager, act run on it once shown; false when it never showed.
bool RunOnWizard(CScriptedUnit& unit, const std::function<void(CQnbAddPropertySheetDlg&)>& act)
{
    CQnbAddPropertySheetDlg wizard("New QNB");
    // The one scripted object plays both interfaces the wizard asks for, so its counters cover the
    // adding as well as the later writes.
    wizard.SetInterfaces(&unit, &unit);
    return RunWhenShown(wizard, [&] { act(wizard); });
}
} // namespace

// Each test builds its own scripted unit and its own recorder, so counters and boxes start at
// zero. What the tests share is process-wide: the string table, the message box service, the
// session override and, for FirmwareUpgrade, the server version.
class AldmoorUnitPagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AddUnitStrings();
        SetMessageBoxService(&m_boxes); // the server errors' boxes are recorded with the others
    }
    // Qt Test calls this before each test function and each data row, so the Privileged(false) of
    // WithoutPrivilege does not carry over into the next test.
    void init() { Privileged(true); }
    // Takes the pointer to m_boxes out of the process before the test object and its member are
    // destroyed; other suites in the same process then start without the override.
    void cleanupTestCase()
    {
        SetUnitSessionOverride({}, {});
        SetMessageBoxService(nullptr);
    }

    // The six pages in tab order; the IP address edit starts disabled also for a privileged user; a
    // screenshot of each page.
    void SheetPages()
    {
        CSheetUnit unit;
        // The recorder is not handed to the sheet: being alive is enough for it to receive the
        // boxes. It therefore has to be declared before the dialog runs and to outlive it.
        zp::ui::CRecordingUiService ui;
        // Kept and verified below, because a sheet that did not show would skip all the checks in
        // the lambda without failing any of them.
        const bool bShown =
            RunOnSheet(unit,
                       [&](CQnbPropertySheetDlg& sheet)
                       {
                           QStringList captions;
                           for (int i = 0; i < sheet.GetPageCount(); ++i)
                               captions << QString::fromStdString(sheet.GetPage(i)->GetCaption());
                           // This order is what the other tests rely on when they pass a number to
                           // ShowPage: 1 is General, 2 Notes, 3 Hardware, 4 Communications and 5
                           // Advanced. Moving a page means changing those numbers too.
                           QCOMPARE(captions, (QStringList{"Status", "General", "Notes", "Hardware",
                                                           "Communications", "Advanced"}));
                           // One screenshot name per tab, indexed by page number. The caption
                           // comparison above leaves the lambda unless there are exactly six
                           // pages, so names[i] stays within the array.
                           const char* names[] = {"status",   "general",        "notes",
                                                  "hardware", "communications", "advanced"};
                           for (int i = 0; i < sheet.GetPageCount(); ++i)
                           {
                               ShowPage(sheet, i);
                               zp::ui::testing::SaveScreenshot(&sheet, std::string("unit-sheet-") + names[i]);
                           }
                           auto* ip = Item<QLineEdit>(sheet.CommunicationsPage(), IDC_COMM_IP_ADDRESS);
                           QVERIFY(ip && !ip->isEnabled());
                           QCOMPARE(ip->text(), QString("10.1.2.3"));
                           auto* label = Item<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL);
                           QVERIFY(label && !label->isReadOnly());
                           QCOMPARE(label->maxLength(), 40);
                           QCOMPARE(Item<QLineEdit>(sheet.StatusPage(), IDC_QNB_LAST_CONNECTED)->text(),
                                    QString("Currently Connected"));
                           QCOMPARE(sheet.HardwarePage().List()->topLevelItemCount(), 4 + 4 + 4);
                           // Enabled here because init granted the privilege; WithoutPrivilege
                           // checks the opposite case.
                           QVERIFY(Item<QPushButton>(sheet.HardwarePage(), IDC_HARDWARE_QUERY)->isEnabled());
                       });
        QVERIFY(bShown);
        QCOMPARE(unit.nVerifyCalls, 0); // OK without a change writes nothing
    }

    // Apply writes the trimmed label and keeps the sheet open.
    void ApplyWritesTrimmedLabel()
    {
        CSheetUnit unit;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(unit,
                           [&](CQnbPropertySheetDlg& sheet)
                           {
                               ShowPage(sheet, 1);
                               auto* label = Item<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL);
                               // Selecting first makes the typed text replace the label instead of
                               // being added to it.
                               label->selectAll();
                               // The blanks on both sides are the point: " East " is typed and
                               // "East" must arrive in the unit.
                               QTest::keyClicks(label, " East ");
                               QVERIFY(sheet.GetButton(zp::ui::ID_APPLY_NOW)->isEnabled());
                               sheet.GetButton(zp::ui::ID_APPLY_NOW)->click();
                               QVERIFY(sheet.isVisible());
                               // Disabled again after the successful write: nothing is pending
                               // until the next edit.
                               QVERIFY(!sheet.GetButton(zp::ui::ID_APPLY_NOW)->isEnabled());
                               // The page shows the new last user without being reopened; the name
                               // comes from the override set by Privileged.
                               QCOMPARE(Item<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LAST_USER)->text(),
                                        QString("admin"));
                           }));
        QCOMPARE(unit.units[kSheetUnit].general.label, std::string("East"));
        QCOMPARE(unit.units[kSheetUnit].general.lastUser, std::string("admin"));
        // One Apply makes one call. The closing of the sheet afterwards must not write the same
        // change a second time.
        QCOMPARE(unit.nVerifyCalls, 1);
    }

    // Mended: OK whose write is refused keeps the sheet open with the input; the next OK writes it.
    void OkKeepsTheSheetAfterARefusedWrite()
    {
        CSheetUnit unit;
        // Set before the sheet opens, so the first OK meets the refusal; the lambda turns it back
        // to S_OK for the second one.
        unit.verifyResult = static_cast<HRESULT>(0x80044005);
        zp::ui::CRecordingUiService ui;
        bool bStayed = false;
        QVERIFY(RunOnSheet(unit,
                           [&](CQnbPropertySheetDlg& sheet)
                           {
                               ShowPage(sheet, 1);
                               auto* location = Item<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LOCATION);
                               // Typed without selecting, so it is added at the end: "Headend"
                               // becomes "Headend north".
                               QTest::keyClicks(location, " north");
                               sheet.GetButton(zp::ui::IDOK)->click();
                               bStayed = sheet.isVisible();
                               QCOMPARE(location->text(), QString("Headend north"));
                               unit.verifyResult = S_OK;
                               sheet.GetButton(zp::ui::IDOK)->click();
                           }));
        QVERIFY(bStayed);
        // The single box belongs to the refused write; the OK that succeeds adds none.
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
        QCOMPARE(unit.units[kSheetUnit].general.location, std::string("Headend north"));
    }

    // Each row pairs the button pressed in the question with the number of SetAll calls it must
    // lead to: 1 for Yes, 0 for No.
    void ConcurrentChange_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("setAllCalls");
        QTest::newRow("Yes overwrites") << int(zp::ui::IDYES) << 1;
        QTest::newRow("No keeps theirs") << int(zp::ui::IDNO) << 0;
    }
    // 0x80044021 asks 46049 naming the other user, No the default; Yes writes with SetAll, No closes the
    // sheet on OK without writing.
    void ConcurrentChange()
    {
        QFETCH(int, answer);
        QFETCH(int, setAllCalls);
        CSheetUnit unit;
        unit.verifyResult = static_cast<HRESULT>(0x80044021);
        unit.verifyUser = "oper";
        zp::ui::CRecordingUiService ui;
        // Queued before the run, because the question comes up while the click on OK is still
        // being handled and must find its answer waiting.
        ui.QueueAnswer(answer);
        bool bClosed = false;
        QVERIFY(RunOnSheet(unit,
                           [&](CQnbPropertySheetDlg& sheet)
                           {
                               ShowPage(sheet, 2);
                               QTest::keyClicks(Item<QPlainTextEdit>(sheet.NotesPage(), IDC_NOTES_EDIT), "x");
                               sheet.GetButton(zp::ui::IDOK)->click();
                               // Read straight after the click: the question has been answered by
                               // then, and with either answer the sheet must be gone.
                               bClosed = !sheet.isVisible();
                           }));
        QVERIFY(bClosed);
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
        // A position of 0 means that the text starts with this sentence, with the name from
        // verifyUser filled in.
        QVERIFY(ui.messageBoxes[0].text.find("The user oper has altered the properties") == 0);
        QVERIFY(ui.messageBoxes[0].text.find("Selecting \"No\" will erase") != std::string::npos);
        // The mask keeps only the default-button bits of the box type. In a Yes/No box the second
        // button is No, so pressing Enter by habit overwrites nothing.
        QCOMPARE(ui.messageBoxes[0].type & zp::ui::MB_DEFMASK, zp::ui::MB_DEFBUTTON2);
        QCOMPARE(unit.nSetAllCalls, setAllCalls);
    }

    // Enable Device off and Apply: General, Communications, Advanced and Notes read-only at once; Alarms,
    // Thresholds and SNMP unchecked and disabled.
    void DisablingTheDevice()
    {
        CSheetUnit unit;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(
            unit,
            [&](CQnbPropertySheetDlg& sheet)
            {
                // Brings up each page once before the change, so the checks below look at pages
                // that were already shown in their enabled state.
                for (int i = 0; i < sheet.GetPageCount(); ++i)
                    ShowPage(sheet, i);
                // The loop ended on Advanced; the check box to click is on the Status page.
                ShowPage(sheet, 0);
                // A click toggles the box. The scripted unit starts enabled, so this one switches
                // it off, as the final check of QNBEnable confirms.
                Item<QCheckBox>(sheet.StatusPage(), IDC_QNB_ENABLE_DEVICE)->click();
                // Apply and not OK, because the sheet has to stay open for the checks of its
                // controls.
                sheet.GetButton(zp::ui::ID_APPLY_NOW)->click();
                QVERIFY(Item<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL)->isReadOnly());
                // The address starts disabled anyway. What counts is that this Apply does not open
                // it, unlike the Apply on an enabled unit in ApplyEnablesTheAddress.
                QVERIFY(!Item<QLineEdit>(sheet.CommunicationsPage(), IDC_COMM_IP_ADDRESS)->isEnabled());
                QVERIFY(!Item<QComboBox>(sheet.AdvancedPage(), IDC_ADVANCED_INTERVAL)->isEnabled());
                QVERIFY(Item<QPlainTextEdit>(sheet.NotesPage(), IDC_NOTES_EDIT)->isReadOnly());
                for (const int nID : {IDC_QNB_ENABLE_ALARMS, IDC_QNB_ENABLE_THRESHOLDS, IDC_QNB_ENABLE_SNMP})
                {
                    auto* box = Item<QCheckBox>(sheet.StatusPage(), nID);
                    QVERIFY(!box->isChecked());
                    QVERIFY(!box->isEnabled());
                }
            }));
        QCOMPARE(unit.units[kSheetUnit].status.QNBEnable, 0);
    }

    // An Apply that leaves the unit enabled makes the IP address editable (it starts disabled).
    void ApplyEnablesTheAddress()
    {
        CSheetUnit unit;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(unit,
                           [&](CQnbPropertySheetDlg& sheet)
                           {
                               ShowPage(sheet, 4);
                               auto* ip = Item<QLineEdit>(sheet.CommunicationsPage(), IDC_COMM_IP_ADDRESS);
                               QVERIFY(!ip->isEnabled());
                               // Marks a page as changed without changing its content, which gives
                               // Apply something to do. It is the Notes page on purpose different
                               // from the one checked: the address opens although Communications
                               // itself was not modified.
                               sheet.NotesPage().SetModified(TRUE);
                               sheet.GetButton(zp::ui::ID_APPLY_NOW)->click();
                               QVERIFY(ip->isEnabled());
                           }));
    }

    // Without privilege 1 every page is read-only, Query is disabled and OK writes nothing.
    void WithoutPrivilege()
    {
        // Replaces the grant made by init and has to come before the sheet is opened, since the
        // pages are checked in the state they first show.
        Privileged(false);
        CSheetUnit unit;
        zp::ui::CRecordingUiService ui;
        QVERIFY(
            RunOnSheet(unit,
                       [&](CQnbPropertySheetDlg& sheet)
                       {
                           for (int i = 0; i < sheet.GetPageCount(); ++i)
                               ShowPage(sheet, i);
                           QVERIFY(!Item<QCheckBox>(sheet.StatusPage(), IDC_QNB_ENABLE_DEVICE)->isEnabled());
                           QVERIFY(Item<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL)->isReadOnly());
                           QVERIFY(Item<QPlainTextEdit>(sheet.NotesPage(), IDC_NOTES_EDIT)->isReadOnly());
                           QVERIFY(!Item<QPushButton>(sheet.HardwarePage(), IDC_HARDWARE_QUERY)->isEnabled());
                           QVERIFY(!Item<QComboBox>(sheet.AdvancedPage(), IDC_ADVANCED_NOTIFY)->isEnabled());
                           // Read-only controls cannot mark a page as changed, so the flag is set
                           // by hand. Otherwise OK would have nothing to write and the final check
                           // would hold even with the privilege.
                           sheet.NotesPage().SetModified(TRUE);
                           sheet.GetButton(zp::ui::IDOK)->click();
                       }));
        // Both are call counters that only grow from zero, so a sum of 0 proves that neither call
        // was made.
        QCOMPARE(unit.nVerifyCalls + unit.nSetAllCalls, 0);
    }

    // A watchdog time of 120 s shows no selection and is written back unchanged.
    void WatchdogNotInTheTable()
    {
        CSheetUnit unit;
        unit.units[kSheetUnit].advanced.watchdogTime = 120;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(
            unit,
            [&](CQnbPropertySheetDlg& sheet)
            {
                ShowPage(sheet, 5);
                // -1 is QComboBox's index for no selection. The page must therefore keep the 120
                // elsewhere than in the combo box, or it would be lost on writing.
                QCOMPARE(Item<QComboBox>(sheet.AdvancedPage(), IDC_ADVANCED_INTERVAL)->currentIndex(), -1);
                QCOMPARE(Item<QComboBox>(sheet.AdvancedPage(), IDC_ADVANCED_NOTIFY)->currentIndex(), 1);
                // Forces a write. An unmodified sheet writes nothing on OK, as SheetPages checks,
                // and the 120 would then survive without the page having handled it.
                sheet.AdvancedPage().SetModified(TRUE);
                sheet.GetButton(zp::ui::IDOK)->click();
            }));
        QCOMPARE(unit.units[kSheetUnit].advanced.watchdogTime, 120);
        QCOMPARE(unit.units[kSheetUnit].advanced.notifyMark, 100);
    }

    // Mended: a failed Query keeps the hardware shown before it; a successful one shows the unit's answer.
    void QueryQnb()
    {
        CSheetUnit unit;
        unit.liveHwResult = static_cast<HRESULT>(0x80044016);
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(unit,
                           [&](CQnbPropertySheetDlg& sheet)
                           {
                               ShowPage(sheet, 3);
                               // The tree widget stays the same across both queries, while its
                               // rows are fetched anew for each check because a query may replace
                               // them.
                               QTreeWidget* list = sheet.HardwarePage().List();
                               Item<QPushButton>(sheet.HardwarePage(), IDC_HARDWARE_QUERY)->click();
                               // "QNB4" is the model from the stored unit, shown before the failed
                               // query and still there after it.
                               QCOMPARE(list->topLevelItem(0)->text(1), QString("QNB4"));
                               unit.liveHwResult = S_OK;
                               // Only the hardware part of this made-up unit is used, so the
                               // address "x" plays no role. The different model number set next is
                               // what tells the live answer from the stored one.
                               unit.liveHw = CScriptedUnit::MakeUnit("x").hardware;
                               unit.liveHw.modelNumber = "QNB5";
                               Item<QPushButton>(sheet.HardwarePage(), IDC_HARDWARE_QUERY)->click();
                               QCOMPARE(list->topLevelItem(0)->text(1), QString("QNB5"));
                           }));
        // The box comes from the failed query; the successful one adds none.
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
    }

    // The notes take no 1024th character; focusing them puts the caret after the last one.
    void NotesLimit()
    {
        // The page runs without a sheet here, so the test does the sheet's part itself: status and
        // notes first, then OnInitDialog, which carries them into the edit.
        CNotesPropertiesDlg page;
        Zephrin::Brenmarsh::QNBSTATUSPROP status{};
        // The rest of the status is zero. The unit must be marked enabled, since a disabled one
        // makes the notes read-only and the typing below would have no effect.
        status.QNBEnable = 1;
        page.SetStatus(status);
        page.SetNotes(std::string(1020, 'n'));
        page.OnInitDialog();
        auto* edit = Item<QPlainTextEdit>(page, IDC_NOTES_EDIT);
        page.show();
        // Sent directly to the edit, so the result does not depend on whether the platform makes
        // the window active and gives it the focus.
        QFocusEvent focusIn(QEvent::FocusIn);
        QApplication::sendEvent(edit, &focusIn);
        QCOMPARE(edit->textCursor().position(), 1020);
        // Six characters are typed and three fit: 1020 + 3 = 1023, the value of kMaxNotes. "abc"
        // is taken and "def" dropped.
        QTest::keyClicks(edit, "abcdef");
        QCOMPARE(edit->toPlainText().size(), CNotesPropertiesDlg::kMaxNotes);
        QCOMPARE(edit->toPlainText().toStdString(), std::string(1020, 'n') + "abc");
        QVERIFY(!edit->isReadOnly());
        // QNBEnable is still 1, so the disabled parent alone is what makes the second page
        // read-only.
        status.parentDisabled = 1;
        CNotesPropertiesDlg disabledParent;
        disabledParent.SetStatus(status);
        disabledParent.OnInitDialog();
        QVERIFY(Item<QPlainTextEdit>(disabledParent, IDC_NOTES_EDIT)->isReadOnly());
        // This flag outweighs the status. Running OnInitDialog again on the same page evaluates it
        // anew with the parent still disabled.
        disabledParent.m_bAlwaysEditable = TRUE;
        disabledParent.OnInitDialog();
        QVERIFY(!Item<QPlainTextEdit>(disabledParent, IDC_NOTES_EDIT)->isReadOnly());
    }

    // The wizard: Next adds the unit and fills the pages from GetAll; Back shows the address read-only;
    // Next again adds nothing more; Finish writes the connection and the pages; a screenshot of each page.
    void WizardAddsAndFinishes()
    {
        // Starts without any unit, unlike the sheet tests; unit 610 comes into being through the
        // wizard's own AddQNB.
        CScriptedUnit unit;
        unit.nextUid = 610;
        zp::ui::CRecordingUiService ui;
        const bool bShown = RunOnWizard(
            unit,
            [&](CQnbAddPropertySheetDlg& wizard)
            {
                zp::ui::testing::SaveScreenshot(&wizard, "unit-wizard-current");
                auto* ip = Item<QLineEdit>(wizard.CurrentPage(), IDC_ADD_IP_ADDRESS);
                QVERIFY(!wizard.GetButton(zp::ui::ID_WIZBACK)->isEnabled());
                QTest::keyClicks(ip, "10.4.4.4");
                // The click returns when the progress is over and the page has changed, so the
                // checks can follow directly.
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click(); // the add's progress runs meanwhile
                QCOMPARE(unit.nAddCalls, 1);
                QCOMPARE(wizard.GetActiveIndex(), 1);
                QCOMPARE(Item<QLineEdit>(wizard.GeneralPage(), IDC_GENERAL_LABEL)->text(),
                         QString("QNB 10.4.4.4"));
                QCOMPARE(Item<QLineEdit>(wizard.GeneralPage(), IDC_GENERAL_UID)->text(), QString("610"));
                wizard.GetButton(zp::ui::ID_WIZBACK)->click();
                // The unit now exists at this address, so going back must not let the user type
                // another one.
                QVERIFY(ip->isReadOnly());
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                // Still 1: the second Next from the first page just moves on. A second call would
                // leave an additional unit on the server.
                QCOMPARE(unit.nAddCalls, 1);
                auto* label = Item<QLineEdit>(wizard.GeneralPage(), IDC_GENERAL_LABEL);
                label->selectAll();
                QTest::keyClicks(label, "West");
                // Names for wizard pages 1 to 6; page 0 was saved above as "current". The loop
                // saves a page and then presses Next, except on the last one, so five clicks lead
                // from index 1 to 6.
                const char* names[] = {"general", "notes", "status", "hardware", "advanced", "finish"};
                for (const char* name : names)
                {
                    zp::ui::testing::SaveScreenshot(&wizard, std::string("unit-wizard-") + name);
                    // Query stays disabled in the wizard even for a privileged user, whereas the
                    // property sheet enables it for the same user.
                    if (std::string(name) == "hardware")
                        QVERIFY(!Item<QPushButton>(wizard.HardwarePage(), IDC_HARDWARE_QUERY)->isEnabled());
                    if (std::string(name) != "finish")
                        wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                }
                QCOMPARE(wizard.GetActiveIndex(), 6);
                wizard.GetButton(zp::ui::ID_WIZFINISH)->click();
            });
        QVERIFY(bShown);
        // Finish must not go through the removal that Cancel performs once a unit was added.
        QVERIFY(unit.removed.empty());
        QCOMPARE(unit.nSetCommCalls, 1);
        QCOMPARE(unit.units[610].general.label, std::string("West"));
        QCOMPARE(unit.units[610].comm.IPAddress, std::string("10.4.4.4"));
    }

    // The two rows differ in whether AddQNB has run when Cancel is pressed, which decides whether
    // there is a unit to remove.
    void WizardCancel_data()
    {
        QTest::addColumn<bool>("afterAdd");
        QTest::newRow("on the first page") << false;
        QTest::newRow("on the Status page after the add") << true;
    }
    // Cancel removes the unit only once it was added.
    void WizardCancel()
    {
        QFETCH(bool, afterAdd);
        CScriptedUnit unit;
        unit.nextUid = 620;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnWizard(unit,
                            [&](CQnbAddPropertySheetDlg& wizard)
                            {
                                QTest::keyClicks(Item<QLineEdit>(wizard.CurrentPage(), IDC_ADD_IP_ADDRESS),
                                                 "10.5.5.5");
                                if (afterAdd)
                                {
                                    // The first Next adds the unit and leads to General (1), the
                                    // second to Notes (2), the third to Status (3).
                                    wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                                    wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                                    wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                                    QCOMPARE(wizard.GetActiveIndex(), 3);
                                }
                                wizard.GetButton(zp::ui::IDCANCEL)->click();
                            }));
        QCOMPARE(unit.removed, afterAdd ? std::vector<long>{620} : std::vector<long>{});
    }

    // An address the check refuses keeps the first page with its message and adds nothing.
    void WizardRefusesABadAddress()
    {
        CScriptedUnit unit;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnWizard(unit,
                            [&](CQnbAddPropertySheetDlg& wizard)
                            {
                                QTest::keyClicks(Item<QLineEdit>(wizard.CurrentPage(), IDC_ADD_IP_ADDRESS),
                                                 "10..0.1");
                                // The address is checked before the add starts, so the wizard
                                // stays at index 0 and AddQNB is not called.
                                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                                QCOMPARE(wizard.GetActiveIndex(), 0);
                                // The refused Next leaves the wizard open, so it is closed here.
                                wizard.GetButton(zp::ui::IDCANCEL)->click();
                            }));
        QCOMPARE(unit.nAddCalls, 0);
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
        QCOMPARE(ui.messageBoxes[0].text, std::string("Invalid IP address format.\nDots back to back."));
    }

    // Mended: a refused write at Finish keeps the wizard on its last page; Cancel then still removes the
    // unit.
    void WizardFinishRefused()
    {
        CScriptedUnit unit;
        unit.nextUid = 630;
        zp::ui::CRecordingUiService ui;
        bool bStayed = false;
        QVERIFY(RunOnWizard(unit,
                            [&](CQnbAddPropertySheetDlg& wizard)
                            {
                                QTest::keyClicks(Item<QLineEdit>(wizard.CurrentPage(), IDC_ADD_IP_ADDRESS),
                                                 "10.6.6.6");
                                // Six clicks lead from index 0 to 6; the first of them also adds
                                // unit 630.
                                for (int i = 0; i < 6; ++i)
                                    wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                                // Set only now, so that the add and the page changes succeed and
                                // Finish is the first step to meet the refusal.
                                unit.setAllResult = static_cast<HRESULT>(0x80044023);
                                wizard.GetButton(zp::ui::ID_WIZFINISH)->click();
                                bStayed = wizard.isVisible() && wizard.GetActiveIndex() == 6;
                                wizard.GetButton(zp::ui::IDCANCEL)->click();
                            }));
        QVERIFY(bStayed);
        // Exactly one removal: the refused Finish leaves the unit to Cancel, which takes it away
        // once.
        QCOMPARE(unit.removed, std::vector<long>{630});
    }

    // The summary: the rows in their order, QNB2 only when its version was given, release notes cut to
    // 1024 characters; a screenshot.
    void FirmwareSummary()
    {
        Zephrin::Brenmarsh::FIRMWAREPACKAGEPROP props{
            "3.1", "2026-11-02", std::string(3000, 'r'), "4.3", "5.3", "1.9", "1.2", "2.2", "3.2"};
        CFirmwarePackageSummaryDlg summary;
        summary.SetPackageProps(&props);
        using Rows = std::vector<std::pair<std::string, std::string>>;
        // The rows do not follow the order of the fields: "1.9" is the sixth value given but
        // appears last, as ZDA 1000. There is no QNB2 row yet, since no version was set.
        QCOMPARE(summary.Rows(), (Rows{{"Package Rev.", "3.1"},
                                       {"QNB4", "4.3"},
                                       {"QNB5", "5.3"},
                                       {"JBN 1000", "1.2"},
                                       {"JBN 2000", "2.2"},
                                       {"JBN 3000", "3.2"},
                                       {"ZDA 1000", "1.9"}}));
        // The package has no field for this version, so it is set separately. Its row goes in at
        // index 1, between the package revision and QNB4.
        summary.SetQnb2Version("2.9");
        QCOMPARE(summary.Rows()[1], std::make_pair(std::string("QNB2"), std::string("2.9")));
        int nResult = 0;
        // The lambda does not close the dialog itself; nResult receives the code it ended with
        // after the lambda has run.
        QVERIFY(RunWhenShown(
            summary,
            [&]
            {
                // 3000 characters went in and 1024 are shown.
                QCOMPARE(summary.NotesShown().size(), size_t(1024));
                zp::ui::testing::SaveScreenshot(&summary, "unit-firmware-summary");
            },
            &nResult));
        QCOMPARE(nResult, int(zp::ui::IDOK));
    }

    // Each row gives the answer of the installation and the one text the user must see. A result
    // of 0 is reported with a message too.
    void FirmwareUpgrade_data()
    {
        QTest::addColumn<uint>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("started")
            << 0u << "Firmware upgrade in progress. Please wait up to five minutes for upgrade to complete. ";
        QTest::newRow("newer already")
            << 0x8004200Eu
            << "This QNB already has a more recent version of firmware installed.  No "
               "upgrade will be performed.";
        QTest::newRow("no file") << 0x80044013u << "The specified firmware file was not found.";
    }
    // Update Firmware through the processor: the summary, OK, the package installed for the selected unit,
    // one message with the result.
    void FirmwareUpgrade()
    {
        QFETCH(uint, result);
        QFETCH(QString, message);
        const ZPServerVersion version{2, 7, 0};
        // The override takes a pointer, so version must stay alive while it is set; it is cleared
        // before the function ends.
        SetServerVersionOverride(&version);
        // Held by the test because the scripted package is destroyed with the command; the record
        // has to outlast it to be checked.
        std::vector<std::pair<long, std::string>> installs;
        CQNBCmdProc::Options options;
        options.bConnect = false;
        options.hasPrivilege = [](long) { return TRUE; };
        // The factory reports through hr and the returned object. It captures result and installs
        // by reference, both of which live until the test function ends.
        options.packageFactory = [&](HRESULT& hr) -> std::unique_ptr<IQnbPackageCalls>
        {
            hr = S_OK;
            auto made = std::make_unique<CScriptedPackage>();
            made->installResult = static_cast<HRESULT>(result);
            made->pInstalls = &installs;
            return made;
        };
        options.qnb2Version = [](long, std::string& text)
        {
            text = "2.9";
            return S_OK;
        };
        // The options are moved in, so the local variable must not be used after this line.
        CQNBCmdProc processor(std::move(options));
        CHierarchyElement element;
        element.SetWord(3, 1);
        element.SetWord(4, 1);
        // This word carries the unit's UID: 4242 comes back as the first part of the recorded
        // installation.
        element.SetWord(8, 4242);
        processor.SetSelection({element});
        QVERIFY(processor.IsCommandEnabled(32806));
        zp::ui::CRecordingUiService ui;
        // The summary is answered with OK when it shows.
        QTimer::singleShot(300,
                           [&]
                           {
                               // The processor creates the summary itself and the test has no
                               // pointer to it, so it is looked up among the application's windows
                               // by its type.
                               for (QWidget* widget : QApplication::topLevelWidgets())
                                   if (auto* summary = dynamic_cast<CFirmwarePackageSummaryDlg*>(widget);
                                       summary != nullptr && summary->isVisible())
                                   {
                                       summary->EndDialog(zp::ui::IDOK);
                                   }
                           });
        processor.UpdateFirmwarePackage();
        // Cleared before the comparisons: a failing QCOMPARE returns at once and would otherwise
        // leave the override pointing to a local variable that is gone.
        SetServerVersionOverride(nullptr);
        // Holds for the failing rows too, since the scripted package records the request before it
        // answers with the row's result.
        QCOMPARE(installs.size(), size_t(1));
        QCOMPARE(installs[0], std::make_pair(4242L, std::string("3.1")));
        QCOMPARE(ui.messageBoxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(ui.messageBoxes[0].text), message);
    }

private:
    // Registered by address in initTestCase and withdrawn in cleanupTestCase; as a member it lives
    // through all the tests in between.
    CUiMessageBoxService m_boxes;
};

ZP_QTEST_SUITE(AldmoorUnitPages, AldmoorUnitPagesTest)
#include "AldmoorUnitPagesTest.moc"
