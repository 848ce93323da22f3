// The command-line launch (offscreen) against the scripted server objects: the token check, the New Graph
// dialog preset from the KEY:VALUE items, the connection's answers and the busy creation's bounded retry,
// the launch's start plan, and the token read from standard input.
#include "KestlingFakes.h"

#include "Client/Kestling/CommandLineInfoKes.h"
#include "Client/Kestling/MainFrame.h"

#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <unistd.h>
#include <vector>

namespace
{
constexpr HRESULT kCl3Busy = static_cast<HRESULT>(0x8001010AL);
constexpr HRESULT kCl3StillConnecting = static_cast<HRESULT>(0x80044023L);
constexpr HRESULT kCl3NoFreeConnection = static_cast<HRESULT>(0x80044310L);

// The viewer's objects with a real main window; the busy retry's clock is the test's.
struct CCl3Rig
{
    CCl3Rig()
    {
        CPSVMainFrame::ResetFirstActivation();
        app.SetFrame(&frame);
        app.SetServerInfoSource(FakePSVServerInfo);
        app.SetCheckPause([] {});
        app.SetBusyRetryClock([this] { return now; },
                              [this](int ms)
                              {
                                  now += ms;
                                  ++pauses;
                              });
    }
    // The frame's destruction drops its pending quit: delivered, it would end every later event loop.
    ~CCl3Rig() { app.SetFrame(nullptr); }

    // The record of a command line (items as the program gets them).
    static LaunchParameters Parse(std::vector<std::string> items)
    {
        LaunchParameters params;
        kestling::CCommandLineInfoKes cmd(params);
        std::vector<char*> argv = {const_cast<char*>("Kestling")};
        for (std::string& item : items)
            argv.push_back(item.data());
        cmd.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        return params;
    }
    // The launch; the New Graph dialog, when it shows, is read and then cancelled.
    void Launch(const LaunchParameters& params)
    {
        // Polled until the dialog shows; owned by the rig, so a launch that never shows it leaves no
        // answer behind for the next.
        auto* poll = new QTimer(&guard);
        QObject::connect(poll, &QTimer::timeout, &guard,
                         [this, poll]
                         {
                             auto* dialog =
                                 dynamic_cast<CPSVPropertiesDlg*>(QApplication::activeModalWidget());
                             if (!dialog)
                                 return;
                             poll->stop();
                             dialogShown = true;
                             shown = dialog->Request();
                             upToTheSecond = dialog->IsUpToTheSecond();
                             qobject_cast<QAbstractButton*>(dialog->GetDlgItem(zp::ui::IDCANCEL))->click();
                         });
        poll->start(10);
        app.Launch(params, frame, doc);
        poll->stop();
    }
    std::string FirstMessage() const
    {
        return ui.messageBoxes.empty() ? std::string() : ui.messageBoxes[0].text;
    }

    zp::ui::testing::CScratchHives hives;
    zp::ui::CRecordingUiService ui;
    CFakePSVServer server;
    CPerformanceStatisticsViewApp app{server};
    CPerformanceStatisticsViewDoc doc{app};
    CPSVMainFrame frame{app, doc};
    std::int64_t now = 0;
    int pauses = 0;
    bool dialogShown = false;
    CGraphRequest shown;
    BOOL upToTheSecond = FALSE;
    QObject guard;
};

LaunchParameters Cl3Line(std::vector<std::string> more)
{
    std::vector<std::string> items = {"-IP:srv", "-NODE:7", "-LABEL:Port-1", "-TOKEN:42"};
    items.insert(items.end(), more.begin(), more.end());
    return CCl3Rig::Parse(items);
}
} // namespace

class KestlingGraphs3CommandLine : public QObject
{
    Q_OBJECT

private slots:
    // No TOKEN: the message, then the quit; nothing is made.
    void NoTokenEndsTheViewer()
    {
        CCl3Rig rig;
        rig.Launch(CCl3Rig::Parse({"-IP:srv", "-NODE:7"}));
        QCOMPARE(rig.FirstMessage(), std::string("You must supply a valid security token."));
        QVERIFY(rig.frame.IsQuitPosted());
        QCOMPARE(rig.server.record.creations, 0);
        QVERIFY(!rig.dialogShown);
    }

    // The dialog's request preset from the items; the connection made with the record's token and port.
    void TheItemsPresetTheNewGraphDialog()
    {
        {
            CCl3Rig rig;
            rig.Launch(Cl3Line({"-STAT:5", "-UPTOTHESEC:1", "-INC:1"}));
            QVERIFY(rig.dialogShown);
            QCOMPARE(rig.shown.m_bStatistic, (std::array<int, kPSVStatistics>{1, 0, 1, 0, 0, 0, 0}));
            QCOMPARE(rig.shown.m_nIncrement, 1);
            QVERIFY(rig.upToTheSecond);
            QCOMPARE(rig.server.record.connects.size(), std::size_t{1});
            QCOMPARE(rig.server.record.connects[0], (std::pair<long, long>{42, 7}));
            QCOMPARE(rig.server.record.machine, std::string("srv"));
            QCOMPARE(rig.app.GetLabel(), std::string("Port-1"));
            // Cancelled before any graph was shown: the viewer ends.
            QVERIFY(rig.frame.IsQuitPosted());
        }

        CCl3Rig freq;
        freq.Launch(Cl3Line({"-QUERY:1", "-SFTWFREQ:22.5"}));
        QCOMPARE(freq.shown.m_nGraphType, int(PSV_ONE_FREQ_TIME_WINDOW));
        QCOMPARE(freq.shown.m_dFrequency, 22.5);
    }

    // TIMESTART and TIMESTOP set the window of types 0 to 2 even with QUERY:3; 24 Hour keeps its default.
    void TheTimesGoToTheTypeTheRequestHadBefore()
    {
        CCl3Rig rig;
        const long start = 1781000000; // a quarter hour
        const long stop = start + 3 * 3600;
        rig.Launch(Cl3Line(
            {"-TIMESTART:" + std::to_string(start), "-TIMESTOP:" + std::to_string(stop), "-QUERY:3"}));
        QVERIFY(rig.dialogShown);
        QCOMPARE(rig.shown.m_nGraphType, int(PSV_24_HOUR));
        QCOMPARE(static_cast<long>(rig.shown.m_twStart.GetTimeT()), start);
        QCOMPARE(static_cast<long>(rig.shown.m_twEnd.GetTimeT()), stop);
        QVERIFY(static_cast<long>(rig.shown.m_dayStart.GetTimeT()) != start);
        QVERIFY(rig.app.LaunchState().bLaunchDate);
        QCOMPARE(static_cast<long>(rig.app.LaunchState().launchDate.GetTimeT()), start);
    }

    // The connection's answers: the checks give up after 250 more; a full server's own text; a failed
    // creation.
    void TheConnectionsFailuresEndTheLaunch()
    {
        {
            CCl3Rig checks;
            checks.server.checkResults = {kCl3StillConnecting};
            checks.Launch(Cl3Line({}));
            QCOMPARE(checks.server.record.checks, 251);
            QVERIFY(!checks.dialogShown);
            QVERIFY(checks.frame.IsQuitPosted());
            QCOMPARE(checks.ui.messageBoxes.size(), std::size_t{1});
        }

        CCl3Rig full;
        full.server.connectResult = kCl3NoFreeConnection;
        full.Launch(Cl3Line({}));
        QVERIFY2(full.FirstMessage().find("The maximum number of connections has been reached.") == 0,
                 full.FirstMessage().c_str());
        QVERIFY(!full.dialogShown);
        QVERIFY(full.frame.IsQuitPosted());
    }

    // A creation refused as busy is asked again every 200 ms: accepted after a second it launches; refused
    // for ever it is reported after 180 s.
    void ABusyCreationIsAskedAgainForAtMost180Seconds()
    {
        {
            CCl3Rig rig;
            rig.server.createAnswer = [&rig] { return rig.now < 1000 ? kCl3Busy : S_OK; };
            rig.Launch(Cl3Line({}));
            QCOMPARE(rig.pauses, 5);
            QVERIFY(rig.dialogShown);
        }

        CCl3Rig never;
        never.server.createAnswer = [] { return kCl3Busy; };
        never.Launch(Cl3Line({}));
        QCOMPARE(never.now, std::int64_t{180000});
        QCOMPARE(never.pauses, 900);
        // The code's report as any failed creation's.
        QCOMPARE(never.FirstMessage(),
                 CPerformanceStatisticsViewApp::ErrorMessageFor(kCl3Busy, "Unable to connect."));
        QVERIFY(!never.dialogShown);
        QVERIFY(never.frame.IsQuitPosted());
    }

    // Only flags, or a flag after the last KEY:VALUE item: no launch.
    void FlagsAloneOrLastLaunchNothing_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<bool>("launch");
        QTest::newRow("only flags") << QStringList{"-Automation", "-Embedding"} << false;
        QTest::newRow("a flag last") << QStringList{"-IP:srv", "-TOKEN:4", "-Automation"} << false;
        QTest::newRow("KEY:VALUE last") << QStringList{"-Automation", "-IP:srv", "-TOKEN:4"} << true;
    }
    void FlagsAloneOrLastLaunchNothing()
    {
        QFETCH(QStringList, items);
        QFETCH(bool, launch);
        LaunchParameters params;
        kestling::CCommandLineInfoKes cmd(params);
        std::vector<std::string> texts = {"Kestling"};
        for (const QString& item : items)
            texts.push_back(item.toStdString());
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(text.data());
        cmd.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        QCOMPARE(PlanKestlingStart(cmd, params).bCommandLineLaunch, launch);
    }

    // "TOKEN:-": the token from the first line of standard input, and the launch made with it.
    void TheTokenFromStandardInput()
    {
        int fds[2];
        QCOMPARE(::pipe(fds), 0);
        const std::string input = "90210\nnot read\n";
        QCOMPARE(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(fds[1]);
        LaunchParameters params = CCl3Rig::Parse({"-IP:srv", "-NODE:7", "-TOKEN:-", "-QUERY:2"});
        QVERIFY(params.bTokenFromInput);
        QCOMPARE(params.lToken, -1L);
        ReadLaunchToken(fds[0], params);
        QCOMPARE(params.lToken, 90210L);
        char rest[16] = {};
        QCOMPARE(::read(fds[0], rest, sizeof rest - 1), ssize_t(9)); // the next line stays unread
        ::close(fds[0]);
        {
            CCl3Rig rig;
            rig.Launch(params);
            QCOMPARE(rig.server.record.connects.at(0), (std::pair<long, long>{90210, 7}));
            QVERIFY(rig.dialogShown);
        }

        // An input that ends before a line: no token, the launch's message.
        QCOMPARE(::pipe(fds), 0);
        ::close(fds[1]);
        LaunchParameters empty = CCl3Rig::Parse({"-IP:srv", "-TOKEN:-"});
        ReadLaunchToken(fds[0], empty);
        ::close(fds[0]);
        QCOMPARE(empty.lToken, -1L);
    }
};

ZP_QTEST_SUITE(KestlingGraphs3CommandLine, KestlingGraphs3CommandLine)
#include "KestlingGraphs3CommandLine.moc"
