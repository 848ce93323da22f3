// The plan editor's dialogs over the plan stand-in, driven as a user does: the editor's commands and their
// greyed states, Save and Close (a refused save keeps the editor open), the list's sort kept in the
// registry, the help numbers, the measurement editors (rounding, the X/Y rule on OK and on a tab change, the
// dBm range, stepping, the merged fields of several measurements), the series and options dialogs, the
// plan from history started from the editor, and a screenshot of each window.
#include "PlanEditorTestSupport.h"
#include "RunWhenShown.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/PlanEditor/MonitoringPlanDetailDlg.h"
#include "Client/Aldmoor/PlanEditor/MonitoringPlanDetailMultiDlg.h"
#include "Client/Aldmoor/PlanEditor/MonitoringPlanDlg.h"
#include "Client/Aldmoor/PlanEditor/MonitoringPlanNewDlg.h"
#include "Client/Aldmoor/PlanEditor/MonitoringPlanOptionsDlg.h"
#include "Client/Aldmoor/PlanEditor/PlanEditorContext.h"
#include "Client/Aldmoor/PlanEditor/PlanEditorIds.h"
#include "Client/Aldmoor/Plans/MonitoringPlanUtilities.h"
#include "Common/ListCtrlEx.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertySheet.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <fstream>

using namespace zp::client::test;
using namespace zp::client::test::planeditor;
using zp::ui::testing::SaveScreenshot;

namespace
{
// Presses a button as a user would. click() does nothing on a disabled button, so a greyed OK
// leaves the dialog open. The casts are unchecked: the widget must be a CDialog and the number
// that of one of its push buttons.
void DialogsClick(QWidget* dialog, int nID)
{
    static_cast<QPushButton*>(static_cast<zp::ui::CDialog*>(dialog)->GetDlgItem(nID))->click();
}

// Replaces the field's text by typing. Selecting all first makes the first key overwrite the old
// value; without it the keys would be added to what is there. Real key events also pass through
// the field's validator and signal edits, which setText would not do.
void DialogsType(QWidget* dialog, int nID, const char* text)
{
    auto* edit = static_cast<QLineEdit*>(static_cast<zp::ui::CDialog*>(dialog)->GetDlgItem(nID));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// The newest message's text. With no message it gives a marker, so a comparison fails with a
// readable value instead of reading the back of an empty vector.
std::string DialogsLast(const zp::ui::CRecordingUiService& ui)
{
    return ui.messageBoxes.empty() ? std::string("<none>") : ui.messageBoxes.back().text;
}
} // namespace

class AldmoorPlanEditorDialogsTest : public QObject
{
    Q_OBJECT

    plans::CPlanFakeSite m_site;
    // Made in the order hives, application, recorder and released in the reverse order by cleanup,
    // so the application does not outlive the hives.
    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;
    std::unique_ptr<CAldmoorApp> m_app;
    std::unique_ptr<zp::ui::CRecordingUiService> m_ui;
    // Help numbers in the order they were asked for; filled by the handler that init installs.
    std::vector<DWORD> m_help;

    plans::FakePlanPort& Port() { return m_site.plans->ports[kEditorPort]; }

    // The editor on the stand-in's port, editable unless bReadOnly; act runs while it shows.
    int RunEditor(const std::function<void(CMonitoringPlanDlg&)>& act, bool bReadOnly = false)
    {
        // A failed check inside act returns from act alone, not from the test function, so the
        // lines after RunEditor still run.
        CMonitoringPlanDlg dlg;
        // The port, the interface to load through and the read-only state are all given before the
        // dialog is shown, since it loads its plan as it opens.
        dlg.m_lPortUID = kEditorPort;
        dlg.m_strPortLabel = "Headend East Card 2 Port 3";
        dlg.SetPlanEdit(m_site.PlanEdit());
        dlg.SetReadOnly(bReadOnly ? TRUE : FALSE);
        int result = -1;
        const bool bShown = RunWhenShown(
            dlg, [&] { act(dlg); }, &result);
        // An editor that was not shown must not pass for one that ended well: with result still at
        // -1 this gives -99, which is not IDOK.
        return bShown ? result : -100 - result;
    }

    static int Present(CMonitoringPlanDlg& dlg)
    {
        return CMonitoringPlanIter(dlg.GetPlan(), CMonitoringPlanIter::MP_ITER_PRESENT).Count();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_site.Start("127.1.86.4"), "the plan stand-ins in process");
        // A process-wide setting, which is why cleanupTestCase takes it back.
        SetJbnPropertiesInterface(m_site.Properties());
    }
    void cleanupTestCase()
    {
        SetJbnPropertiesInterface(nullptr);
        m_site.Stop();
    }
    void init()
    {
        // The hives come first, so that the application's registry key, set two lines on, lands in
        // the scratch hives and a sort direction kept by one test does not reach the next.
        m_hives = std::make_unique<zp::ui::testing::CScratchHives>();
        m_app = std::make_unique<CAldmoorApp>();
        m_app->SetVersionRegistryKey(IDS_REGISTRY_KEY);
        m_ui = std::make_unique<zp::ui::CRecordingUiService>();
        m_help.clear();
        // The handler captures this object and is global, so cleanup replaces it with an empty
        // one.
        SetPlanEditorHelpHandler([this](DWORD context) { m_help.push_back(context); });
        // The site outlives a single test, so its records of saves are emptied here; the tests
        // compare absolute counts, such as 1 or 3 saves.
        m_site.plans->saves.clear();
        m_site.plans->defaultSaves.clear();
        m_site.plans->defaultRecord = plans::PlanPoint(0, 12.5);
        // The starting point is a port without measurements. Tests that need some seed the port
        // again before they open the editor.
        SeedEditorPort(Port(), {});
    }
    void cleanup()
    {
        SetPlanEditorHelpHandler({});
        m_ui.reset();
        m_app.reset();
        m_hives.reset();
    }

    // An empty plan: the box disabled; New adds the first measurement (5 kHz rounding) and switches
    // monitoring on; Delete of the last switches it off; Save sends and reloads.
    void newAndDeleteSwitchMonitoring()
    {
        // Monitoring starts switched off, so that finding it on later proves that New switched it
        // on.
        Port().header.enabled = 0;
        const int result = RunEditor(
            [&](CMonitoringPlanDlg& dlg)
            {
                QVERIFY(!dlg.GetMonitoringBox()->isEnabled());
                QVERIFY(!dlg.IsCommandEnabled(ID_PLAN_SAVE));
                QVERIFY(!dlg.IsCommandEnabled(ID_PLAN_EDIT));
                QVERIFY(dlg.IsCommandEnabled(ID_PLAN_NEW));
                QCOMPARE(dlg.windowTitle(), QString("Monitoring Plan - Headend East Card 2 Port 3"));
                // The work for the measurement dialog is registered before the command. OnCommand
                // does not return while that dialog is open, so nothing after it could press its
                // OK.
                OnNextModal(
                    [&](QWidget* w)
                    {
                        // 10.0026 MHz is 2000.52 steps of 5 kHz; the nearest whole step, 2001, is
                        // 10.005. Rounding to three decimals alone would have shown 10.003.
                        DialogsType(w, IDC_MEAS_FREQ, "10.0026");
                        SaveScreenshot(w, "AldmoorPlanEditor-measurement");
                        DialogsClick(w, zp::ui::IDOK);
                    },
                    &dlg);
                dlg.OnCommand(ID_PLAN_NEW);
                QCOMPARE(Present(dlg), 1);
                QCOMPARE(dlg.GetList()->GetItemText(0, 1), std::string("10.005"));
                QVERIFY(dlg.GetMonitoringBox()->isEnabled());
                QVERIFY(dlg.GetMonitoringBox()->isChecked());
                QCOMPARE(dlg.GetPlan().IsMonitoringEnabled(), 1L);
                QVERIFY(dlg.IsCommandEnabled(ID_PLAN_SAVE));
                SaveScreenshot(&dlg, "AldmoorPlanEditor-editor");
                dlg.GetList()->SelectItem(0);
                // The answer is queued ahead of the command, because the recording service replies
                // to the question at once, without a window.
                m_ui->QueueAnswer(zp::ui::IDYES);
                dlg.OnCommand(ID_PLAN_DELETE);
                QCOMPARE(m_ui->messageBoxes.back().text, std::string("Delete selected measurement?"));
                QCOMPARE(Present(dlg), 0);
                QVERIFY(!dlg.GetMonitoringBox()->isEnabled());
                QVERIFY(!dlg.GetMonitoringBox()->isChecked());
                QCOMPARE(dlg.GetPlan().IsMonitoringEnabled(), 0L);
                // The second New accepts what the dialog offers. It leaves one measurement in the
                // plan, so that the save below has something to store.
                OnNextModal([&](QWidget* w) { DialogsClick(w, zp::ui::IDOK); }, &dlg);
                dlg.OnCommand(ID_PLAN_NEW);
                dlg.OnCommand(ID_PLAN_SAVE);
                QCOMPARE(m_site.plans->saves.size(), size_t(1));
                QVERIFY(!dlg.IsCommandEnabled(ID_PLAN_SAVE));
                // Takes the first label found under the dialog, so a label created ahead of the
                // version text would break this check.
                QCOMPARE(dlg.findChild<QLabel*>()->text().startsWith("Version: "), true);
                QCOMPARE(Port().PresentCount(), 1);
                // No answer is queued for this Close: after the save the plan has no changes to
                // ask about.
                dlg.OnCommand(ID_PLAN_CLOSE);
            });
        QCOMPARE(result, int(zp::ui::IDOK));
    }

    // A plan holds 250 measurements. New needs one free slot and a series needs two: 248 leaves
    // two and allows both, 249 leaves one and allows New alone, 250 leaves none.
    void capacityGreysNew_data()
    {
        QTest::addColumn<int>("present");
        QTest::addColumn<bool>("newOn");
        QTest::addColumn<bool>("seriesOn");
        QTest::newRow("248") << 248 << true << true;
        QTest::newRow("249") << 249 << true << false;
        QTest::newRow("250") << 250 << false << false;
    }
    void capacityGreysNew()
    {
        QFETCH(int, present);
        QFETCH(bool, newOn);
        QFETCH(bool, seriesOn);
        // The frequencies run from 5.0 in steps of 0.1, so with 250 of them the last is 29.9. The
        // series added later starts at 40 and meets none of them.
        for (int i = 0; i < present; ++i)
            Port().meas[static_cast<size_t>(i)] = plans::PlanPoint(i, 5.0 + i * 0.1);
        RunEditor(
            [&](CMonitoringPlanDlg& dlg)
            {
                QCOMPARE(dlg.IsCommandEnabled(ID_PLAN_NEW), newOn);
                QCOMPARE(dlg.IsCommandEnabled(ID_PLAN_NEW_SERIES), seriesOn);
                if (present == 248)
                {
                    // The series dialog trims the stop to the two free slots; OK again accepts.
                    OnNextModal(
                        [&](QWidget* w)
                        {
                            // From 40 to 65 asks for more points than fit. With two slots free the
                            // stop is cut to 41.000, which keeps the points 40 and 41, and 248
                            // measurements become 250.
                            DialogsType(w, IDC_SERIES_START, "40");
                            DialogsType(w, IDC_SERIES_STOP, "65");
                            DialogsClick(w, zp::ui::IDOK);
                            // A find result of 0 means that the message begins with these words;
                            // the rest of its text is left open.
                            QCOMPARE(DialogsLast(*m_ui).find("Your chosen settings exceed"), size_t(0));
                            QCOMPARE(static_cast<QLineEdit*>(
                                         static_cast<zp::ui::CDialog*>(w)->GetDlgItem(IDC_SERIES_STOP))
                                         ->text(),
                                     QString("41.000"));
                            SaveScreenshot(w, "AldmoorPlanEditor-series");
                            // The first OK just corrected the stop and kept the dialog open. This
                            // one accepts the corrected values and closes it.
                            DialogsClick(w, zp::ui::IDOK);
                        },
                        &dlg);
                    dlg.OnCommand(ID_PLAN_NEW_SERIES);
                    QCOMPARE(Present(dlg), 250);
                    QVERIFY(!dlg.IsCommandEnabled(ID_PLAN_NEW));
                    QVERIFY(!dlg.IsCommandEnabled(ID_PLAN_NEW_SERIES));
                }
            });
    }

    // Runs the series dialog alone, without an editor or a plan: the frequency range and the count
    // of measurements already present are all it is given.
    void seriesDialogChecks()
    {
        CMonitoringPlanNewDlg dlg;
        dlg.SetFreqRange(5.0, 65.0);
        dlg.SetCount(0);
        QVERIFY(RunWhenShown(
            dlg,
            [&]
            {
                auto text = [&](int id) { return static_cast<QLineEdit*>(dlg.GetDlgItem(id))->text(); };
                // 4.0 lies below the range's lower end of 5.0. The refusal also puts 5.000 in the
                // field, so the steps that follow start from a valid value.
                DialogsType(&dlg, IDC_SERIES_START, "4.0");
                DialogsClick(&dlg, zp::ui::IDOK);
                QCOMPARE(DialogsLast(*m_ui), std::string("Invalid Start Frequency"));
                QCOMPARE(text(IDC_SERIES_START), QString("5.000"));
                // 0.0042 would round up to 0.005, yet it is refused: the limits are applied to the
                // number as typed. The upper limit of 60 is the width of the range, 65 less 5.
                DialogsType(&dlg, IDC_SERIES_STEP, "0.0042");
                DialogsClick(&dlg, zp::ui::IDOK);
                QCOMPARE(DialogsLast(*m_ui), std::string("Please enter a number between 0.005 and 60."));
                // Start and stop are equal, so the range is 0. The step 0.0051 passes the lower
                // limit, is rounded to 0.005 and is then larger than the range.
                DialogsType(&dlg, IDC_SERIES_START, "10");
                DialogsType(&dlg, IDC_SERIES_STOP, "10");
                DialogsType(&dlg, IDC_SERIES_STEP, "0.0051");
                DialogsClick(&dlg, zp::ui::IDOK);
                QCOMPARE(DialogsLast(*m_ui), std::string("Step size exceedes frequency range"));
                QCOMPARE(text(IDC_SERIES_STEP), QString("0.005"));
                QVERIFY(dlg.isVisible());
                // None of the OKs above was accepted, so the dialog is still open and has to be
                // ended here.
                dlg.EndDialog(zp::ui::IDCANCEL);
            }));
    }

    // Without privilege 1024 the changing commands are grey and a double click does nothing.
    void readOnlyGreysEverything()
    {
        SeedEditorPort(Port(), {10.0, 20.0});
        RunEditor(
            [&](CMonitoringPlanDlg& dlg)
            {
                for (UINT id :
                     {ID_PLAN_NEW, ID_PLAN_NEW_SERIES, ID_PLAN_SELECT_ALL, ID_PLAN_EDIT_DEFAULT,
                      ID_PLAN_INVERT_SELECTION, ID_PLAN_EDIT, ID_PLAN_DELETE, ID_PLAN_ENABLED, ID_PLAN_SAVE})
                    QVERIFY2(!dlg.IsCommandEnabled(id), qPrintable(QString::number(id)));
                QVERIFY(!dlg.GetMonitoringBox()->isEnabled());
                // In an editable plan this would open the measurement editor. That the plan editor
                // is still the active modal window shows that nothing opened on top of it.
                dlg.OnDoubleClick(0);
                QVERIFY(QApplication::activeModalWidget() == &dlg);
                // Sorting is a matter of display and stays available: 20.000 comes to the top and
                // the plan is not marked as changed.
                dlg.OnColumnClick(1);
                QCOMPARE(dlg.GetList()->GetItemText(0, 1), std::string("20.000"));
                QVERIFY(!dlg.GetPlan().IsModified());
                // The options can still be opened to look at them. OK and the clear boxes are grey
                // there, so Cancel is the way out.
                OnNextModal(
                    [&](QWidget* w)
                    {
                        auto* d = static_cast<zp::ui::CDialog*>(w);
                        QVERIFY(!d->GetDlgItem(zp::ui::IDOK)->isEnabled());
                        QVERIFY(!d->GetDlgItem(IDC_OPTIONS_CLEAR_1)->isEnabled());
                        QVERIFY(d->GetDlgItem(zp::ui::IDCANCEL)->isEnabled());
                        QCOMPARE(static_cast<QLineEdit*>(d->GetDlgItem(IDC_OPTIONS_LAST_CHANGED))->text(),
                                 QString());
                        DialogsClick(w, zp::ui::IDCANCEL);
                    },
                    &dlg);
                dlg.OnCommand(ID_PLAN_OPTIONS);
                QVERIFY(!dlg.GetPlan().IsModified());
            },
            true);
    }

    // Escape closes as Close does (IDOK); a port whose plan cannot be loaded ends the editor with 3 after
    // the model's message.
    void escapeClosesAndLoadFailureEnds()
    {
        SeedEditorPort(Port(), {10.0});
        const int result = RunEditor([&](CMonitoringPlanDlg& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); });
        QCOMPARE(result, int(zp::ui::IDOK));
        CMonitoringPlanDlg lost;
        // A port that was not seeded, so loading its plan fails.
        lost.m_lPortUID = kEditorPort + 1;
        lost.SetPlanEdit(m_site.PlanEdit());
        // Called directly, with no work for a shown window: the failed load ends the dialog by
        // itself.
        QCOMPARE(lost.DoModal(), CMonitoringPlanDlg::kEndNoPlan);
        // One message, the model's; the editor adds none of its own. The recorder is new for each
        // test, so the count starts at zero.
        QCOMPARE(m_ui->messageBoxes.size(), size_t(1));
    }

    // Another client saved meanwhile: 42850 on Save, and Close then asks nothing.
    void concurrentSaveThenCloseAsksNothing()
    {
        SeedEditorPort(Port(), {10.0});
        const int result = RunEditor(
            [&](CMonitoringPlanDlg& dlg)
            {
                ++Port().editCounter;
                // Save is grey without a change, so the box is clicked to make one.
                dlg.GetMonitoringBox()->click();
                QVERIFY(dlg.IsCommandEnabled(ID_PLAN_SAVE));
                dlg.OnCommand(ID_PLAN_SAVE);
                QVERIFY(!m_ui->messageBoxes.empty());
                QVERIFY2(m_ui->messageBoxes.front().text.find("Another user has altered") == 0,
                         m_ui->messageBoxes.front().text.c_str());
                // The count is taken after the refusal. If Close asked about the unsaved changes,
                // it would grow by one.
                const size_t shown = m_ui->messageBoxes.size();
                dlg.OnCommand(ID_PLAN_CLOSE);
                QCOMPARE(m_ui->messageBoxes.size(), shown);
                QVERIFY(!dlg.isVisible());
            });
        QCOMPARE(result, int(zp::ui::IDOK));
    }

    // Close with changes: Yes saves first; a refused save keeps the editor open with the changes, a good
    // one closes it.
    void closeSavesBeforeItEnds()
    {
        SeedEditorPort(Port(), {10.0});
        const int result = RunEditor(
            [&](CMonitoringPlanDlg& dlg)
            {
                dlg.GetMonitoringBox()->click();
                // E_FAIL for each save until it is set back to 0. The cast is needed because the
                // value does not fit a signed int.
                Port().saveHr = static_cast<int>(0x80004005u);
                m_ui->QueueAnswer(zp::ui::IDYES);
                dlg.OnCommand(ID_PLAN_CLOSE);
                QVERIFY(!m_ui->messageBoxes.empty());
                QVERIFY(m_ui->messageBoxes.front().text.find("has been modified") != std::string::npos);
                // The answer was Yes, but the save it started was refused; closing now would lose
                // the user's changes.
                QVERIFY(dlg.isVisible());
                QVERIFY(dlg.GetPlan().IsModified());
                Port().saveHr = 0;
                dlg.OnCommand(ID_PLAN_SAVE);
                QVERIFY(!dlg.GetPlan().IsModified());
                // A second change after the good save, so that the next Close has something to ask
                // about.
                dlg.GetMonitoringBox()->click();
                m_ui->QueueAnswer(zp::ui::IDYES);
                dlg.OnCommand(ID_PLAN_CLOSE);
                QVERIFY(!dlg.isVisible());
            });
        QCOMPARE(result, int(zp::ui::IDOK));
        QCOMPARE(Port().header.enabled, 1);
        // The refused save counts too: one from the first Close, one from the Save command and one
        // from the second Close.
        QCOMPARE(m_site.plans->saves.size(), size_t(3));
    }

    // The Frequency heading flips the order (others do nothing); the direction is there again when the
    // editor opens next.
    void frequencyHeaderSortSurvives()
    {
        // Slot order differs from frequency order on purpose: 10.000 in the first row then proves
        // that the list sorts and does not show the slots as they lie.
        SeedEditorPort(Port(), {20.0, 10.0, 30.0});
        RunEditor(
            [&](CMonitoringPlanDlg& dlg)
            {
                QCOMPARE(dlg.GetList()->GetItemText(0, 1), std::string("10.000"));
                dlg.OnColumnClick(2);
                QCOMPARE(dlg.GetList()->GetItemText(0, 1), std::string("10.000"));
                dlg.OnColumnClick(1);
                QCOMPARE(dlg.GetList()->GetItemText(0, 1), std::string("30.000"));
                dlg.OnCommand(ID_PLAN_CLOSE);
            });
        // A new dialog object on the same hives, so the direction can have come from the registry
        // alone.
        RunEditor([&](CMonitoringPlanDlg& dlg)
                  { QCOMPARE(dlg.GetList()->GetItemText(0, 1), std::string("30.000")); });
    }

    // Options changes a requires-clear flag and enables Save; Edit Default changes the default measurement.
    void optionsAndDefault()
    {
        SeedEditorPort(Port(), {10.0});
        // All five flags start set, so clearing the third box shows up as a 0 at index 2 after the
        // save.
        Port().header.ackRequired = {1, 1, 1, 1, 1};
        RunEditor(
            [&](CMonitoringPlanDlg& dlg)
            {
                OnNextModal(
                    [&](QWidget* w)
                    {
                        auto* d = static_cast<zp::ui::CDialog*>(w);
                        QVERIFY(static_cast<QCheckBox*>(d->GetDlgItem(IDC_OPTIONS_CLEAR_3))->isChecked());
                        static_cast<QCheckBox*>(d->GetDlgItem(IDC_OPTIONS_CLEAR_3))->click();
                        SaveScreenshot(w, "AldmoorPlanEditor-options");
                        DialogsClick(w, zp::ui::IDOK);
                    },
                    &dlg);
                dlg.OnCommand(ID_PLAN_OPTIONS);
                QVERIFY(dlg.IsCommandEnabled(ID_PLAN_SAVE));
                QVERIFY(dlg.GetPlan().IsModified());
                OnNextModal(
                    [&](QWidget* w)
                    {
                        auto* d = static_cast<zp::ui::CDialog*>(w);
                        // The default measurement stands for no frequency of its own, and there is
                        // no next one to go to.
                        QVERIFY(!d->GetDlgItem(IDC_MEAS_FREQ)->isEnabled());
                        QVERIFY(!d->GetDlgItem(IDC_MEAS_NEXT)->isVisible());
                        DialogsType(w, IDC_MEAS_DWELL, "77");
                        DialogsClick(w, zp::ui::IDOK);
                    },
                    &dlg);
                dlg.OnCommand(ID_PLAN_EDIT_DEFAULT);
                QCOMPARE(dlg.GetPlan().GetDefaultMeasurement().GetRecord()->dwellTime, 77);
                dlg.OnCommand(ID_PLAN_SAVE);
                QCOMPARE(Port().header.ackRequired[2], 0);
                QCOMPARE(m_site.plans->defaultRecord.dwellTime, 77);
            });
    }

    // F1: a menu item's command plus 0x10000, otherwise 0x20000 + 158.
    void helpNumbers()
    {
        RunEditor(
            [&](CMonitoringPlanDlg& dlg)
            {
                QTest::keyClick(&dlg, Qt::Key_F1);
                // The menu is found through the action: the first object that the Save action was
                // added to must be the menu, and QVERIFY stops here if it is not.
                QMenu* menu =
                    dlg.GetAction(ID_PLAN_SAVE)->associatedObjects().isEmpty()
                        ? nullptr
                        : qobject_cast<QMenu*>(dlg.GetAction(ID_PLAN_SAVE)->associatedObjects().front());
                QVERIFY(menu);
                // popup returns at once, unlike exec, so the lines below can work the menu while
                // it is open.
                menu->popup(dlg.mapToGlobal(QPoint(10, 10)));
                // An enabled item (Save is grey until a change).
                menu->setActiveAction(dlg.GetAction(ID_PLAN_OPTIONS));
                // Sent straight to the menu, so the key does not depend on where the focus is.
                QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
                QApplication::sendEvent(menu, &f1);
                menu->close();
                dlg.OnCommand(ID_PLAN_HELP);
            });
        // In order: F1 on the dialog, F1 on the Options item, whose command number is 32814, and
        // the Help command, which gives the same number as F1 on the dialog.
        QCOMPARE(m_help, (std::vector<DWORD>{0x20000 + 158, 0x10000 + 32814, 0x20000 + 158}));
    }

    // The single editor: Y 3 with X 5 refused on OK and on a tab change (focus on Y); in dBm -147.75 is
    // accepted and stored as -99 dBmV; a step writes into the plan and stays when the dialog is cancelled.
    void singleEditorRules()
    {
        // Loads the plan without the plan editor, so what the measurement dialog writes can be
        // read from the plan object directly.
        SeedEditorPort(Port(), {10.0, 20.0});
        // Switches the application to dBm, as the unit label below confirms. The plan itself keeps
        // its levels in dBmV.
        m_app->m_units.SetUnits(1);
        CMonitoringPlan plan;
        QVERIFY(plan.GetLatest(kEditorPort, m_site.PlanEdit(), FALSE));
        CMonitoringPlanDetailDlg dlg;
        dlg.SetMode(CMonitoringPlanDetailDlg::MODE_EDIT);
        dlg.SetFreqRange(5.0, 65.0);
        // The slots that Previous and Next move through, and the position to start at. At position
        // 0 Previous is grey; at position 1, the last, Next is.
        dlg.SetList({0, 1}, 0);
        dlg.SetPlan(&plan);
        int result = 0;
        QVERIFY(RunWhenShown(
            dlg,
            [&]
            {
                QVERIFY(!dlg.GetDlgItem(IDC_MEAS_PREV)->isEnabled());
                QCOMPARE(static_cast<QLabel*>(dlg.GetDlgItem(IDC_MEAS_LEVEL_UNIT))->text(), QString("dBm"));
                // At least 5 violations out of 3 measurements can never happen, hence the rule
                // that Y must not be smaller than X.
                DialogsType(&dlg, IDC_MEAS_X, "5");
                DialogsType(&dlg, IDC_MEAS_Y, "3");
                DialogsClick(&dlg, zp::ui::IDOK);
                QCOMPARE(DialogsLast(*m_ui),
                         std::string(
                             "Total Measurements (3), must be GREATER THAN/EQUAL TO violation count (5)."));
                QVERIFY(dlg.isVisible());
                // The same rule holds on a tab change: the tab stays at 0 and the focus goes to
                // the field to correct.
                QVERIFY(!dlg.ChangeTab(1));
                QCOMPARE(dlg.Controls().tabs->currentIndex(), 0);
                QCOMPARE(QApplication::focusWidget(), dlg.GetDlgItem(IDC_MEAS_Y));
                DialogsType(&dlg, IDC_MEAS_Y, "6");
                // The two units lie 48.75 dB apart here: -147.75 dBm plus 48.75 is -99 dBmV, the
                // value found in the plan below.
                DialogsType(&dlg, IDC_MEAS_LEVEL, "-147.75");
                QVERIFY(dlg.ChangeTab(4));
                SaveScreenshot(&dlg, "AldmoorPlanEditor-measurement-interval");
                // Next stores the first measurement in the plan before it shows the second.
                DialogsClick(&dlg, IDC_MEAS_NEXT);
                QCOMPARE(dlg.GetItem(), 1);
                QVERIFY(dlg.GetDlgItem(IDC_MEAS_PREV)->isEnabled());
                QVERIFY(!dlg.GetDlgItem(IDC_MEAS_NEXT)->isEnabled());
                dlg.EndDialog(zp::ui::IDCANCEL);
            },
            &result));
        QCOMPARE(result, int(zp::ui::IDCANCEL));
        // Cancel does not take back what Next has already stored.
        QCOMPARE(plan.GetAt(0).GetLimitLevel(0), -99.0);
        long state = 0;
        short op = 0;
        double level = 0;
        unsigned long z = 0, x = 0, y = 0;
        plan.GetAt(0).GetLimit(0, state, op, level, z, x, y);
        QCOMPARE(x, 5UL);
        QCOMPARE(y, 6UL);
        QVERIFY(plan.GetAt(0).IsModified());
        // The second measurement was shown but not edited, and showing it must not mark it as
        // changed.
        QVERIFY(!plan.GetAt(1).IsModified());
    }

    // Editing without moving the frequency makes no duplicate; moving it onto another does; OK on an
    // unchanged measurement leaves it unmodified.
    void singleEditorDuplicate()
    {
        SeedEditorPort(Port(), {10.0, 20.0});
        CMonitoringPlan plan;
        QVERIFY(plan.GetLatest(kEditorPort, m_site.PlanEdit(), FALSE));
        CMonitoringPlanDetailDlg dlg;
        dlg.SetMode(CMonitoringPlanDetailDlg::MODE_EDIT);
        dlg.SetFreqRange(5.0, 65.0);
        dlg.SetList({0, 1}, 0);
        dlg.SetPlan(&plan);
        int result = 0;
        QVERIFY(RunWhenShown(
            dlg,
            [&]
            {
                // 20.002 is 4000.4 steps of 5 kHz and rounds to 20.000, the frequency of the
                // second measurement. The comparison is thus made on the rounded value.
                DialogsType(&dlg, IDC_MEAS_FREQ, "20.002");
                DialogsClick(&dlg, zp::ui::IDOK);
                QCOMPARE(DialogsLast(*m_ui), std::string("Duplicate Frequency"));
                QVERIFY(dlg.isVisible());
                // Its own frequency typed again: the measurement is not compared with itself, and
                // since the value is the same the plan stays unmodified.
                DialogsType(&dlg, IDC_MEAS_FREQ, "10.0");
                DialogsClick(&dlg, zp::ui::IDOK);
            },
            &result));
        QCOMPARE(result, int(zp::ui::IDOK));
        QVERIFY(!plan.IsModified());
    }

    // Several measurements: a Z that differs is blank, the Enable box three-state; a trigger change on
    // threshold 2 changes only that; X typed with Y mixed is refused; every selected slot is modified.
    void multiEditorMerges()
    {
        SeedEditorPort(Port(), {10.0, 20.0, 30.0});
        // Threshold 2 sits at index 1. The two measurements differ in state (1 and 0), Z (4 and 7)
        // and Y (5 and 6), and agree in trigger, level and X (2), so both merged and mixed fields
        // can be seen.
        Port().meas[0].measLimit[1] = B::MONITORING_PLAN_MEAS_LIMIT_TAG{1, 0, 3.0, 4, 2, 5};
        Port().meas[1].measLimit[1] = B::MONITORING_PLAN_MEAS_LIMIT_TAG{0, 0, 3.0, 7, 2, 6};
        CMonitoringPlan plan;
        QVERIFY(plan.GetLatest(kEditorPort, m_site.PlanEdit(), FALSE));
        // Kept from before the edit, to show that a mixed Enable box leaves the stored state
        // alone.
        const auto before1 = plan.GetAt(1).GetRecord()->measLimit;
        CMonitoringPlanDetailMultiDlg dlg;
        dlg.SetPlan(&plan);
        // Two of the three measurements are chosen; the third checks that the dialog leaves the
        // others alone.
        dlg.AddMeasurement(0, plan.GetAt(0));
        dlg.AddMeasurement(1, plan.GetAt(1));
        int result = 0;
        QVERIFY(RunWhenShown(
            dlg,
            [&]
            {
                QVERIFY(dlg.ChangeTab(1));
                auto text = [&](int id) { return static_cast<QLineEdit*>(dlg.GetDlgItem(id))->text(); };
                QCOMPARE(text(IDC_MEAS_Z), QString());
                QCOMPARE(text(IDC_MEAS_Y), QString());
                QCOMPARE(text(IDC_MEAS_X), QString("2"));
                QVERIFY(text(IDC_MEAS_FREQ).isEmpty());
                QVERIFY(!dlg.GetDlgItem(IDC_MEAS_FREQ)->isEnabled());
                QCOMPARE(dlg.Controls().enable->checkState(), Qt::PartiallyChecked);
                SaveScreenshot(&dlg, "AldmoorPlanEditor-measurement-multi");
                // With Y blank the dialog has no common total to hold the new X against, so it
                // asks for one instead of testing each measurement's own.
                DialogsType(&dlg, IDC_MEAS_X, "3");
                DialogsClick(&dlg, zp::ui::IDOK);
                QCOMPARE(DialogsLast(*m_ui), std::string("Please enter Total Measurements"));
                QVERIFY(dlg.isVisible());
                DialogsType(&dlg, IDC_MEAS_Y, "6");
                auto* trigger = dlg.Controls().trigger;
                trigger->setCurrentIndex(1);
                // Setting the index in code does not make a combo box emit activated, which Qt
                // keeps for a user's choice, so the signal is sent by hand.
                trigger->activated(1);
                DialogsClick(&dlg, zp::ui::IDOK);
            },
            &result));
        QCOMPARE(result, int(zp::ui::IDOK));
        QVERIFY(dlg.IsApplied());
        const auto& l0 = plan.GetAt(0).GetRecord()->measLimit[1];
        const auto& l1 = plan.GetAt(1).GetRecord()->measLimit[1];
        QCOMPARE(l0.relationalOp, short(1));
        QCOMPARE(l1.relationalOp, short(1));
        // Z was left blank, so each measurement keeps its own value, 4 and 7. The typed X and Y, 3
        // and 6, go to both.
        QCOMPARE(l0.time, 4);
        QCOMPARE(l1.time, 7);
        QCOMPARE(l1.state, before1[1].state);
        QCOMPARE(l0.state, short(1));
        QCOMPARE(l0.numViolations, short(3));
        QCOMPARE(l0.resetTime, 6);
        QCOMPARE(l1.resetTime, 6);
        QCOMPARE(l0.level, 3.0);
        QVERIFY(plan.GetAt(0).IsModified());
        QVERIFY(plan.GetAt(1).IsModified());
        QVERIFY(!plan.GetAt(2).IsModified());
    }

    // Create From Performance History with a plan present asks 46458; Yes runs the wizard, whose plan
    // replaces the measurements and is saved.
    void planFromHistory()
    {
        SeedEditorPort(Port(), {30.0});
        QTemporaryDir dir;
        const std::string path = dir.filePath("history.csv").toStdString();
        // Binary mode keeps the line ends as written. The stream is a temporary that closes at the
        // end of the statement, so the file is complete before the wizard reads it.
        std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFPort 3\r\nfrom - to\r\nTime Window Summary\r\n"
                                                 "Frequency (MHz),10,20.5,\r\nAverage (dBuV),40,45,\r\n";
        RunEditor(
            [&](CMonitoringPlanDlg& dlg)
            {
                // With No the wizard does not start and the one measurement stays.
                m_ui->QueueAnswer(zp::ui::IDNO);
                dlg.OnCommand(ID_PLAN_FROM_HISTORY);
                QVERIFY(m_ui->messageBoxes.back().text.find(
                            "Creating a monitoring plan from a Performance") == 0);
                QCOMPARE(Present(dlg), 1);
                // The answer, the file name and the work for the wizard are all in place before
                // the command, which runs through to the end in one call.
                m_ui->QueueAnswer(zp::ui::IDYES);
                m_ui->QueueFileName(path);
                OnNextModal(
                    [&](QWidget* w)
                    {
                        auto* sheet = static_cast<zp::ui::CPropertySheet*>(w);
                        static_cast<QPushButton*>(sheet->GetActivePage()->GetDlgItem(1577))->click();
                        // Five times Next leads to the page with Finish; a page added to the
                        // wizard changes this count.
                        for (int i = 0; i < 5; ++i)
                            sheet->GetButton(zp::ui::ID_WIZNEXT)->click();
                        sheet->GetButton(zp::ui::ID_WIZFINISH)->click();
                    },
                    &dlg);
                dlg.OnCommand(ID_PLAN_FROM_HISTORY);
                QCOMPARE(DialogsLast(*m_ui), std::string("Monitoring Plan successful generated."));
                // Two and not three: the file's 10 and 20.5 MHz replace the measurement at 30
                // instead of joining it.
                QCOMPARE(Present(dlg), 2);
                QCOMPARE(dlg.GetList()->GetItemText(1, 1), std::string("20.500"));
                QVERIFY(dlg.GetMonitoringBox()->isChecked());
                dlg.OnCommand(ID_PLAN_SAVE);
            });
        QCOMPARE(Port().PresentCount(), 2);
        QCOMPARE(Port().header.enabled, 1);
    }
};

// The class carries Q_OBJECT and is defined in a source file, so the moc output has to be included
// here, after the class.
ZP_QTEST_SUITE(AldmoorPlanEditorDialogs, AldmoorPlanEditorDialogsTest)
#include "PlanEditorDialogsTest.moc"
