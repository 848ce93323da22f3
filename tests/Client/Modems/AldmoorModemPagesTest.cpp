// The modem's property sheet and the New modem wizard on the offscreen platform, against the modem objects
// scripted in the test process: the pages of both kinds, the telemetry's stored and shown level, its
// bounds and spins, the kept broadcast state, another user's change, the mended OK and Finish, the add and
// the delete on Cancel, the virtual wizard's Master QNB page and its refusal, and a screenshot of each page.
#include "RunWhenShown.h"
#include "ScriptedModem.h"

#include "Client/Aldmoor/Modems/AddZDAAnimate.h"
#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ZdaAddPropertySheetDlg.h"
#include "Client/Aldmoor/Modems/ZdaGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Modems/ZdaHardwarePropertiesDlg.h"
#include "Client/Aldmoor/Modems/ZdaMasterQNBProps.h"
#include "Client/Aldmoor/Modems/ZdaNotesPropertiesDlg.h"
#include "Client/Aldmoor/Modems/ZdaPropertySheetDlg.h"
#include "Client/Aldmoor/Modems/ZdaStatusPropertiesDlg.h"
#include "Client/Aldmoor/Tree/HierarchyElement.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Client/Aldmoor/Units/QnbAddFinishDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Common/MessageBoxService.h"
#include "Common/UiMessageBoxService.h"
#include "Common/UnitsOfMeasure.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using zp::client::test::CScriptedModem;
using zp::client::test::RunWhenShown;

namespace
{
// Each test shows a property sheet or wizard through RunWhenShown and, in a callback, types and
// clicks as a user would. Afterwards it checks what the scripted modem counted and which message
// boxes the recording UI service caught. Sheets get the scripted modem directly through
// SetInterface, while wizards reach it through the call factories, which are set before the wizard
// is built. The session override, the factories and the hierarchy table are global, so init and
// cleanup set or clear them around each test function.
constexpr long kModem = 700;

// The result is null when the page has no control with this ID or the control is not a T, and
// callers use it unchecked, so T must match the control's real class.
template <class T> T* Item(zp::ui::CPropertyPage& page, int nID)
{
    return qobject_cast<T*>(page.GetDlgItem(nID));
}

// QVERIFY returns only from this helper, so after a failed page change the calling test is marked
// failed but runs on. Handling the pending events lets the new page settle before it is read or
// typed into.
void ShowPage(zp::ui::CPropertySheet& sheet, int nPage)
{
    QVERIFY(sheet.SetActivePage(nPage));
    QCoreApplication::processEvents();
}

// Selecting everything first makes the keys replace the old text instead of adding to it. Key
// events pass through the edit's own input handling and count as user edits, which setText would
// not.
void TypeInto(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// A scripted modem that already holds a record under kModem, as a property sheet opens an existing
// modem. The wizard tests use the plain CScriptedModem, because there the add has to create the
// modem.
struct CSheetModem final : CScriptedModem
{
    CSheetModem() { modems[kModem] = MakeModem(); }
};

// Builds the sheet, runs act on it once it is shown and returns what RunWhenShown reports. The
// sheet is a local and is gone on return, so a test reads controls only inside act and looks at
// modem and ui afterwards. The virtual mark is set before AddPages, which gives three pages for a
// virtual modem and five for a physical one.
bool RunOnSheet(CScriptedModem& modem, const std::function<void(CZdaPropertySheetDlg&)>& act,
                bool bVirtual = false, int nUnits = CUnitsOfMeasure::UNITS_DBMV)
{
    CZdaPropertySheetDlg sheet(bVirtual ? "Virtual Corrant Modem Properties" : "Corrant Modem Properties");
    if (bVirtual)
        sheet.SetVirtual();
    sheet.SetInterface(&modem, kModem);
    sheet.AddPages();
    // The units belong to the Hardware page, which a virtual sheet does not show, so nUnits has no
    // effect when bVirtual is true.
    if (!bVirtual)
        sheet.HardwarePage().SetUnits(nUnits);
    return RunWhenShown(sheet, [&] { act(sheet); });
}

// True when at least one recorded box holds the text anywhere in it. It says nothing about how
// many boxes came up or in which order; tests that care compare ui.messageBoxes directly.
bool Contains(const zp::ui::CRecordingUiService& ui, const std::string& text)
{
    for (const auto& box : ui.messageBoxes)
        if (box.text.find(text) != std::string::npos)
            return true;
    return false;
}

// A unit with a physical modem in the tree's table (the virtual wizard's Master QNB list).
void PutModemInTable(long lUnit, const std::string& unitName, long lModem)
{
    // The modem node is tied to its unit by m_lParentUID and carries the unit's name as its parent
    // name, so both nodes must agree. With 50, "Unit A" and 51 the master list shows "Unit A", and
    // a virtual add passes 50, the unit, not 51, the modem.
    CHierarchyNode unit;
    unit.m_lUID = lUnit;
    unit.m_lType = ELEMENT_QNB;
    unit.m_strName = unitName;
    GetHierarchyTable().Insert(unit);
    CHierarchyNode modem;
    modem.m_lUID = lModem;
    modem.m_lType = ELEMENT_ZDA;
    modem.m_lParentUID = lUnit;
    modem.m_strParentName = unitName;
    modem.m_strName = "ZDA of " + unitName;
    GetHierarchyTable().Insert(modem);
}
} // namespace

// Qt Test runs the private slots as tests, except for the four reserved names initTestCase, init,
// cleanup and cleanupTestCase. A slot ending in _data supplies the rows for the slot of the same
// name without that ending.
class AldmoorModemPagesTest : public QObject
{
    Q_OBJECT

private slots:
    // The service stays set for the whole run, and each test only has to create its own
    // CRecordingUiService to find the boxes in it.
    void initTestCase() { SetMessageBoxService(&m_boxes); }
    void init()
    {
        // Every privilege is granted to "admin" before each test function and each data row. This
        // also undoes the narrower override that WithoutPrivilegeReadOnly installs.
        SetUnitSessionOverride([](long) { return TRUE; }, "admin");
    }
    // Runs after each test function, also after a failed one. The factories come from a modem that
    // is local to the test, so they must not stay set once it is gone. Units left in the table
    // would appear in the next test's master list, where VirtualWizard expects exactly one.
    void cleanup()
    {
        SetModemCallFactories({});
        GetHierarchyTable().Clear();
    }
    void cleanupTestCase()
    {
        // The empty override and the null service take back the global settings before m_boxes is
        // destroyed with the test object.
        SetUnitSessionOverride({}, {});
        SetMessageBoxService(nullptr);
    }

    // A physical modem: Status, General, Notes, Hardware, Virtual ZDAs; the telemetry shown with two
    // decimals; OK without a change writes nothing.
    void PhysicalSheetPages()
    {
        CSheetModem modem;
        zp::ui::CRecordingUiService ui;
        // A QVERIFY or QCOMPARE that fails inside the callback leaves only the callback. The
        // checks after RunOnSheet still run, here and in the other tests.
        QVERIFY(RunOnSheet(
            modem,
            [&](CZdaPropertySheetDlg& sheet)
            {
                QStringList captions;
                for (int i = 0; i < sheet.GetPageCount(); ++i)
                    captions << QString::fromStdString(sheet.GetPage(i)->GetCaption());
                // This order also fixes the page numbers used by the other sheet tests: 0 Status,
                // 1 General, 2 Notes, 3 Hardware.
                QCOMPARE(captions, (QStringList{"Status", "General", "Notes", "Hardware", "Virtual ZDAs"}));
                // The names run parallel to the captions above. The comparison there leaves the
                // callback unless there are exactly five pages, so names[i] stays in range.
                const char* names[] = {"status", "general", "notes", "hardware", "virtual-zdas"};
                for (int i = 0; i < sheet.GetPageCount(); ++i)
                {
                    ShowPage(sheet, i);
                    zp::ui::testing::SaveScreenshot(&sheet, std::string("modem-sheet-") + names[i]);
                }
                QCOMPARE(Item<QLineEdit>(sheet.HardwarePage(), IDC_ZDA_TELEMETRY_FREQ)->text(),
                         QString("45.00"));
                QCOMPARE(Item<QLineEdit>(sheet.HardwarePage(), IDC_ZDA_TELEMETRY_LEVEL)->text(),
                         QString("30.00"));
                QVERIFY(Item<QCheckBox>(sheet.StatusPage(), IDC_ZDA_ENABLE_DEVICE)->isChecked());
                QCOMPARE(Item<QLineEdit>(sheet.StatusPage(), IDC_ZDA_ALARM_STATE)->text(),
                         QString("No Alarm"));
                QCOMPARE(Item<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LAST_USER)->text(),
                         QString("oper"));
            }));
        QCOMPARE(modem.nVerifyAll + modem.nVerifyTelemetry, 0);
    }

    // The level as typed, stored (even whole dBmV) and shown again.
    void TelemetryLevels_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        // The stored level is the nearest even number, and a tie goes up here: 21 / 2 = 10.5
        // becomes 11, so 22 is stored.
        QTest::newRow("21 dBmV") << int(CUnitsOfMeasure::UNITS_DBMV) << "21" << 22 << "22.00";
        // 20.4 / 2 = 10.2 becomes 10, so 20 is stored and the typed fraction disappears from the
        // field.
        QTest::newRow("20.4 dBmV") << int(CUnitsOfMeasure::UNITS_DBMV) << "20.4" << 20 << "20.00";
        // The modem stores dBmV even when the page shows dBm. The two differ by 48.75 dB: -27.0 +
        // 48.75 = 21.75, which goes to the even 22, and 22 - 48.75 = -26.75 is shown.
        QTest::newRow("-27.0 dBm") << int(CUnitsOfMeasure::UNITS_DBM) << "-27.0" << 22 << "-26.75";
    }
    void TelemetryLevels()
    {
        QFETCH(int, units);
        QFETCH(QString, typed);
        QFETCH(int, stored);
        QFETCH(QString, shown);
        CSheetModem modem;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(
            modem,
            [&](CZdaPropertySheetDlg& sheet)
            {
                ShowPage(sheet, 3);
                auto* level = Item<QLineEdit>(sheet.HardwarePage(), IDC_ZDA_TELEMETRY_LEVEL);
                TypeInto(level, typed);
                // Apply writes like OK but leaves the sheet open, so the field can be read again
                // after the write.
                sheet.GetButton(zp::ui::ID_APPLY_NOW)->click();
                QVERIFY(sheet.isVisible());
                // The field no longer holds the typed text but the stored level converted back
                // into the page's units.
                QCOMPARE(level->text(), shown);
            },
            false, units));
        QCOMPARE(modem.nVerifyTelemetry, 1);
        QCOMPARE(modem.lastTelemetry.telemetryLevel, stored);
        QCOMPARE(modem.nVerifyAll, 0); // the general group was not modified
    }

    // Out of bounds: the standard range message, the page stays, nothing written.
    void TelemetryRefused_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // One spin step of 0.01 above the upper bound, so the limit itself is tested and not just
        // a wildly wrong value.
        QTest::newRow("frequency 1000.01") << IDC_ZDA_TELEMETRY_FREQ << "1000.01"
                                           << "Please enter a number between 5 and 1000.";
        // The bound is checked on the typed value, before it is evened out: 19.99 would go to 20
        // and pass if the order were reversed.
        QTest::newRow("level 19.99") << IDC_ZDA_TELEMETRY_LEVEL << "19.99"
                                     << "Please enter a number between 20 and 50.";
    }
    void TelemetryRefused()
    {
        QFETCH(int, id);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        CSheetModem modem;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(modem,
                           [&](CZdaPropertySheetDlg& sheet)
                           {
                               ShowPage(sheet, 3);
                               TypeInto(Item<QLineEdit>(sheet.HardwarePage(), id), typed);
                               sheet.GetButton(zp::ui::IDOK)->click();
                               QVERIFY(sheet.isVisible());
                               // The Hardware page must still be the active one, so that the user
                               // sees the field the message is about.
                               QCOMPARE(sheet.GetActiveIndex(), 3);
                           }));
        QVERIFY(Contains(ui, message.toStdString()));
        QCOMPARE(modem.nVerifyTelemetry, 0);
    }

    // The level spin holds its bounds and moves 2 dB inside them; the frequency spin 0.01 MHz.
    void Spins()
    {
        CSheetModem modem;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(modem,
                           [&](CZdaPropertySheetDlg& sheet)
                           {
                               ShowPage(sheet, 3);
                               CZdaHardwarePropertiesDlg& page = sheet.HardwarePage();
                               auto* level = Item<QLineEdit>(page, IDC_ZDA_TELEMETRY_LEVEL);
                               TypeInto(level, "20");
                               // Typing marks the page as modified. Clearing the mark here makes
                               // the IsModified check below answer for the spin alone.
                               page.SetModified(FALSE);
                               page.OnLevelSpin(+1); // down
                               // A step down would give 18, below the lower bound of 20, so the
                               // level stays. The text still changes from the typed "20" to
                               // "20.00", and that rewriting must not count as a modification.
                               QCOMPARE(level->text(), QString("20.00"));
                               QVERIFY(!page.IsModified());
                               TypeInto(level, "50");
                               page.SetModified(FALSE);
                               page.OnLevelSpin(-1); // up
                               // A step up would give 52, above the upper bound of 50, so this end
                               // holds in the same way.
                               QCOMPARE(level->text(), QString("50.00"));
                               QVERIFY(!page.IsModified());
                               page.OnLevelSpin(+1);
                               // Away from the bound the step is taken, 50 - 2 = 48, and this time
                               // the page is marked as modified.
                               QCOMPARE(level->text(), QString("48.00"));
                               QVERIFY(page.IsModified());
                               // The sign works as on the level spin: a negative delta raises the
                               // value, 45.00 + 0.01 = 45.01.
                               page.OnFrequencySpin(-1);
                               QCOMPARE(Item<QLineEdit>(page, IDC_ZDA_TELEMETRY_FREQ)->text(),
                                        QString("45.01"));
                           }));
    }

    // Broadcast on with a telemetry level of zero: the server keeps it off (0x00044404), the box is shown
    // off again, no message.
    void BroadcastKeptOff()
    {
        CSheetModem modem;
        modem.modems[kModem].hardware.telemetryLevel = 0;
        // The top bit of this HRESULT is clear, so it counts as a success code although it is not
        // S_OK. A test for failure alone would not notice that the server kept the broadcast off.
        modem.verifyResult = static_cast<HRESULT>(0x00044404);
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(modem,
                           [&](CZdaPropertySheetDlg& sheet)
                           {
                               ShowPage(sheet, 0);
                               auto* broadcast =
                                   Item<QCheckBox>(sheet.StatusPage(), IDC_ZDA_ENABLE_BROADCAST);
                               // The test enables the box itself, because click() does nothing on
                               // a disabled button.
                               broadcast->setEnabled(true);
                               broadcast->click();
                               QVERIFY(broadcast->isChecked());
                               sheet.GetButton(zp::ui::ID_APPLY_NOW)->click();
                               QVERIFY(!broadcast->isChecked());
                           }));
        QCOMPARE(modem.nVerifyAll, 1);
        // The request did go out with broadcast on, so the cleared box comes from the server's
        // reply and not from a check before the write.
        QCOMPARE(modem.lastStatus.broadcastEnable, 1);
        QVERIFY(ui.messageBoxes.empty());
    }

    // Another user changed the modem: 46049 names them; No leaves the pages modified (Apply stays); Yes
    // writes with SetAll.
    void ChangedMeanwhile()
    {
        for (const bool bYes : {false, true})
        {
            CSheetModem modem;
            modem.verifyResult = static_cast<HRESULT>(0x80044021);
            modem.verifyUser = "oper2";
            zp::ui::CRecordingUiService ui;
            // The answer has to be queued before Apply is clicked, because the question comes up
            // during that click.
            ui.QueueAnswer(bYes ? zp::ui::IDYES : zp::ui::IDNO);
            QVERIFY(RunOnSheet(modem,
                               [&](CZdaPropertySheetDlg& sheet)
                               {
                                   ShowPage(sheet, 1);
                                   TypeInto(Item<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL), "North");
                                   sheet.GetButton(zp::ui::ID_APPLY_NOW)->click();
                                   // After No the typed label is still unsaved, so Apply must stay
                                   // enabled; after Yes it has been written and Apply is disabled.
                                   QCOMPARE(sheet.GetButton(zp::ui::ID_APPLY_NOW)->isEnabled(), !bYes);
                               }));
            QVERIFY(Contains(ui, "The user oper2 has altered the properties"));
            // The first attempt goes through the verifying call in both rounds. Only Yes leads to
            // the one SetAll that overwrites the other user's change.
            QCOMPARE(modem.nSetAll, bYes ? 1 : 0);
        }
    }

    // Mended: OK whose write is refused keeps the sheet and the input; without the refusal OK closes.
    void OkKeepsTheSheetAfterARefusedWrite()
    {
        CSheetModem modem;
        modem.verifyResult = static_cast<HRESULT>(0x80044005);
        zp::ui::CRecordingUiService ui;
        bool bStayed = false;
        QVERIFY(RunOnSheet(modem,
                           [&](CZdaPropertySheetDlg& sheet)
                           {
                               ShowPage(sheet, 2);
                               auto* label = Item<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL);
                               ShowPage(sheet, 1);
                               TypeInto(label, "West");
                               sheet.GetButton(zp::ui::IDOK)->click();
                               // The state is kept in a variable and checked after the run. A
                               // failing QVERIFY here would leave the callback before the second
                               // OK that closes the sheet.
                               bStayed = sheet.isVisible();
                               QCOMPARE(label->text(), QString("West"));
                               // The sheet works on this same modem object, so the change takes
                               // effect at once, and the second OK sends the label that is still
                               // in the field.
                               modem.verifyResult = S_OK;
                               sheet.GetButton(zp::ui::IDOK)->click();
                               QVERIFY(!sheet.isVisible());
                           }));
        QVERIFY(bStayed);
        QCOMPARE(modem.modems[kModem].general.label, std::string("West"));
    }

    // Without privilege 1 every page is read-only, a stored level of 0 does not hold the user on the
    // Hardware page, and OK saves nothing.
    void WithoutPrivilegeReadOnly()
    {
        // Only bit 1 is refused, so the read-only pages follow from that one privilege. The
        // override is in place before the sheet is built.
        SetUnitSessionOverride([](long bit) { return bit == 1 ? FALSE : TRUE; }, "oper");
        CSheetModem modem;
        // Zero lies outside the range of 20 to 50, so a range check on this page would refuse it.
        modem.modems[kModem].hardware.telemetryLevel = 0;
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(
            modem,
            [&](CZdaPropertySheetDlg& sheet)
            {
                // The loop ends on Hardware, so that page is active when the controls are checked.
                for (int i = 0; i < 4; ++i)
                    ShowPage(sheet, i);
                QVERIFY(!Item<QCheckBox>(sheet.StatusPage(), IDC_ZDA_ENABLE_DEVICE)->isEnabled());
                QVERIFY(Item<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL)->isReadOnly());
                QVERIFY(Item<QLineEdit>(sheet.HardwarePage(), IDC_ZDA_TELEMETRY_LEVEL)->isReadOnly());
                QVERIFY(!sheet.HardwarePage().GetDlgItem(IDC_ZDA_LEVEL_SPIN)->isEnabled());
                // This is the step that leaves the Hardware page with its level of 0.
                // SetActivePage would return false if the page held the user there.
                QVERIFY(sheet.SetActivePage(0));
                sheet.GetButton(zp::ui::IDOK)->click();
                QVERIFY(!sheet.isVisible());
            }));
        QVERIFY(ui.messageBoxes.empty());
        QCOMPARE(modem.nVerifyAll + modem.nVerifyTelemetry, 0);
    }

    // A virtual modem: Master QNB (its master unit, disabled), General, Notes; never telemetry.
    void VirtualSheet()
    {
        CSheetModem modem;
        // This is the UID of the unit inserted below, not of its modem. The combo box finds the
        // name "Unit A" through it.
        modem.masterQnbUid = 50;
        PutModemInTable(50, "Unit A", 51);
        zp::ui::CRecordingUiService ui;
        QVERIFY(RunOnSheet(
            modem,
            [&](CZdaPropertySheetDlg& sheet)
            {
                // With Master QNB in front, General has the number 1, as on the physical sheet.
                QCOMPARE(sheet.GetPageCount(), 3);
                QCOMPARE(QString::fromStdString(sheet.GetPage(0)->GetCaption()), QString("Master QNB"));
                auto* combo = Item<QComboBox>(sheet.MasterPage(), IDC_ZDA_MASTER_COMBO);
                QCOMPARE(combo->currentText(), QString("Unit A"));
                QVERIFY(!combo->isEnabled());
                zp::ui::testing::SaveScreenshot(&sheet, "modem-virtual-sheet-master");
                ShowPage(sheet, 1);
                TypeInto(Item<QLineEdit>(sheet.GeneralPage(), IDC_GENERAL_LABEL), "V1");
                sheet.GetButton(zp::ui::IDOK)->click();
            },
            true));
        // The label typed on General still goes out through the general write, which a virtual
        // modem shares with a physical one.
        QCOMPARE(modem.nVerifyAll, 1);
        QCOMPARE(modem.nVerifyTelemetry + modem.nSetTelemetry, 0);
    }

    // The physical wizard: Next on General adds the modem ("Adding ZDA") and fills the later pages; Finish
    // writes the telemetry; a screenshot of every page.
    void WizardAddsAndFinishes()
    {
        CScriptedModem modem;
        // The wizard has no SetInterface call here; it gets its modem calls from these factories
        // when it needs them.
        SetModemCallFactories(modem.Factories());
        zp::ui::CRecordingUiService ui;
        CZdaAddPropertySheetDlg wizard("Add Corrant Modem");
        wizard.SetParent(40);
        wizard.AddPages();
        std::string caption;
        // The zero timer fires when the event loop next runs, so the title is read after the hook
        // has returned and the animation is running, not while it is still being prepared.
        wizard.SetAnimateHook([&](CAddZDAAnimate& animate)
                              { QTimer::singleShot(0, [&] { caption = animate.GetTitle(); }); });
        int nResult = 0;
        QVERIFY(RunWhenShown(
            wizard,
            [&]
            {
                zp::ui::testing::SaveScreenshot(&wizard, "modem-wizard-general");
                // The first page offers Next alone: there is no page to go back to, and Finish
                // must wait for the last page.
                QCOMPARE(wizard.GetWizardButtons(), DWORD(zp::ui::PSWIZB_NEXT));
                // The add runs within this click, so the wizard is already on page 1 and IsAdded
                // is true when it returns. The wizard's order is General, Status, Notes, Hardware,
                // finish, unlike the sheet's, which starts with Status.
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                QCOMPARE(wizard.GetActiveIndex(), 1);
                QVERIFY(wizard.IsAdded());
                zp::ui::testing::SaveScreenshot(&wizard, "modem-wizard-status");
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                zp::ui::testing::SaveScreenshot(&wizard, "modem-wizard-notes");
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                zp::ui::testing::SaveScreenshot(&wizard, "modem-wizard-hardware");
                CZdaHardwarePropertiesDlg& hardware = *wizard.HardwarePage();
                // The model was never typed in; it shows that the page was filled from the newly
                // added modem.
                QCOMPARE(Item<QLineEdit>(hardware, IDC_ZDA_MODEL)->text(), QString("ZDA-1"));
                TypeInto(Item<QLineEdit>(hardware, IDC_ZDA_TELEMETRY_FREQ), "45.000");
                TypeInto(Item<QLineEdit>(hardware, IDC_ZDA_TELEMETRY_LEVEL), "30");
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                zp::ui::testing::SaveScreenshot(&wizard, "modem-wizard-finish");
                wizard.GetButton(zp::ui::ID_WIZFINISH)->click();
            },
            &nResult));
        QCOMPARE(nResult, int(zp::ui::ID_WIZFINISH));
        QCOMPARE(caption, std::string("Adding ZDA"));
        QCOMPARE(modem.added.size(), size_t(1));
        // The pair holds the parent unit and the master unit; a physical modem has no master, so
        // the second value is 0.
        QCOMPARE(modem.added[0], (std::pair<long, long>{40, 0}));
        QCOMPARE(modem.nVerifyTelemetry, 1);
        // 30 is already even, so it is stored exactly as typed.
        QCOMPARE(modem.lastTelemetry.telemetryLevel, 30);
        QVERIFY(modem.deleted.empty());
    }

    // Cancel on the Status page after the add deletes the modem; Cancel on General before it deletes nothing.
    void WizardCancel()
    {
        for (const bool bAfterAdd : {true, false})
        {
            CScriptedModem modem;
            SetModemCallFactories(modem.Factories());
            zp::ui::CRecordingUiService ui;
            CZdaAddPropertySheetDlg wizard("Add Corrant Modem");
            wizard.SetParent(40);
            wizard.AddPages();
            QVERIFY(RunWhenShown(wizard,
                                 [&]
                                 {
                                     if (bAfterAdd)
                                         wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                                     wizard.GetButton(zp::ui::IDCANCEL)->click();
                                 }));
            // 900 is the number the scripted modem gives to the added modem. Seeing it in the list
            // shows that the wizard deletes the modem it has just added, not the parent unit 40.
            QCOMPARE(modem.deleted, bAfterAdd ? std::vector<long>{900} : std::vector<long>{});
        }
    }

    // Mended: a refused write at Finish keeps the wizard on its last page; Cancel then deletes the modem.
    void WizardFinishRefused()
    {
        CScriptedModem modem;
        // Only the write is refused. The add still succeeds, so there is a modem for Cancel to
        // delete.
        modem.verifyResult = static_cast<HRESULT>(0x80044005);
        SetModemCallFactories(modem.Factories());
        zp::ui::CRecordingUiService ui;
        CZdaAddPropertySheetDlg wizard("Add Corrant Modem");
        wizard.SetParent(40);
        wizard.AddPages();
        bool bStayed = false;
        QVERIFY(RunWhenShown(wizard,
                             [&]
                             {
                                 wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                                 wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                                 // The wizard is on Notes by now, and the General page is reached
                                 // through its accessor. Typing after the add leaves a change that
                                 // only Finish can write, which is what brings up the refusal.
                                 TypeInto(Item<QLineEdit>(*wizard.GeneralPage(), IDC_GENERAL_LABEL), "Modem");
                                 wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                                 wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                                 wizard.GetButton(zp::ui::ID_WIZFINISH)->click();
                                 // Must be taken before Cancel, which closes the wizard. The last
                                 // page has the number GetPageCount() - 1.
                                 bStayed = wizard.isVisible() &&
                                           wizard.GetActiveIndex() == wizard.GetPageCount() - 1;
                                 wizard.GetButton(zp::ui::IDCANCEL)->click();
                             }));
        QVERIFY(bStayed);
        QCOMPARE(modem.deleted, std::vector<long>{900});
    }

    // The virtual wizard lists every unit with a physical modem; Next stays disabled until one is chosen;
    // the add goes to AddVirtualZDA with the slave and the master.
    void VirtualWizard()
    {
        CScriptedModem modem;
        SetModemCallFactories(modem.Factories());
        PutModemInTable(50, "Unit A", 51);
        zp::ui::CRecordingUiService ui;
        CZdaAddPropertySheetDlg wizard("Add Virtual Corrant Modem");
        // Must come before AddPages, since it decides that Master QNB is the first page. SetParent
        // may come after AddPages, as here, or before it, as in the physical wizards; the unit
        // reaches the add either way.
        wizard.SetVirtual(1);
        wizard.AddPages();
        wizard.SetParent(60);
        QVERIFY(RunWhenShown(wizard,
                             [&]
                             {
                                 QCOMPARE(QString::fromStdString(wizard.GetPage(0)->GetCaption()),
                                          QString("Add Virtual Corrant Modem: Master QNB"));
                                 auto* combo = Item<QComboBox>(*wizard.MasterPage(), IDC_ZDA_MASTER_COMBO);
                                 QCOMPARE(combo->count(), 1);
                                 QCOMPARE(combo->itemText(0), QString("Unit A"));
                                 // Nothing is chosen in advance even though there is just one
                                 // unit, so the user has to pick the master deliberately.
                                 QCOMPARE(combo->currentIndex(), -1);
                                 QVERIFY(!wizard.GetButton(zp::ui::ID_WIZNEXT)->isEnabled());
                                 zp::ui::testing::SaveScreenshot(&wizard, "modem-virtual-wizard-master");
                                 combo->setCurrentIndex(0);
                                 // setCurrentIndex does not emit activated, which Qt keeps for a
                                 // choice made by the user. The signal is sent by hand so that the
                                 // page learns of the choice and enables Next.
                                 Q_EMIT combo->activated(0);
                                 QVERIFY(wizard.GetButton(zp::ui::ID_WIZNEXT)->isEnabled());
                                 wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                                 QCOMPARE(QString::fromStdString(wizard.GetActivePage()->GetCaption()),
                                          QString("Add Virtual Corrant Modem: General"));
                                 zp::ui::testing::SaveScreenshot(&wizard, "modem-virtual-wizard-general");
                                 wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                                 QVERIFY(wizard.IsAdded());
                                 zp::ui::testing::SaveScreenshot(&wizard, "modem-virtual-wizard-notes");
                                 wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                                 wizard.GetButton(zp::ui::ID_WIZFINISH)->click();
                             }));
        QCOMPARE(modem.added.size(), size_t(1));
        // 60 is the unit that receives the virtual modem and 50 the master unit chosen in the
        // combo box, whose own modem is 51.
        QCOMPARE(modem.added[0], (std::pair<long, long>{60, 50}));
        QCOMPARE(modem.nVerifyTelemetry + modem.nSetTelemetry, 0);
    }

    // A virtual modem on a unit that has its own: 61570, then the standard text of 0x80044004; the wizard
    // closes and nothing is deleted.
    void VirtualOnAUnitWithItsOwn()
    {
        CScriptedModem modem;
        // Queued as the result of the first add, so the refusal comes from the scripted server
        // call itself.
        modem.addResults.push_back(static_cast<HRESULT>(0x80044004));
        SetModemCallFactories(modem.Factories());
        PutModemInTable(50, "Unit A", 51);
        zp::ui::CRecordingUiService ui;
        CZdaAddPropertySheetDlg wizard("Add Virtual Corrant Modem");
        wizard.SetVirtual(1);
        wizard.AddPages();
        // The parent is the same unit 50 that already owns modem 51 in the table, and it is also
        // the one chosen as master.
        wizard.SetParent(50);
        // Starts at -1 so that the 0 expected below can only have come from the closed wizard.
        int nResult = -1;
        QVERIFY(RunWhenShown(
            wizard,
            [&]
            {
                auto* combo = Item<QComboBox>(*wizard.MasterPage(), IDC_ZDA_MASTER_COMBO);
                combo->setCurrentIndex(0);
                Q_EMIT combo->activated(0);
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                // This Next on General starts the add. The add fails and the wizard closes itself
                // within the click, without Cancel.
                wizard.GetButton(zp::ui::ID_WIZNEXT)->click();
                QVERIFY(!wizard.isVisible());
            },
            &nResult));
        QCOMPARE(nResult, 0);
        // Checked first because QVERIFY leaves the test on failure, so the two indexed reads below
        // stay in range.
        QVERIFY(ui.messageBoxes.size() >= 2);
        QCOMPARE(ui.messageBoxes[0].text,
                 std::string("Cannot add virtual ZDA to QNB with physical ZDA attached.\n"));
        QCOMPARE(ui.messageBoxes[1].text, std::string("Network element already exists!"));
        // The add never succeeded, so there is no modem to take back when the wizard closes.
        QVERIFY(modem.deleted.empty());
    }

private:
    // A member and not a local, because the global service pointer refers to it from initTestCase
    // until cleanupTestCase.
    CUiMessageBoxService m_boxes;
};

// The class with Q_OBJECT is defined in this .cpp file, so moc's output has to be included after
// it, as the last line does; without it the class would not link.
ZP_QTEST_SUITE(AldmoorModemPages, AldmoorModemPagesTest)
#include "AldmoorModemPagesTest.moc"
