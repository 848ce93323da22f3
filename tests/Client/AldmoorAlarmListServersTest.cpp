// The alarm list against the site's real servers: the elements written into the hierarchy model as the
// central server writes them, alarms raised, changed and cleared through the alarm server's IAlarmManager as
// the central server does (its service account), the client logged in as admin in the test process (the
// harness), sounds recorded. One row per element and all alarms, a client that starts with active alarms,
// an alarm of an element the tree does not hold, the list's focus and menu, and a client whose sink the alarm
// server switched off while its GUI thread did not answer.
#include "AldmoorRoadSite.h"
#include "ClientTestSite.h"

#include "Client/Aldmoor/Alarms/AlarmFormListView.h"
#include "Client/Aldmoor/Alarms/AlarmListCtrlEx.h"
#include "Client/Aldmoor/Alarms/AudibleAlarm.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/PaneFactory.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Sound/RecordingSoundService.h"
#include "UiTesting.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "PIMBROOKLib.h"
#include "SEDGEFALLLib.h"

#include <Ice/Proxy.h>

#include <QContextMenuEvent>
#include <QSplitter>
#include <QTest>

#include <chrono>
#include <thread>

using namespace zp::client::test;

namespace
{
namespace SA = Zephrin::Sedgefall;
namespace SP = Zephrin::Pimbrook;

// The elements nest as unit, card, then two ports, each naming the one above it as parent. The id
// 899999 used further down is deliberately not among them.
constexpr int kServersUnit = 810001;
constexpr int kServersCard = 810002;
constexpr int kServersPortA = 810003;
constexpr int kServersPortB = 810004;
} // namespace

// Qt Test runs the slots in the order they are declared, and they share one site and one client.
// The warning on port B raised in the first test is not cleared, so later row counts include it:
// two alarms shown on port A give 3 rows, and clearing them leaves 1.
class AldmoorAlarmListServersTest : public QObject, protected CAldmoorRoadSite
{
    Q_OBJECT

    std::unique_ptr<zp::sound::CScopedRecordingSound> m_sound;
    // The service account's session. Its token goes with alarm calls, while the hierarchy is
    // written with the admin token.
    CTestSession m_service;
    std::shared_ptr<zp::remote::CRemoteObject> m_hierarchyObject;
    std::shared_ptr<zp::remote::CRemoteObject> m_alarmObject;
    std::shared_ptr<SA::IAlarmManagerPrx> m_alarms;

    // Looked up on each call through the running main window, so it can be used only between
    // StartRoadHarness and StopRoadHarness. Index 0 is the tree's pane, index 1 the alarm list's.
    CHierarchyFormView* Tree() const
    {
        return dynamic_cast<CHierarchyFormView*>(m_harness->App().GetMainFrame()->Splitter()->widget(0));
    }
    CAlarmFormListView* View() const
    {
        return dynamic_cast<CAlarmFormListView*>(m_harness->App().GetMainFrame()->Splitter()->widget(1));
    }
    // Returns the id the alarm server gave the alarm, or 0 when the call failed, so callers test
    // for a value above 0. The latched flag decides column 1 of the row: 1 shows "Required", 0
    // shows "Not Required".
    int Raise(int uid, int severity, int event = SA::EVENT_PORT_LIMIT_VIOLATION_THRESH_1, int latched = 1)
    {
        const SA::ALARMINFO info{uid, severity, "Port " + std::to_string(uid), event, 46000.5, latched};
        int id = 0;
        const HRESULT hr = zp::remote::Modal([&] { return m_alarms->NewAlarm(info, m_service.token, id); });
        return SUCCEEDED(hr) ? id : 0;
    }
    // An alarm is cleared by an update that sets its severity to ALARMS_CLEARED. The id picks the
    // alarm: the event sent here is always threshold 1, yet alarms raised with thresholds 2 and 3
    // are cleared this way too.
    HRESULT Clear(int id, int uid)
    {
        const SA::ALARMINFO info{
            uid, SA::ALARMS_CLEARED, "", SA::EVENT_PORT_LIMIT_VIOLATION_THRESH_1, 46000.6, 0};
        return zp::remote::Modal([&] { return m_alarms->UpdateAlarm(id, info, m_service.token, 0); });
    }
    CAlarmListCtrlEx& List() const { return View()->List(); }
    std::string Counts() const { return m_harness->App().GetMainFrame()->GetPaneText(2); }

private slots:
    void initTestCase()
    {
        // The last test blocks the GUI thread for 4000 ms and needs that to be longer than this
        // time-out, so change the two together.
        QVERIFY(StartRoadSite({"Zephrin.SinkTimeout=1500"}));
        m_service = LoginAs("zpserver", "serverpw");
        QCOMPARE(m_service.code, 0);
        // Put in place before the client starts and removed after it stops, so what the client
        // plays in between is recorded.
        m_sound = std::make_unique<zp::sound::CScopedRecordingSound>();
        QVERIFY(StartRoadHarness("AldmoorAlarmListServers"));
        QVERIFY(View() != nullptr);
        QVERIFY(View()->IsConnected());
        QVERIFY(View()->AdviseCookie() != 0);
        CAudibleAlarm& audible = m_harness->App().GetAudibleAlarm();
        // Each of the four severities may sound here, so a missing sound in the first test cannot
        // be put down to a severity that is switched off.
        audible.m_bCritical = audible.m_bMajor = audible.m_bMinor = audible.m_bWarning = TRUE;
        audible.m_nPlayMode = 1;
        audible.m_strSoundFile = "Beep.wav";
        audible.m_strSoundDir = "/sounds";
        m_harness->App().m_bAlarmNotify = TRUE;
        // The single top-level item is the system element. Its id, kept in the item's UserRole
        // data, becomes the parent of the test's unit.
        QTRY_VERIFY_WITH_TIMEOUT(Tree()->Tree()->topLevelItemCount() == 1, 10000);
        const int system = Tree()->Tree()->topLevelItem(0)->data(0, Qt::UserRole).toInt();

        // The elements, as the central server writes them.
        zp::remote::RemoteQI qi{"IHierarchyUpdate", nullptr, E_NOINTERFACE};
        QCOMPARE(zp::remote::CreateInstanceEx(CLSID_Pimbrookel, "localhost", 1, &qi, &m_hierarchyObject),
                 S_OK);
        const auto update = Ice::uncheckedCast<SP::IHierarchyUpdatePrx>(qi.itf);
        auto add = [&](int uid, int parent, int type, const std::string& name)
        {
            return zp::remote::Modal(
                [&] { return update->Add(m_admin.token, uid, parent, type, 0, 1, 1, 1, 0, 0, name); });
        };
        // Parents go in before their children. The third argument is the element type: 1 for the
        // unit, 2 for the card, 3 for a port.
        QCOMPARE(add(kServersUnit, system, 1, "Alarm unit"), S_OK);
        QCOMPARE(add(kServersCard, kServersUnit, 2, "JBN 2"), S_OK);
        QCOMPARE(add(kServersPortA, kServersCard, 3, "JBN 2 Port 1"), S_OK);
        QCOMPARE(add(kServersPortB, kServersCard, 3, "JBN 2 Port 2"), S_OK);
        // Port B is written last, so its arrival ends the wait for the whole branch. Alarms must
        // not be raised earlier, because an alarm of an element the tree does not hold gets no
        // row.
        QTRY_VERIFY_WITH_TIMEOUT(Tree()->ElementExists(kServersPortB), 10000);
        zp::remote::RemoteQI aq{"IAlarmManager", nullptr, E_NOINTERFACE};
        QCOMPARE(zp::remote::CreateInstanceEx(CLSID_AlarmManager, "localhost", 1, &aq, &m_alarmObject), S_OK);
        m_alarms = Ice::uncheckedCast<SA::IAlarmManagerPrx>(aq.itf);
    }
    void cleanupTestCase()
    {
        // The proxy and the two server objects are let go while the site's servers still run.
        m_alarms.reset();
        m_alarmObject.reset();
        m_hierarchyObject.reset();
        StopRoadHarness();
        m_sound.reset();
        m_service = {};
        StopRoadSite();
    }

    // A warning, not latched, raised while the client runs; then a view made as a client that starts now:
    // the alarm arrives there as ActiveAlarm, with no sound and no notice.
    void startedWithActiveAlarms()
    {
        QVERIFY(Raise(kServersPortB, SA::ALARMS_WARNING, SA::EVENT_PORT_LIMIT_VIOLATION_THRESH_4, 0) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(List().GetItemCount(), 1, 10000);
        QCOMPARE(List().GetItemText(0, 1), std::string("Not Required"));
        QVERIFY2(Counts().find("Warning:1") != std::string::npos, Counts().c_str());
        QTRY_VERIFY_WITH_TIMEOUT(m_harness->App().GetAlarmNotice() != nullptr, 5000);
        // This notice belongs to the running client. It is closed, and the recorded sounds are
        // emptied, so that the checks at the end speak for the second view alone.
        m_harness->App().GetAlarmNotice()->close();
        QTRY_VERIFY_WITH_TIMEOUT(m_harness->App().GetAlarmNotice() == nullptr, 5000);
        m_sound->Service().Clear();

        CAlarmFormListView::Options options;
        options.tree = Tree();
        int warnings = 0;
        // The second view reports its counts here instead of to the main window's status bar. The
        // fourth number is the warnings.
        options.counts = [&warnings](int, int, int, int w) { warnings = w; };
        CAlarmFormListView starting(nullptr, std::move(options));
        starting.OnInitialUpdate();
        QTRY_COMPARE_WITH_TIMEOUT(starting.List().GetItemCount(), 1, 10000);
        QCOMPARE(warnings, 1);
        // Absence can only be checked after a pause, which gives a late sound or notice time to
        // show up.
        QTest::qWait(200);
        QVERIFY(m_sound->Service().Requests().empty());
        QVERIFY(m_harness->App().GetAlarmNotice() == nullptr);
    }

    // With one row per element, a newer alarm of the same port takes over the port's row, and
    // clearing it brings the older one back. Row 0 is port B's warning, row 1 is port A.
    void oneRowModeReplacesInPlaceAndSounds()
    {
        QVERIFY(!View()->IsAllAlarms());
        const int minor = Raise(kServersPortA, SA::ALARMS_MINOR);
        QVERIFY(minor > 0);
        QTRY_COMPARE_WITH_TIMEOUT(List().GetItemCount(), 2, 10000);
        QCOMPARE(List().GetItemData(1), static_cast<long>(minor));
        // Exactly one, because the first test emptied the record and the second view played
        // nothing.
        QCOMPARE(m_sound->Service().Plays().size(), size_t{1});
        QCOMPARE(m_sound->Service().Plays()[0].path, std::string("/sounds/Beep.wav"));
        QTRY_VERIFY_WITH_TIMEOUT(m_harness->App().GetAlarmNotice() != nullptr, 5000);
        m_harness->App().GetAlarmNotice()->close();
        const int major = Raise(kServersPortA, SA::ALARMS_MAJOR, SA::EVENT_PORT_LIMIT_VIOLATION_THRESH_2);
        // The wait is on the row's alarm id, since the count is 2 both before and after the
        // replacement and would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(List().GetItemData(1), static_cast<long>(major), 10000);
        QCOMPARE(List().GetItemCount(), 2);
        QCOMPARE(List().GetItemImage(1), CAlarmFormListView::GetSeverityImage(4));
        QCOMPARE(List().GetItemText(1, 1), std::string("Required"));
        QCOMPARE(List().GetItemText(1, 6), std::to_string(major));
        QVERIFY2(Counts().find("Major:1") != std::string::npos, Counts().c_str());
        zp::ui::testing::SaveScreenshot(m_harness->App().GetMainFrame(),
                                        "AldmoorAlarmListServers_MainWindow");

        QCOMPARE(Clear(major, kServersPortA), S_OK);
        // The port still has its minor alarm, so the row stays and shows that id again.
        QTRY_COMPARE_WITH_TIMEOUT(List().GetItemData(1), static_cast<long>(minor), 10000);
        QCOMPARE(Clear(minor, kServersPortA), S_OK);
        QTRY_COMPARE_WITH_TIMEOUT(List().GetItemCount(), 1, 10000);
        QVERIFY2(Counts().find("Minor:0") != std::string::npos, Counts().c_str());
        QVERIFY2(Counts().find("Major:0") != std::string::npos, Counts().c_str());
    }

    void allAlarmsModeAndElementNotInTree()
    {
        // As the Options dialog's OK switches it: the pane factory's hook.
        GetPaneFactory().SetShowAllAlarms(View(), TRUE);
        QVERIFY(View()->IsAllAlarms());
        const int a = Raise(kServersPortA, SA::ALARMS_CRITICAL);
        const int b = Raise(kServersPortA, SA::ALARMS_MINOR, SA::EVENT_PORT_LIMIT_VIOLATION_THRESH_3);
        const int stranger = Raise(899999, SA::ALARMS_CRITICAL);
        QVERIFY(a > 0 && b > 0 && stranger > 0);
        // Three rows are port B's warning plus both alarms of port A, which would share a row in
        // the other mode. The stranger adds none.
        QTRY_COMPARE_WITH_TIMEOUT(List().GetItemCount(), 3, 10000);
        // Leaves time for a wrong fourth row to arrive before the count is checked again.
        QTest::qWait(300);
        QCOMPARE(List().GetItemCount(), 3);
        QCOMPARE(List().FindAlarmRow(stranger), -1);
        // The unit shows the port's critical alarm while it is collapsed.
        QTreeWidgetItem* unit = Tree()->Item(kServersUnit);
        QVERIFY(unit != nullptr);
        unit->setExpanded(false);
        Tree()->SetDeviceAlarmTags(TRUE);
        // The collapsed unit shows the worst alarm below it: critical here, ahead of the minor and
        // the warning.
        QCOMPARE(unit->text(0), QStringLiteral("Alarm unit (Critical Alarm)"));
        // Expanded, the unit shows its own alarms only: none.
        unit->setExpanded(true);
        Tree()->SetDeviceAlarmTags(TRUE);
        QCOMPARE(unit->text(0), QStringLiteral("Alarm unit"));
        unit->setExpanded(false);
        Tree()->SetDeviceAlarmTags(TRUE);
        QCOMPARE(unit->text(0), QStringLiteral("Alarm unit (Critical Alarm)"));
        QCOMPARE(Clear(a, kServersPortA), S_OK);
        QCOMPARE(Clear(b, kServersPortA), S_OK);
        QCOMPARE(Clear(stranger, 899999), S_OK);
        QTRY_COMPARE_WITH_TIMEOUT(List().GetItemCount(), 1, 10000);
        // The tag follows the clearing without another SetDeviceAlarmTags call. What remains under
        // the unit is port B's warning.
        QCOMPARE(unit->text(0), QStringLiteral("Alarm unit (Warning Alarm)"));
        // Tags off and one row per element again, as the following tests expect to find the
        // client.
        Tree()->SetDeviceAlarmTags(FALSE);
        View()->RebuildAlarmList(FALSE);
    }

    // A row selected, then the focus elsewhere: nothing stays selected; a right click then opens no menu.
    void focusLossAndRightClick()
    {
        QWidget* frame = m_harness->App().GetMainFrame();
        frame->show();
        frame->activateWindow();
        // A widget has the keyboard focus only in the active window, so the focus checks below
        // depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(frame));
        QVERIFY(List().GetItemCount() >= 1);
        List().setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(List().hasFocus(), 5000);
        List().selectionModel()->select(List().model()->index(0, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCOMPARE(List().SelectedRows().size(), size_t{1});
        Tree()->Tree()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(List().SelectedRows().empty(), 5000);
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 5),
                                List().viewport()->mapToGlobal(QPoint(20, 5)));
        // sendEvent delivers the click before it returns, so the result can be checked at once.
        QCoreApplication::sendEvent(List().viewport(), &click);
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        QVERIFY(List().SelectedRows().empty());
    }

    // The GUI thread does not answer for longer than the sink time-out while alarms are raised: the alarm
    // server switches the sink off and drops what it queued. The next ping sees it, the view advises again
    // and reloads: no alarm missing.
    void switchedOffSinkAdvisesAgainAndReloads()
    {
        // The thread works on its own copies of the proxy and the token and leaves the fixture's
        // members alone.
        const std::shared_ptr<SA::IAlarmManagerPrx> alarms = m_alarms;
        const int token = m_service.token;
        // Filled by the thread and read only after the join, so it needs no lock.
        std::vector<int> raised;
        std::thread raiser(
            [&]
            {
                for (int i = 0; i < 3; ++i)
                {
                    const SA::ALARMINFO info{
                        kServersPortA, SA::ALARMS_MAJOR, "Port", SA::EVENT_PORT_LIMIT_VIOLATION, 46000.7, 1};
                    int id = 0;
                    if (alarms->NewAlarm(info, token, id) == S_OK)
                        raised.push_back(id);
                }
            });
        // A real sleep, not QTest::qWait, which would go on handling events and let the client
        // answer the alarm server.
        std::this_thread::sleep_for(std::chrono::milliseconds(4000)); // the GUI thread stands still
        raiser.join();
        // The raising itself succeeds even though this client's sink does not answer.
        QCOMPARE(raised.size(), size_t{3});
        QTest::qWait(500);
        // The ping reports the switch-off and has already advised again when it returns, so the
        // view counts as connected in the next check. The missed alarms come with the rebuild.
        const HRESULT hr = View()->PingAlarmManager();
        QCOMPARE(static_cast<unsigned>(hr), static_cast<unsigned>(ALARM_E_CLIENT_SWITCHED_OFF));
        QVERIFY(View()->IsConnected());
        View()->RebuildAlarmList(TRUE);
        // Port B's warning and the three raised alarms. TRUE asks for a row per alarm; with one
        // row per element the three would share port A's row and the count would be 2.
        QTRY_COMPARE_WITH_TIMEOUT(List().GetItemCount(), 4, 10000);
        for (const int id : raised)
            QVERIFY(List().FindAlarmRow(id) >= 0);
        // A second ping returning S_OK shows that the new sink is accepted.
        QCOMPARE(View()->PingAlarmManager(), S_OK);
        for (const int id : raised)
            QCOMPARE(Clear(id, kServersPortA), S_OK);
        QTRY_COMPARE_WITH_TIMEOUT(List().GetItemCount(), 1, 10000);
        View()->RebuildAlarmList(FALSE);
    }
};

ZP_QTEST_SUITE(AldmoorAlarmListServers, AldmoorAlarmListServersTest)
#include "AldmoorAlarmListServersTest.moc"
