// The alarm view's commands without servers: the enable rules, the double click, Alarm Properties and its
// View, the viewers' launches (the enhanced view's ids as they cross the wire), Locate Source and the
// acknowledgements against a scripted front, and the context menu.
#include "AlarmCommandsScripted.h"

#include "Client/Aldmoor/Alarms/AlarmDetailsDlg.h"
#include "Client/Aldmoor/Alarms/AlarmListCtrlEx.h"
#include "Client/Aldmoor/Alarms/AlarmStrings.h"
#include "Ui/RecordingUiService.h"
#include "Ui/StringTable.h"
#include "UiTesting.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

using namespace zp::client::test;

namespace
{
// Scripted as the server's refusal in clearAlarmStopsAtTheFirstRefusal, where the view must answer
// it with the IDS_ALARM_NO_ACCESS text.
constexpr HRESULT kRulesNoAccess = static_cast<HRESULT>(0x80044005);
const char* const kT1 = "Threshold 1 Violation";

// One selection and privilege set with the command ids to check. An id listed in neither on nor
// off is simply not checked for that case, so the lists need not be complete.
struct RuleCase
{
    const char* name;
    std::vector<int> rows;     // selected rows of the four alarms below
    std::set<long> privileges; // the session's
    std::vector<UINT> on, off;
};
} // namespace

// Each test, and each pass of a table-driven test that needs a view, makes its own rig. The rig
// clears the shared hierarchy table when it is made and when it goes, so two rigs must not be
// alive together.
class AlarmCommandRulesTest : public QObject
{
    Q_OBJECT

    // Rows: 0 a latched, unacknowledged threshold 1 violation; 1 the same acknowledged; 2 a unit's
    // "Offline"; 3 an unlatched threshold 2 violation.
    static void AddFour(CAlarmCommandRig& rig)
    {
        // The row numbers are checked here because the tests select by row, not by alarm id. A
        // failing QCOMPARE leaves this helper only, and the calling test then goes on with fewer
        // rows.
        QCOMPARE(rig.Add(1, kRigPortA, 5, kT1), 0);
        QCOMPARE(rig.Add(2, kRigPortB, 4, kT1, 1), 1);
        QCOMPARE(rig.Add(3, kRigUnit, 4, "Offline", 0, 0, 3), 2);
        QCOMPARE(rig.Add(4, kRigPortB, 3, "Threshold 2 Violation", 0, 0), 3);
    }

private slots:
    void enableRules()
    {
        const std::set<long> all = {64, 128, 256, 8, 2048};
        // Read together, the cases give the rules. 32783 and 32849 need privilege 256 and at least
        // one row. 32829 needs 64 and a single threshold violation, latched or not. 32848 needs
        // 128 and is on for a latched violation, acknowledged or not, and also with nothing
        // selected, but off for Offline, for an unlatched violation and for two rows. 32808 and
        // 32810 want exactly one row.
        const RuleCase cases[] = {
            {"nothing selected", {}, all, {32848}, {32808, 32810, 32829, 32783, 32849}},
            {"one latched violation", {0}, all, {32808, 32810, 32829, 32783, 32849, 32848}, {}},
            {"no privilege 256", {0}, {64, 128}, {32808, 32829, 32848}, {32783, 32849}},
            {"no privilege 256, nothing", {}, {64, 128}, {}, {32783, 32849}},
            {"no privilege 64", {0}, {128, 256}, {32848}, {32829}},
            {"no privilege 128", {0}, {64, 256}, {32829}, {32848}},
            {"acknowledged violation", {1}, all, {32848, 32829}, {}},
            {"a unit's Offline", {2}, all, {32808, 32810, 32783}, {32829, 32848}},
            {"unlatched violation", {3}, all, {32829}, {32848}},
            {"two rows", {0, 2}, all, {32783, 32849}, {32808, 32810, 32829, 32848}},
        };
        for (const RuleCase& c : cases)
        {
            // The privileges have to go in through the constructor, because a 256 granted later
            // has no effect on the view, as privilegeToClearIsAskedOnce shows.
            CAlarmCommandRig rig(c.privileges);
            AddFour(rig);
            rig.Select(c.rows);
            for (const UINT nID : c.on)
                QVERIFY2(rig.Enabled(nID),
                         (std::string(c.name) + ": " + std::to_string(nID) + " on").c_str());
            for (const UINT nID : c.off)
                QVERIFY2(!rig.Enabled(nID),
                         (std::string(c.name) + ": " + std::to_string(nID) + " off").c_str());
        }
    }

    void privilegeToClearIsAskedOnce()
    {
        // The empty set is spelled out, since leaving the argument out would grant the rig's five
        // default privileges.
        CAlarmCommandRig rig(std::set<long>{});
        AddFour(rig);
        rig.calls->privileges.insert(256); // granted after the view was made
        // With 256 held from the start this selection turns both commands on. The calls object
        // would now answer TRUE for 256, so finding them off shows that the view kept its first
        // answer.
        rig.Select({0});
        QVERIFY(!rig.Enabled(32783));
        QVERIFY(!rig.Enabled(32849));
    }

    void doubleClick()
    {
        struct Case
        {
            const char* name;
            int row;
            std::set<long> privileges;
            int enhanced, dialogs;
        };
        // A latched, unacknowledged violation launches the enhanced view if privilege 128 is held
        // and falls back to a dialog if not. The acknowledged one does neither, and the other rows
        // get the dialog.
        const Case cases[] = {
            {"latched violation, 128", 0, {128}, 1, 0},     {"acknowledged", 1, {128}, 0, 0},
            {"a unit's Offline", 2, {128}, 0, 1},           {"unlatched violation", 3, {128}, 0, 1},
            {"latched violation without 128", 0, {}, 0, 1},
        };
        for (const Case& c : cases)
        {
            CAlarmCommandRig rig(c.privileges);
            AddFour(rig);
            rig.Select({c.row});
            // No onDialog is set, so RunDialog only counts the dialog and returns IDCANCEL.
            // Nothing is shown and the call comes straight back.
            rig.view->OnDblClk();
            QVERIFY2(static_cast<int>(rig.calls->enhanced.size()) == c.enhanced, c.name);
            QVERIFY2(rig.calls->nDialogs == c.dialogs, c.name);
        }
    }

    void propertiesShowTheRowAndView()
    {
        CAlarmCommandRig rig;
        AddFour(rig);
        rig.Select({0});
        std::vector<std::string> texts;
        bool bView = false;
        // RunDialog calls this from inside the modal loop, with the controls already filled.
        // Capturing the locals by reference works because OnProperties does not return before that
        // loop has ended.
        rig.calls->onDialog = [&](zp::ui::CDialog& dialog)
        {
            for (const int nID :
                 {IDC_ALARM_DETAILS_SOURCE, IDC_ALARM_DETAILS_EVENT, IDC_ALARM_DETAILS_HIGHEST,
                  IDC_ALARM_DETAILS_ID, IDC_ALARM_DETAILS_CREATION})
                texts.push_back(static_cast<QLineEdit*>(dialog.GetDlgItem(nID))->text().toStdString());
            bView = dialog.GetDlgItem(IDC_ALARM_DETAILS_VIEW)->isEnabled();
            zp::ui::testing::SaveScreenshot(&dialog, "AldmoorAlarmCommands_AlarmProperties");
            // The click comes while the dialog is still open, after its texts and button state
            // have been read. RunDialog ends the dialog once this function returns.
            static_cast<QPushButton*>(dialog.GetDlgItem(IDC_ALARM_DETAILS_VIEW))->click();
        };
        rig.view->OnProperties();
        QCOMPARE(rig.calls->nDialogs, 1);
        const CAlarmListCtrlEx& list = rig.view->List();
        // The fields were read in the order source, event, highest, id, creation, which are list
        // columns 3, 4 and 2, then alarm id 1 itself, then column 5.
        QCOMPARE(texts, (std::vector<std::string>{list.GetItemText(0, 3), list.GetItemText(0, 4),
                                                  list.GetItemText(0, 2), "1", list.GetItemText(0, 5)}));
        // Fixed texts as well, because the comparison with the list alone would also pass if both
        // sides were blank.
        QCOMPARE(texts[0], std::string("JBN 2 Port 1"));
        QCOMPARE(texts[2], std::string("Critical"));
        QVERIFY(bView);
        // View: the port's history from the raise time to the zero date.
        QCOMPARE(rig.calls->histories.size(), size_t{1});
        QCOMPARE(rig.calls->histories[0].lUID, kRigPortA);
        // Add stamps alarm 1 at 46000.25 days plus one second. QCOMPARE on doubles allows a
        // relative difference of about 1e-12, here a few milliseconds, so a time that is off by a
        // second fails.
        QCOMPARE(rig.calls->histories[0].dtStart, 46000.25 + 1 / 86400.0);
        QCOMPARE(rig.calls->histories[0].dtStop, 0.0);
        QCOMPARE(rig.view->List().SelectedRows(), std::vector<int>{0}); // selected again
    }

    void detailsViewRule()
    {
        AddAlarmStrings();
        struct Case
        {
            const char* event;
            bool bPrivilege;
            bool bView;
        };
        // View needs both privilege 64 and a threshold violation. The numbered, the Interval and
        // the plain wording all count as one, while Offline and Configuration Modified do not,
        // even with the privilege.
        const Case cases[] = {
            {"Threshold 3 Violation", true, true},
            {"Threshold Interval Violation", true, true},
            {"Threshold Violation", true, true},
            {"Threshold 3 Violation", false, false},
            {"Offline", true, false},
            {"Configuration Modified", true, false},
        };
        for (const Case& c : cases)
        {
            CScriptedAlarmCommands calls;
            if (!c.bPrivilege)
                calls.privileges.erase(64);
            CAlarmDetailsDlg dialog(nullptr, &calls);
            dialog.m_strEvent = c.event;
            // Starts as the opposite of the expected value, so the case fails if the timer below
            // never ran.
            bool bView = !c.bView;
            // Queued before DoModal, so it fires inside the dialog's own event loop, when the
            // button has its final state. Without the EndDialog call DoModal would not return.
            QTimer::singleShot(0, &dialog,
                               [&]
                               {
                                   bView = dialog.ViewButton()->isEnabled();
                                   dialog.EndDialog(zp::ui::IDOK);
                               });
            (void)dialog.DoModal();
            QVERIFY2(bView == c.bView, c.event);
        }
    }

    void viewHistoryNoViewerShowsMessage()
    {
        zp::ui::CRecordingUiService ui;
        CAlarmCommandRig rig;
        AddFour(rig);
        // The scripted launcher still records the request but reports failure, so one run checks
        // both the launch data and the message.
        rig.calls->bViewerStarts = false;
        rig.Select({0});
        rig.view->OnViewHistory();
        QCOMPARE(rig.calls->histories.size(), size_t{1});
        QCOMPARE(rig.calls->histories[0].dtStart, 46000.25 + 1 / 86400.0);
        QCOMPARE(rig.calls->histories[0].dtStop, 0.0);
        // The upper end of the range that the scripted GetJbnFreqRange gives for any port, 5.0 to
        // 42.0.
        QCOMPARE(rig.calls->histories[0].dStopFreq, 42.0);
        QCOMPARE(rig.calls->histories[0].strServerClassId,
                 std::string("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}"));
        QCOMPARE(ui.messageBoxes.size(), size_t{1});
        QCOMPARE(ui.messageBoxes[0].text, std::string("Unable to Create PHV Dispatch"));
    }

    void enhancedViewGetsTheFourIds()
    {
        zp::ui::CRecordingUiService ui;
        CAlarmCommandRig rig;
        // Two alarms on the same port, for thresholds 1 and 3, so that the port has more than one
        // alarm id to hand over.
        QCOMPARE(rig.Add(7, kRigPortA, 5, kT1), 0);
        QCOMPARE(rig.Add(8, kRigPortA, 4, "Threshold 3 Violation", 0, 1, 27), 1);
        rig.Select({0});
        rig.calls->bViewerStarts = false; // nothing is shown either way
        rig.view->OnEnhancedAlarmsView();
        QCOMPARE(rig.calls->enhanced.size(), size_t{1});
        const EnhancedAlarmLaunch& launch = rig.calls->enhanced[0];
        QCOMPARE(launch.lPortUid, kRigPortA);
        QCOMPARE(launch.strLabel, std::string("JBN 2 Port 1"));
        QCOMPARE(launch.lReserved, 0L);
        QCOMPARE(launch.dStopFreq, 42.0);
        // Unlike View History, a failed start of the enhanced view is not reported to the user.
        QVERIFY(ui.messageBoxes.empty());
        // The expected ids come from the alarm table itself. The test therefore proves that the
        // launch passes on the table's four ids in their order, not which threshold belongs to
        // which place.
        long expected[4] = {};
        rig.view->Table().GetThresholdAlarmIds(kRigPortA, expected);
        QCOMPARE(std::vector<long>(launch.ids, launch.ids + 4), std::vector<long>(expected, expected + 4));
        QCOMPARE(rig.view->List().SelectedRows(), std::vector<int>{0});

        // 0x2000 is VT_ARRAY with no element type added. The type word thus says nothing about the
        // elements, which is why their size of 4 bytes is checked separately.
        const CWireIds wire = ThroughTheWire(launch.ids);
        QCOMPARE(wire.vt, 0x2000);
        QCOMPARE(wire.elementSize, 4u);
        QCOMPARE(wire.ids, std::vector<long>(expected, expected + 4));
        // A negative id, a zero and the largest 32-bit value must come through unchanged, with no
        // sign lost and no zero dropped.
        const long some[4] = {11, -2, 0, 2147483647};
        QCOMPARE(ThroughTheWire(some).ids, (std::vector<long>{11, -2, 0, 2147483647}));
    }

    void locateSource()
    {
        CAlarmCommandRig rig;
        AddFour(rig);
        rig.Select({2});
        // Row 2 is the unit's alarm, so the element to be selected in the tree is kRigUnit, 100.
        rig.view->OnLocateSource();
        QCOMPARE(rig.calls->selected, std::vector<long>{kRigUnit});
    }

    void clearAlarmStopsAtTheFirstRefusal()
    {
        zp::ui::CRecordingUiService ui;
        CAlarmCommandRig rig;
        QCOMPARE(rig.Add(1, kRigPortA, 5, kT1), 0);
        QCOMPARE(rig.Add(2, kRigPortB, 4, "Threshold 2 Violation", 0, 0, 26), 1);
        QCOMPARE(rig.Add(3, kRigUnit, 4, "Offline", 0, 0, 3), 2);
        // Alarm 1 is accepted and alarm 2 refused. The S_OK left for alarm 3 is never taken,
        // because the refusal ends the loop: two calls are recorded, not three.
        rig.calls->ackResults = {S_OK, kRulesNoAccess, S_OK};
        rig.Select({0, 1, 2});
        QVERIFY(rig.Enabled(32783));
        QVERIFY(rig.view->RouteCommand(32783));
        QCOMPARE(rig.calls->acks.size(), size_t{2});
        QCOMPARE(rig.calls->acks[0].lAlarmId, 1L);
        QCOMPARE(rig.calls->acks[0].lUid, kRigPortA);
        QCOMPARE(rig.calls->acks[0].lLatched, 1L);
        // 25 is Add's default event number, and the latched value of 1 above is its default too.
        // Alarm 2 was added with a latched value of 0, which must reach the server as it is.
        QCOMPARE(rig.calls->acks[0].lEventType, 25L);
        QCOMPARE(rig.calls->acks[1].lAlarmId, 2L);
        QCOMPARE(rig.calls->acks[1].lLatched, 0L);
        QCOMPARE(ui.messageBoxes.size(), size_t{1});
        QCOMPARE(ui.messageBoxes[0].text, zp::ui::LoadResString(IDS_ALARM_NO_ACCESS));
        // The list changes only with the server's DeleteAlarm.
        QCOMPARE(rig.view->List().GetItemCount(), 3);
    }

    void unreachableFrontEndsOneAcknowledgementOnly()
    {
        zp::ui::CRecordingUiService ui;
        CAlarmCommandRig rig;
        QCOMPARE(rig.Add(1, kRigPortA, 5, kT1), 0);
        QCOMPARE(rig.Add(2, kRigPortB, 4, kT1), 1);
        // The first call fails before UpdateAckState records anything, so only alarm 2 appears in
        // acks. Unlike a refusal by the server, this neither stops the loop nor shows a message.
        rig.calls->ackReached = {false, true};
        rig.Select({0, 1});
        rig.view->OnClearAlarm();
        QCOMPARE(rig.calls->acks.size(), size_t{1});
        QCOMPARE(rig.calls->acks[0].lAlarmId, 2L);
        QVERIFY(ui.messageBoxes.empty());
    }

    void clearNodeAcknowledgesInArrivalOrder()
    {
        CAlarmCommandRig rig;
        (void)rig.Add(9, kRigPortB, 4, "Threshold 2 Violation");
        (void)rig.Add(5, kRigPortB, 3, kT1);
        (void)rig.Add(7, kRigPortB, 2, "Threshold 3 Violation");
        (void)rig.Add(4, kRigPortA, 2, kT1);
        // The selected alarm is the middle one of port B's three. Starting from the selection
        // would give 5, 9, 7 and sorting by id 5, 7, 9, so both would fail against the expected 9,
        // 5, 7.
        rig.Select({rig.view->List().FindAlarmRow(5)});
        rig.view->OnClearNode();
        std::vector<long> ids;
        for (const auto& ack : rig.calls->acks)
        {
            ids.push_back(ack.lAlarmId);
            // Alarm 4 sits on port A and must be left alone, although it is in the same list.
            QCOMPARE(ack.lUid, kRigPortB);
        }
        QCOMPARE(ids, (std::vector<long>{9, 5, 7}));
    }

    void contextMenuOffersTheCommands()
    {
        CAlarmCommandRig rig;
        AddFour(rig);
        QVERIFY(!rig.view->OnContextMenu(QPoint(10, 10))); // no row selected: no menu
        rig.Select({0});
        std::vector<std::string> items;
        // Set before the menu is opened, because OnContextMenu does not return while the menu is
        // up. The function then reads the popup from within and closes it.
        QTimer::singleShot(50, rig.view.get(),
                           [&]
                           {
                               auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                               if (menu == nullptr)
                                   return;
                               for (QAction* action : menu->actions())
                                   items.push_back(action->isSeparator()
                                                       ? std::string("-")
                                                       : action->text().toStdString() +
                                                             (action->isEnabled() ? "" : " (off)"));
                               zp::ui::testing::SaveScreenshot(menu, "AldmoorAlarmCommands_ContextMenu");
                               menu->close();
                           });
        QVERIFY(rig.view->OnContextMenu(rig.view->mapToGlobal(QPoint(20, 30))));
        // A disabled entry would carry " (off)", so this also checks that every command is enabled
        // for a latched violation with the default privileges.
        QCOMPARE(items,
                 (std::vector<std::string>{"&Locate Source", "&View History", "Clear &Alarm", "Clear &Node",
                                           "-", "En&hanced Alarms View", "&Properties\tAlt+Enter"}));
        QCOMPARE(rig.view->List().SelectedRows(), std::vector<int>{0}); // the menu kept the selection
    }
};

ZP_QTEST_SUITE(AldmoorAlarmCommandsRules, AlarmCommandRulesTest)
#include "AlarmCommandRulesTest.moc"
