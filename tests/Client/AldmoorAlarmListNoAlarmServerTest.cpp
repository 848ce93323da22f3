// The alarm list on a site that deploys no alarm server: the creation's failure told once with its code,
// and the client works on without alarms (an empty list, zero counts, the tree and its commands).
#include "AldmoorHarness.h"
#include "ClientTestSite.h"

#include "Client/Aldmoor/Alarms/AlarmFormListView.h"
#include "Client/Aldmoor/Alarms/AlarmListCtrlEx.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "UiTesting.h"

#include <QRegularExpression>
#include <QSplitter>
#include <QTest>

using namespace zp::client::test;

// Brings up a site and the client library once, then starts one client and looks at each part that
// depends on alarms: the start-up message, the list view, the status pane and the tree. The site
// has to be ready before the client is started, and the two are taken down in the opposite order.
class AldmoorAlarmListNoAlarmServerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<CClientTestSite> m_site;

private slots:
    void initTestCase()
    {
        m_site = std::make_unique<CClientTestSite>(std::vector<std::string>{}, "Sedgefall");
        QVERIFY2(m_site->Ready(), m_site->Path().c_str());
        QCOMPARE(StartClient(), S_OK);
    }
    void cleanupTestCase()
    {
        // The client stops while its site is still there; only then is the site destroyed.
        StopClient();
        m_site.reset();
    }

    void clientWorksWithoutAlarms()
    {
        CAldmoorHarness harness("AldmoorAlarmListNoAlarmServer");
        harness.QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(harness.Start());
        const auto messages = harness.Messages();
        QCOMPARE(messages.size(), std::size_t(1));
        QVERIFY2(QString::fromStdString(messages[0])
                     .contains(QRegularExpression("^Alarm Client can not CreateInstance \\(0x[0-9a-f]+\\)$")),
                 messages[0].c_str());
        // The splitter holds the tree at index 0 and the alarm list at index 1; another widget
        // there gives null and fails the next check.
        auto* view = dynamic_cast<CAlarmFormListView*>(harness.App().GetMainFrame()->Splitter()->widget(1));
        QVERIFY(view != nullptr);
        QVERIFY(!view->IsConnected());
        // A cookie of zero means that no event subscription was made.
        QCOMPARE(view->AdviseCookie(), DWORD{0});
        QCOMPARE(view->List().GetItemCount(), 0);
        QCOMPARE(view->PingAlarmManager(), S_OK); // nothing to ping
        QVERIFY(harness.App().GetMainFrame()->GetPaneText(2).find("Critical:0") != std::string::npos);
        auto* tree = dynamic_cast<CHierarchyFormView*>(harness.App().GetMainFrame()->Splitter()->widget(0));
        QVERIFY(tree != nullptr);
        // The tree may fill after Start has returned, so its single root is polled for up to 10
        // seconds instead of being checked once.
        QTRY_VERIFY_WITH_TIMEOUT(tree->Tree()->topLevelItemCount() == 1, 10000);
        QCOMPARE(harness.Exit(), 0);
    }
};

// The .moc file is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
ZP_QTEST_SUITE(AldmoorAlarmListNoAlarmServer, AldmoorAlarmListNoAlarmServerTest)
#include "AldmoorAlarmListNoAlarmServerTest.moc"
