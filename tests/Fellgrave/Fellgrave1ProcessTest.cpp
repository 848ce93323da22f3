// The enhanced alarm view on the real road: the client's test site (every server of the manifest, the
// forwarding front among them), a headless simulated unit on 127.0.107.2 taken up with monitoring on, whose
// card keeps threshold statistics for port 0 ("thresholdstats"). Sedgefall stores the port's enhanced alarms
// through its own path (the card asked through the central server's port manager); the view's classes run
// in this process against Sedgefall and the security server, and Kestling is started for real.
#include "FellgraveFakes.h"
#include "FellgraveSedgefall.h"
#include "TakenUnitSite.h"

#include "Client/Fellgrave/EADocument.h"
#include "Client/Fellgrave/EADrivers.h"
#include "Client/Fellgrave/EAMainFrame.h"
#include "Client/Fellgrave/EAViews.h"
#include "Client/Fellgrave/RemoteEAServer.h"

#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "TestSite.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <Ice/Proxy.h>
#include <QtGlobal>

#include "BRENMARSHLibPerformance.h"

#include <csignal>
#include <filesystem>

using namespace zp::client::test;

namespace
{
constexpr const char* kFgUnitAddress = "127.0.107.2";
constexpr CLSID kFgFrontPortManager = MakeGuid("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}");
constexpr HRESULT kFgArchiveHeld = static_cast<HRESULT>(0x80044310u);
// Stop times of the two batches (seconds since 1970): the launch's alarms are the newer.
constexpr unsigned kFgFirstBatch = 1700000000u;
constexpr unsigned kFgSecondBatch = 1700100000u;

std::vector<std::string> FgColumn(CListCtrlEx* list, int column)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list->GetItemCount(); ++i)
        texts.push_back(list->GetItemText(i, column));
    return texts;
}
} // namespace

class Fellgrave1Process : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The first batch's statistics on all four thresholds, of ten frequencies (a card reports one count
        // for the port's thresholds).
        std::vector<std::string> script;
        for (int k = 0; k < 4; ++k)
            script.push_back(FgThresholdStats(k, kFgFirstBatch + static_cast<unsigned>(k), 10));
        m_road.Start(kFgUnitAddress, script, false);
    }

    void cleanupTestCase() { m_road.Stop(); }

    // Stored through Sedgefall's own path, listed and loaded by the launch (which has Sedgefall fetch two
    // more from the card), a click loads another alarm's violations, Delete with Yes removes one on the
    // server, and Ctrl+T starts Kestling on the port.
    void TheStoredAlarmsAreListedLoadedAnalysedAndDeleted()
    {
        // Sedgefall asks the card for the four and stores them.
        const FgServerList first = FgListOnServer(0, m_road.Port(), {101, 102, 103, 104});
        QCOMPARE(first.hr, S_OK);
        QCOMPARE(first.ids, (std::vector<int>{101, 102, 103, 104}));
        // The card's next statistics for thresholds 0 and 2, newer, of 20 frequencies.
        for (int k : {0, 2})
            QCOMPARE(m_road.Site().SimulatorCommand(
                         FgThresholdStats(k, kFgSecondBatch + static_cast<unsigned>(k), 20)),
                     std::string("ok"));

        zp::ui::CRecordingUiService ui;
        CRemoteEAServer server;
        CEADriverLauncher launcher;
        ZP_CEADoc doc(server, launcher);
        ZP_CEAMainFrame frame(doc);
        int quits = 0;
        std::string title;
        doc.SetFrameHooks([&](const std::string& t) { title = t; }, [&] { ++quits; });
        frame.ApplyPlacement();
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));

        // The launch with the port's alarm ids of this round: 201 and 203 are fetched from the card.
        const CTestSession session = LoginAs("admin", kAdminPassword);
        QCOMPARE(session.code, 0);
        const FgIds ids({201, 0, 203, 0}, VT_ARRAY);
        const FgNames names({"Minor", "Major", "Critical", "Interval"});
        doc.SetFreqRange(5.0, 65.0);
        QCOMPARE(doc.RunWithThreshNames(session.token, "localhost", "JBN 2 Port 1", m_road.Port(), &ids.value,
                                        0, 0, &names.value),
                 S_OK);
        ZP_CEAListView* list = frame.Lists()->List();
        ZP_CEAViolationDataView* violations = frame.Lists()->Violations();
        QVERIFY2(ui.messageBoxes.empty(), ui.messageBoxes.empty() ? "" : ui.messageBoxes[0].text.c_str());
        QCOMPARE(quits, 0);
        // Newest first, the newest loaded: threshold 2's 20 frequencies, the odd ten past the limit.
        QCOMPARE(FgColumn(list, 1), (std::vector<std::string>{"203", "201", "104", "103", "102", "101"}));
        QCOMPARE(FgColumn(list, 0),
                 (std::vector<std::string>{"Critical", "Minor", "Interval", "Critical", "Major", "Minor"}));
        QCOMPARE(list->GetNextSelectedItem(-1), 0);
        QVERIFY(doc.CurrentRecord() != nullptr);
        QCOMPARE(doc.CurrentRecord()->scan.ulAlarmId, 203u);
        QCOMPARE(doc.CurrentRecord()->scan.usNumFreqs, std::uint16_t{20});
        QCOMPARE(violations->GetItemCount(), 10);
        QCOMPARE(violations->GetItemText(0, 0), std::string("5.200 MHz"));
        QCOMPARE(violations->GetItemText(0, 1), std::string("10.00 dBmV"));
        QCOMPARE(violations->GetItemText(0, 2), std::string("+"));
        QCOMPARE(violations->GetItemText(0, 3), std::string("5.00 dB"));

        // A click on alarm 104 (threshold 3) loads its violations; the analysis: every
        // scan past the limit at the odd frequencies, none at the even ones, severity normalised to 100.
        const QRect row = list->visualItemRect(list->topLevelItem(2));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(doc.CurrentRecord()->scan.ulAlarmId, 104u);
        QCOMPARE(doc.CurrentRecord()->scan.usThresholdIndex, std::uint16_t{3});
        QCOMPARE(violations->GetItemCount(), 5);
        const float(*rows)[EA_ROWS] = doc.CurrentRecord()->analysis.AnalysisRows();
        QCOMPARE(rows[0][EA_ROW_EXCEEDED], 0.0f);
        QCOMPARE(rows[1][EA_ROW_EXCEEDED], 100.0f);
        float largest = 0;
        for (int k = 0; k < 10; ++k)
            largest = std::max(largest, rows[k][EA_ROW_SEVERITY]);
        QCOMPARE(largest, 100.0f);
        zp::ui::testing::SaveScreenshot(&frame, "Fellgrave1Process-loaded");

        // Delete on the newest, Yes: gone on the server; the list then shows the oldest first, loaded.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->topLevelItem(0)).center());
        QCOMPARE(doc.CurrentRecord()->scan.ulAlarmId, 203u);
        ui.QueueAnswer(zp::ui::IDYES);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(ui.messageBoxes.size(), std::size_t{1});
        QCOMPARE(ui.messageBoxes[0].text,
                 std::string("Do you really want to delete selected enhanced alarm(s)"));
        const FgServerList after = FgListOnServer(1, m_road.Port(), {0, 0, 0, 0});
        QCOMPARE(after.hr, S_OK);
        QCOMPARE(after.ids, (std::vector<int>{101, 102, 103, 104, 201}));
        QCOMPARE(FgColumn(list, 1), (std::vector<std::string>{"101", "102", "103", "104", "201"}));
        QCOMPARE(list->GetNextSelectedItem(-1), 0);
        QCOMPARE(doc.CurrentRecord()->scan.ulAlarmId, 101u);
        QCOMPARE(doc.CurrentRecord()->scan.usThresholdIndex, std::uint16_t{0});
        QCOMPARE(violations->GetItemCount(), 5);
        QCOMPARE(ui.messageBoxes.size(), std::size_t{1});
        zp::ui::testing::SaveScreenshot(&frame, "Fellgrave1Process-deleted");

        // Ctrl+T: Kestling started for the port, its connection held on the server.
        const std::string exe = std::filesystem::canonical(ZP_KESTLING_EXE).string();
        const auto registered = zp::remote::test::RunCommand("'" + exe + "' -Regserver </dev/null");
        QVERIFY2(registered.status == 0, registered.output.c_str());
        const QTemporaryDir dir;
        const std::string messages = dir.path().toStdString() + "/kestling-from-fellgrave.log";
        qputenv("ZP_UI_MESSAGE_LOG", messages.c_str());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        list->setFocus();
        QTest::keyClick(list, Qt::Key_T, Qt::ControlModifier);
        qunsetenv("ZP_UI_MESSAGE_LOG");
        const pid_t pid = ProgramWithMarker("ZP_UI_MESSAGE_LOG=" + messages);
        QVERIFY2(pid != 0, "Kestling started");
        {
            zp::remote::RemoteQI qi{"IPerformanceDataView", nullptr, E_NOINTERFACE};
            std::shared_ptr<zp::remote::CRemoteObject> object;
            QCOMPARE(zp::remote::CreateInstanceEx(kFgFrontPortManager, "localhost", 1, &qi, &object), S_OK);
            QCOMPARE(qi.hr, S_OK);
            const auto view = Ice::uncheckedCast<Zephrin::Brenmarsh::IPerformanceDataViewPrx>(qi.itf);
            QCOMPARE(zp::remote::Modal([&] { return view->PSVConnect(m_road.Admin().token, m_road.Port()); }),
                     kFgArchiveHeld);
        }
        QCOMPARE(::kill(pid, 0), 0);
        QCOMPARE(FileText(messages), std::string());
        QCOMPARE(::kill(pid, SIGTERM), 0);
        QVERIFY2(EventuallyWithEvents([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(30)),
                 "ends on SIGTERM");
        QCOMPARE(ui.messageBoxes.size(), std::size_t{1});
        QCOMPARE(quits, 0);
        QCOMPARE(title, std::string("ZPEnhanced Alarm View - JBN 2 Port 1"));
    }

private:
    CTakenUnitSite m_road;
};

ZP_QTEST_SUITE(Fellgrave1Process, Fellgrave1Process)
#include "Fellgrave1ProcessTest.moc"
