// The alarm road whole: a headless simulated unit taken up on the site (card in slot 2), the ports'
// threshold 1 setup made Critical through the front's port manager (the default setups raise none), the
// client logged in as admin in the test process. The simulator's "limit 2 0 0 on" raises the port's
// threshold 1 alarm: a row with the port's label and the threshold's name, the port, its card and its unit
// at the alarm's severity, the count in the status bar, the recorded sound and the notice; "limit 2 0 0 off"
// clears it and everything returns.
#include "AldmoorRoadSite.h"

#include "Client/Aldmoor/Alarms/AlarmFormListView.h"
#include "Client/Aldmoor/Alarms/AlarmListCtrlEx.h"
#include "Client/Aldmoor/Alarms/AudibleAlarm.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Sound/RecordingSoundService.h"
#include "UiTesting.h"

#include "BRENMARSHLibAlarms.h"
#include "BRENMARSHLibRecords.h"

#include <Ice/Proxy.h>

#include <QSplitter>
#include <QTest>

using namespace zp::client::test;

namespace
{
namespace RB = Zephrin::Brenmarsh;

// The issue's own block of loopback addresses.
constexpr const char* kAlarmRoadUnitAddress = "127.0.81.10";
// The front's port manager.
constexpr CLSID kAlarmRoadPortManager = MakeGuid("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}");
// A port's threshold 1 violation is its setup 2.
constexpr int kAlarmRoadThreshold1Setup = 2;

long RoadSeverity(long lUid)
{
    const CHierarchyNode* node = GetHierarchyTable().Find(lUid);
    return node != nullptr ? SeverityOfCounts(node->m_nTotalAlarms) : -1;
}
} // namespace

class AldmoorAlarmListRoadTest : public QObject, protected CAldmoorRoadSite
{
    Q_OBJECT

    std::unique_ptr<zp::sound::CScopedRecordingSound> m_sound;
    CClientTestSite::CTakenUnit m_taken;

    CHierarchyFormView* Tree() const
    {
        return dynamic_cast<CHierarchyFormView*>(m_harness->App().GetMainFrame()->Splitter()->widget(0));
    }
    CAlarmFormListView* View() const
    {
        return dynamic_cast<CAlarmFormListView*>(m_harness->App().GetMainFrame()->Splitter()->widget(1));
    }
    std::string Counts() const { return m_harness->App().GetMainFrame()->GetPaneText(2); }

private slots:
    void initTestCase()
    {
        QVERIFY(StartRoadSite());
        QVERIFY(m_site->TakeUpUnit(kAlarmRoadUnitAddress, {}, m_taken));
        QVERIFY(!m_taken.ports.empty());

        // The ports' threshold 1 violation raises a critical alarm.
        zp::remote::RemoteQI qi{"IAlarmSetup", nullptr, E_NOINTERFACE};
        std::shared_ptr<zp::remote::CRemoteObject> object;
        QCOMPARE(zp::remote::CreateInstanceEx(kAlarmRoadPortManager, "localhost", 1, &qi, &object), S_OK);
        const auto setups = Ice::uncheckedCast<RB::IAlarmSetupPrx>(qi.itf);
        int version = 0;
        int size = 0;
        RB::AlarmSetupSeq read;
        QCOMPARE(zp::remote::Modal(
                     [&] {
                         return setups->GetAlarmSetup(m_admin.token, 10, RB::AlarmSetupSeq(10), version, size,
                                                      read);
                     }),
                 S_OK);
        QVERIFY(static_cast<int>(read.size()) > kAlarmRoadThreshold1Setup);
        read[kAlarmRoadThreshold1Setup].alarm = 5;
        read[kAlarmRoadThreshold1Setup].logEvent = 1;
        QCOMPARE(zp::remote::Modal(
                     [&] {
                         return setups->VerifyAndSetAlarmSetup(m_admin.token, version,
                                                               static_cast<int>(read.size()), read);
                     }),
                 S_OK);

        m_sound = std::make_unique<zp::sound::CScopedRecordingSound>();
        QVERIFY(StartRoadHarness("AldmoorAlarmListRoad"));
        QVERIFY(View() != nullptr && View()->IsConnected());
        CAudibleAlarm& audible = m_harness->App().GetAudibleAlarm();
        audible.m_bCritical = TRUE;
        audible.m_nPlayMode = 2;
        audible.m_strSoundDir = "/sounds";
        audible.m_strSoundFile = "Siren.wav";
        m_harness->App().m_bAlarmNotify = TRUE;
        QTRY_VERIFY_WITH_TIMEOUT(Tree()->ElementExists(m_taken.ports.front()), 10000);
    }
    void cleanupTestCase()
    {
        StopRoadHarness();
        m_sound.reset();
        StopRoadSite();
    }

    void limitOnRaisesLimitOffClears()
    {
        const long port = m_taken.ports.front();
        const long card = m_taken.card;
        const long unit = m_taken.unit;
        Tree()->SetDeviceAlarmTags(TRUE);
        CAlarmListCtrlEx& list = View()->List();
        // The unit's own alarms of its take-up ("New Device") stay as they are.
        QTest::qWait(500);
        const int nBefore = list.GetItemCount();
        const long unitBefore = RoadSeverity(unit);
        const std::string countsBefore = Counts();
        (void)m_site->SimulatorCommand("limit 2 0 0 on");
        QTRY_COMPARE_WITH_TIMEOUT(View()->Table().GetAlarmCount(port), 1, 20000);
        QCOMPARE(list.GetItemCount(), nBefore + 1);
        long alarmId = 0;
        View()->Table().GetAlarmIds(port, &alarmId);
        const int row = list.FindAlarmRow(alarmId);
        QVERIFY(row >= 0);
        // The source is the port's label as the element model keeps it, the name the tree shows.
        const CHierarchyNode* portNode = GetHierarchyTable().Find(port);
        QVERIFY(portNode != nullptr);
        QCOMPARE(list.GetItemText(row, 3), portNode->m_strName);
        QCOMPARE(list.GetItemText(row, 4), m_harness->App().GetThresholdViolationNames()[0]);
        QCOMPARE(list.GetItemText(row, 2), std::string("Critical"));
        QCOMPARE(RoadSeverity(port), 5L);
        QCOMPARE(RoadSeverity(card), 5L);
        QCOMPARE(RoadSeverity(unit), 5L);
        QVERIFY2(Counts().find("Critical:1") != std::string::npos, Counts().c_str());
        const auto plays = m_sound->Service().Plays();
        QCOMPARE(plays.size(), size_t{1});
        QCOMPARE(plays[0].path, std::string("/sounds/Siren.wav"));
        QVERIFY(plays[0].mode == zp::sound::PlayMode::Looping);
        QVERIFY(m_harness->App().GetAudibleAlarm().IsPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(m_harness->App().GetAlarmNotice() != nullptr, 5000);
        QTreeWidgetItem* unitItem = Tree()->Item(unit);
        QVERIFY(unitItem != nullptr);
        unitItem->setExpanded(true);
        if (QTreeWidgetItem* cardItem = Tree()->Item(card))
            cardItem->setExpanded(true);
        m_harness->App().GetMainFrame()->resize(1100, 600);
        QTest::qWait(100);
        zp::ui::testing::SaveScreenshot(m_harness->App().GetMainFrame(), "AldmoorAlarmListRoad_MainWindow");
        zp::ui::testing::SaveScreenshot(m_harness->App().GetAlarmNotice(), "AldmoorAlarmListRoad_Notice");
        QVERIFY(Tree()->Item(port)->text(0).contains("(Critical Alarm)"));

        (void)m_site->SimulatorCommand("limit 2 0 0 off");
        QTRY_COMPARE_WITH_TIMEOUT(list.GetItemCount(), nBefore, 20000);
        QCOMPARE(View()->Table().GetAlarmCount(port), -1);
        QCOMPARE(RoadSeverity(port), 0L);
        QCOMPARE(RoadSeverity(card), 0L);
        QCOMPARE(RoadSeverity(unit), unitBefore);
        QCOMPARE(Counts(), countsBefore);
        QCOMPARE(Tree()->Item(port)->text(0).toStdString(), portNode->m_strName);
        QVERIFY(m_harness->App().RouteCommand(32785)); // Silence Alarms
        QVERIFY(!m_harness->App().GetAudibleAlarm().IsPlaying());
        m_harness->App().GetAlarmNotice()->close();
    }
};

ZP_QTEST_SUITE(AldmoorAlarmListRoad, AldmoorAlarmListRoadTest)
#include "AldmoorAlarmListRoadTest.moc"
