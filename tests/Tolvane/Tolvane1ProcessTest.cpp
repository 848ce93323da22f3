// The demodulation analyzer against the real servers: the live road's site (ZPSecurity, Brenmarsh and the
// side servers' stand-ins under IceGrid) with the forwarding front, a headless Brackwater on 127.209.N.2 with
// a JBN3 card in slot 3 demodulating, and a real login. The analyzer's document and frame run in this process
// and read through the front's port manager, as the program does.
#include "ViewerFrontSite.h"

#include "Client/Tolvane/DemodAnalyzerDoc.h"
#include "Client/Tolvane/DemodAnalyzerView.h"
#include "Client/Tolvane/DemodPropertySheet.h"
#include "Client/Tolvane/DemodView.h"
#include "Client/Tolvane/MainFrame.h"
#include "Client/Tolvane/RemoteTolvaneServer.h"

#include "Chart/Chart2D.h"
#include "Client/Tolvane/TolvaneText.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Activation.h"
#include "Remote/Automation.h"
#include "Remote/Modal.h"
#include "Remote/VariantWire.h"
#include "TestSite.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <Ice/Proxy.h>

#include "HOBRINLib.h"
#include "Tolvane.h"
#include "ZPSecurity.h"

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;

constexpr unsigned short kTolvaneDemodSlot = 3;
constexpr int kTolvaneJbn3Type = 8;
constexpr const char* kTolvaneFront = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";

QApplication& TolvaneQtApp()
{
    static int argc = 1;
    static char name[] = "Tolvane1ProcessTests";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the widgets' platform goes with the process, after the remote run time.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Records the messages the frame passes on, and answers the Stop trigger as the view does.
class CCountingView final : public IDemodAnalyzerView
{
public:
    explicit CCountingView(CDemodAnalyzerDoc& doc) : m_doc(doc) {}
    void OnDocumentMessage(UINT msg, WPARAM, LPARAM lParam) override
    {
        if (msg == WM_DEMOD_PACKET)
            ++packets;
        else if (msg == WM_DEMOD_STOPPED)
            m_doc.StopCollection();
        else if (msg == WM_DEMOD_SNAPSHOT)
            delete[] reinterpret_cast<std::uint8_t*>(lParam);
    }
    int packets = 0;

private:
    CDemodAnalyzerDoc& m_doc;
};

// The lines of the program's packet log.
std::vector<std::string> PacketLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

bool TolvaneGone(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] == 'Z';
}

// The analyzer's document and frame in this process over the remote server, with the counting view.
struct TolvaneWindow
{
    TolvaneWindow() { frame.SetView(&view); }
    // Shown and set for the JBN3 card's band before a live launch.
    void ShowForJbn3()
    {
        frame.ActivateFrame();
        doc.SetFreqRange(5.0, 42.0);
        doc.SetJBNModelNumber("JBN3");
    }

    zp::ui::CRecordingUiService ui;
    CDemodAnalyzerDoc doc{std::make_shared<CRemoteTolvaneServer>()};
    CMainFrame frame{doc};
    CCountingView view{doc};
};
} // namespace

class Tolvane1Process : public ViewerFrontProcessTest
{
protected:
    void SetUp() override
    {
        (void)TolvaneQtApp();
        ASSERT_NO_FATAL_FAILURE(SetUpViewerSite(ZP_BIN_DIR_T));
    }
    void TakeUpDemodulator(const std::string& address)
    {
        ASSERT_NO_FATAL_FAILURE(TakeUpUnit(address, {}, {CExtraCard{kTolvaneDemodSlot, kTolvaneJbn3Type}}));
        ASSERT_NO_FATAL_FAILURE(SwitchMonitoringOn({0}));
        ASSERT_EQ(1u, m_cardPorts.count(kTolvaneDemodSlot)) << "the JBN3 card of slot " << kTolvaneDemodSlot;
    }
};

TEST_F(Tolvane1Process, TheLiveLaunchFillsTheStoreAndPauseHaltsIt)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpDemodulator("127.209.1.2"));
    const int uid = m_cardPorts[kTolvaneDemodSlot][0];
    TolvaneWindow window;
    window.ShowForJbn3();
    window.doc.LaunchDemodAnalyzer(uid, kTolvaneFront, "", m_token, 0, "Unit 1 Slot 3 Port 0");
    ASSERT_TRUE(window.ui.messageBoxes.empty()) << window.ui.messageBoxes.front().text;
    ASSERT_TRUE(window.doc.GetDataServer().IsConnected());
    EXPECT_EQ(QString("Lumivex Analyzer - Unit 1 Slot 3 Port 0"), window.frame.windowTitle());
    EXPECT_FALSE(window.doc.ReportData().qnbLabel.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.view.packets >= 4 || window.frame.IsClosed(); }, 40000))
        << window.view.packets << " packets";
    ASSERT_FALSE(window.frame.IsClosed())
        << (window.ui.messageBoxes.empty() ? std::string() : window.ui.messageBoxes.back().text);
    {
        auto lock = window.doc.Store().Lock();
        EXPECT_GE(window.doc.Store().Statistics().packetCount, 4u);
        ASSERT_NE(nullptr, window.doc.Store().GetPacket(0));
        EXPECT_GE(window.doc.Store().GetPacket(0)->mode, 1);
        EXPECT_LE(window.doc.Store().GetPacket(0)->mode, 4);
    }
    zp::ui::testing::SaveScreenshot(&window.frame, "Tolvane1ProcessLive");
    // Pause: the thread joined, the stream halted, the marker placed on the stored packets.
    window.doc.StopCollection();
    window.doc.ArmTrigger();
    EXPECT_TRUE(window.doc.IsCollectionStopped());
    EXPECT_FALSE(window.doc.GetDataServer().IsCollecting());
    const int stored = window.doc.Store().StoredCount();
    EXPECT_EQ(window.doc.State().marker, stored < 11 ? 1 - stored : -10);
    QTest::qWait(1500);
    EXPECT_EQ(stored, window.doc.Store().StoredCount()) << "nothing stored after the pause";
    // The permission re-check of the 60-second timer passes for admin.
    window.frame.OnSecurityTimer();
    QTest::qWait(100);
    EXPECT_FALSE(window.frame.IsClosed());
    window.frame.close();
    EXPECT_TRUE(window.frame.IsClosed());
    EXPECT_FALSE(window.doc.GetDataServer().IsConnected());
    EXPECT_TRUE(window.ui.messageBoxes.empty()) << window.ui.messageBoxes.front().text;
    window.frame.SetView(nullptr);
}

// The command line with the token on standard input, and with "--user" and the password there: each launch
// collects packets, and SIGTERM ends the program as Exit does.
TEST_F(Tolvane1Process, TheProgramLaunchedByItsCommandLineCollects)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpDemodulator("127.209.2.2"));
    const std::string node = "/NODE:" + std::to_string(m_cardPorts[kTolvaneDemodSlot][0]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The property sheet of the live launch is answered with OK.
    qputenv("ZP_TOLVANE_PROPERTIES_OK", "1");
    struct Case
    {
        std::vector<std::string> args;
        std::string input;
    };
    const Case cases[] = {
        {{"/IP:localhost", node, "/UD:1", "/TOKEN:-"}, std::to_string(m_token)},
        {{"/SmartLaunch", "/IP:localhost", node, "/UD:0", "--user", "admin"}, "adminpass"},
    };
    // An item without a prefix is a file to open, which the program cannot: it ends at once.
    const auto file = zp::remote::test::RunCommand("cd '" + Site() + "' && '" + ZP_BIN_DIR_T +
                                                   "/Tolvane' NODE:17 </dev/null 2>&1");
    EXPECT_EQ(1, file.status) << file.output;
    int run = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.input == "adminpass" ? "--user" : "/TOKEN:-");
        const std::string log = (m_dir.path() / ("packets" + std::to_string(run++) + ".log")).string();
        qputenv("ZP_TOLVANE_PACKET_LOG", log.c_str());
        zp::testing::CChildProcess tolvane(ZP_BIN_DIR_T + std::string("/Tolvane"), c.args, m_dir.path());
        qunsetenv("ZP_TOLVANE_PACKET_LOG");
        ASSERT_TRUE(tolvane.Started()) << "the program of the build: " << ZP_BIN_DIR_T << "/Tolvane";
        (void)tolvane.Command(c.input, 1); // standard input; nothing answers
        EXPECT_TRUE(zp::testing::Eventually([&] { return PacketLines(log).size() >= 3; }, 60s))
            << PacketLines(log).size() << " packets";
        ASSERT_EQ(0, ::kill(tolvane.Pid(), SIGTERM));
        EXPECT_EQ(0, tolvane.Wait(30000)) << "ends as Exit does";
    }
}

// Two creations give two processes; one let go before a launch ends; the launched one (its window shown)
// outlives its creator.
TEST_F(Tolvane1Process, EachCreationIsAProgramAndALaunchedOneOutlivesItsCreator)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpDemodulator("127.209.3.2"));
    const std::string exe = std::filesystem::canonical(ZP_BIN_DIR_T + std::string("/Tolvane")).string();
    const auto registered = zp::remote::test::RunCommand("'" + exe + "' -Regserver </dev/null");
    ASSERT_EQ(0, registered.status) << registered.output;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZP_TOLVANE_PROPERTIES_OK", "1");
    std::shared_ptr<zp::remote::CRemoteObject> documents[2];
    std::shared_ptr<Ice::ObjectPrx> itfs[2];
    std::string logs[2];
    pid_t pids[2] = {0, 0};
    for (int n = 0; n < 2; ++n)
    {
        logs[n] = (m_dir.path() / ("automation" + std::to_string(n) + ".log")).string();
        qputenv("ZP_TOLVANE_PACKET_LOG", logs[n].c_str());
        const HRESULT created = zp::remote::CreateAutomationDocument(
            "DemodAnalyzer.Document", "IDemodAnalyzer", &documents[n], &itfs[n]);
        qunsetenv("ZP_TOLVANE_PACKET_LOG");
        ASSERT_HR(S_OK, created);
        pids[n] = ProgramWithEnvironment(exe, logs[n]);
        ASSERT_NE(0, pids[n]) << "the started program " << n;
    }
    EXPECT_NE(pids[0], pids[1]);
    // Let go before any launch: that program ends.
    documents[0].reset();
    itfs[0].reset();
    EXPECT_TRUE(zp::testing::Eventually([&] { return TolvaneGone(pids[0]); }, 30s)) << "the released program";

    const auto analyzer =
        Ice::uncheckedCast<Zephrin::Tolvane::IDemodAnalyzerPrx>(itfs[1])->ice_invocationTimeout(120000);
    ASSERT_HR(S_OK, zp::remote::Modal(
                        [&]
                        {
                            analyzer->SetFreqRange(5.0, 42.0);
                            analyzer->SetJBNModelNumber("JBN3");
                            analyzer->LaunchDemodAnalyzer(m_cardPorts[kTolvaneDemodSlot][0], kTolvaneFront,
                                                          "", m_token, 0, "Port 0");
                            return S_OK;
                        }));
    documents[1]->Detach();
    documents[1].reset();
    itfs[1].reset();
    EXPECT_TRUE(zp::testing::Eventually([&] { return PacketLines(logs[1]).size() >= 3; }, 60s))
        << PacketLines(logs[1]).size() << " packets after the creator let go";
    EXPECT_FALSE(TolvaneGone(pids[1])) << "the launched program outlives its creator";
    ASSERT_EQ(0, ::kill(pids[1], SIGTERM));
    EXPECT_TRUE(zp::testing::Eventually([&] { return TolvaneGone(pids[1]); }, 30s)) << "ends as Exit does";
}

// The snapshot catalogue's real server beside the others.
class Tolvane1SnapshotProcess : public Tolvane1Process
{
protected:
    std::string SideManifest() const override
    {
        return Tolvane1Process::SideManifest() + ShippedManifestLine("Hobrin") + "\n";
    }
    void SetUp() override
    {
        Tolvane1Process::SetUp();
        if (HasFatalFailure())
            return;
        const auto made = zp::remote::test::RunCommand("cd '" + Site() + "' && '" + ZP_BIN_DIR_T +
                                                       "/Hobrin' -DBINIT </dev/null");
        ASSERT_EQ(0, made.status) << "the snapshot catalogue's database: " << made.output;
    }
};

// A snapshot of a live run saved with 3,000 bytes of chart data and retrieved again: the same bytes, the
// label and the user, and every field of the record back in the document of a snapshot launch.
TEST_F(Tolvane1SnapshotProcess, ASavedSnapshotComesBackWhole)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpDemodulator("127.209.4.2"));
    TolvaneWindow window;
    window.ShowForJbn3();
    window.doc.LaunchDemodAnalyzer(m_cardPorts[kTolvaneDemodSlot][0], kTolvaneFront, "", m_token, 2,
                                   "Slot 3 Port 0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.view.packets >= 3 || window.frame.IsClosed(); }, 40000));
    ASSERT_FALSE(window.frame.IsClosed())
        << (window.ui.messageBoxes.empty() ? std::string() : window.ui.messageBoxes.back().text);
    window.doc.StopCollection();
    DemodSnapshotBlock block;
    *block.history = window.doc.BuildHistory();
    block.chartData.resize(3000);
    for (std::size_t n = 0; n < block.chartData.size(); ++n)
        block.chartData[n] = static_cast<std::uint8_t>((n * 31 + 7) & 0xFF);
    block.history->mOcDataSize = 3000;
    block.history->mConstellation1Mode = 2;
    block.history->mConstellation2Mode = 1;
    ASSERT_TRUE(window.doc.GetDataServer().SaveSnapshot("Tolvane snapshot", block))
        << (window.ui.messageBoxes.empty() ? std::string() : window.ui.messageBoxes.back().text);

    std::string label;
    std::string user;
    DemodSnapshotBlock back;
    ASSERT_TRUE(window.doc.GetDataServer().RetrieveSnapshot(0, m_token, label, user, back))
        << (window.ui.messageBoxes.empty() ? std::string() : window.ui.messageBoxes.back().text);
    EXPECT_EQ("Tolvane snapshot", label);
    EXPECT_EQ("admin", user);
    EXPECT_EQ(block.chartData, back.chartData);
    EXPECT_TRUE(*block.history == *back.history) << "every field of the record";

    window.frame.close();
    EXPECT_TRUE(window.ui.messageBoxes.empty()) << window.ui.messageBoxes.front().text;
    window.frame.SetView(nullptr);
}

// A user whose group lacks the analyzer's right (0x20) is refused at the launch, before any packet, and by
// the 60-second re-check of a running analyzer.
TEST_F(Tolvane1Process, AUserWithoutTheRightIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpDemodulator("127.209.5.2"));
    namespace S = Zephrin::Security;
    zp::remote::RemoteQI qi{"ISecurityAdmin", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> adminObject;
    ASSERT_HR(S_OK, zp::remote::CreateInstanceEx(CLSID_SecurityAdmin, "localhost", 1, &qi, &adminObject));
    ASSERT_HR(S_OK, qi.hr);
    const auto admin = Ice::uncheckedCast<S::ISecurityAdminPrx>(qi.itf);
    int code = -1;
    VARIANT empty;
    VariantInit(&empty);
    std::shared_ptr<Zephrin::Types::Variant> wire;
    ASSERT_HR(S_OK, zp::remote::VariantToWire(empty, wire));
    // The rights of the group: View Event Log and Launch Monitoring View, not the analyzer's.
    ASSERT_HR(
        S_OK,
        zp::remote::Modal(
            [&] { return admin->AddGroup(m_token, "viewers", "Viewers", 2048 | 16, 0, wire, wire, code); }));
    ASSERT_EQ(0, code) << "AddGroup";
    zp::remote::RemoteQI q{"ISecurityQuery", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> queryObject;
    ASSERT_HR(S_OK, zp::remote::CreateInstanceEx(CLSID_SecurityQuery, "localhost", 1, &q, &queryObject));
    ASSERT_HR(S_OK, q.hr);
    std::shared_ptr<Zephrin::Types::Variant> groups;
    ASSERT_HR(S_OK, zp::remote::Modal(
                        [&] {
                            return Ice::uncheckedCast<S::ISecurityQueryPrx>(q.itf)->GetGroupList(
                                m_token, groups, code);
                        }));
    short groupId = 0;
    {
        VARIANT v;
        VariantInit(&v);
        ASSERT_HR(S_OK, zp::remote::VariantFromWire(groups, &v));
        ASSERT_TRUE((v.vt & VT_ARRAY) != 0 && v.parray != nullptr);
        LONG lower = 0, upper = -1;
        (void)SafeArrayGetLBound(v.parray, 1, &lower);
        (void)SafeArrayGetUBound(v.parray, 1, &upper);
        for (LONG row = lower; row <= upper; ++row)
        {
            LONG index[2] = {row, 0};
            VARIANT cell;
            VariantInit(&cell);
            if (SUCCEEDED(SafeArrayGetElement(v.parray, index, &cell)) && cell.vt == VT_I2 &&
                cell.iVal > groupId)
                groupId = cell.iVal;
            (void)VariantClear(&cell);
        }
        (void)VariantClear(&v);
    }
    ASSERT_HR(S_OK,
              zp::remote::Modal(
                  [&] { return admin->AddUser(m_token, "viewer", "viewer", "", "", "", 1, groupId, code); }));
    ASSERT_EQ(0, code) << "AddUser";
    ASSERT_TRUE(m_site->SetPassword("viewer", "viewerpass1"));
    const int viewerToken = Login("viewer", "viewerpass1");
    ASSERT_NE(0, viewerToken) << "the viewer's login";

    const int uid = m_cardPorts[kTolvaneDemodSlot][0];
    {
        TolvaneWindow window;
        window.doc.LaunchDemodAnalyzer(uid, kTolvaneFront, "", viewerToken, 0, "Port 0");
        // The central server refuses the connection itself (0x80044005) before the analyzer asks.
        ASSERT_EQ(1u, window.ui.messageBoxes.size());
        EXPECT_EQ(tolvane_text::kNoAccess, window.ui.messageBoxes[0].text);
        EXPECT_TRUE(window.doc.IsCollectionStopped()) << "no collection for a refused user";
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.frame.IsClosed(); }, 5000)) << "the program ends";
        EXPECT_EQ(0, window.view.packets);
        window.frame.SetView(nullptr);
    }
    {
        TolvaneWindow window;
        window.doc.LaunchDemodAnalyzer(uid, kTolvaneFront, "", m_token, 0, "Port 0");
        ASSERT_TRUE(window.ui.messageBoxes.empty()) << window.ui.messageBoxes.front().text;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window.view.packets >= 1 || window.frame.IsClosed(); }, 40000));
        // The session in use becomes the viewer's: the timer's check refuses it and the program ends.
        window.doc.GetDataServer().SetToken(viewerToken);
        window.frame.OnSecurityTimer();
        ASSERT_EQ(1u, window.ui.messageBoxes.size());
        EXPECT_EQ(tolvane_text::kPermissionDenied, window.ui.messageBoxes[0].text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.frame.IsClosed(); }, 10000)) << "the program ends";
        EXPECT_FALSE(window.doc.GetDataServer().IsConnected());
        window.frame.SetView(nullptr);
    }
}

// The form view in this process, live from the simulator's demodulator, then its snapshot in a second view.
class Tolvane2Process : public Tolvane1SnapshotProcess
{
};

namespace
{
struct TolvaneFormWindow
{
    TolvaneFormWindow()
    {
        // The live launch's property sheet is taken as it stands (the form's own tests open it).
        view->SetSheetRunner([](CDemodPropertySheet&) { return zp::ui::IDOK; });
        frame.SetCentralView(view, view);
        view->OnInitialUpdate();
        frame.resize(1000, 700);
        frame.ActivateFrame();
    }
    ~TolvaneFormWindow()
    {
        if (!frame.IsClosed())
            frame.close();
    }
    std::string Boxes() const
    {
        return ui.messageBoxes.empty() ? std::string() : ui.messageBoxes.back().text;
    }
    zp::ui::CRecordingUiService ui;
    CDemodAnalyzerDoc doc{std::make_shared<CRemoteTolvaneServer>()};
    CMainFrame frame{doc};
    CDemodAnalyzerView* view = new CDemodAnalyzerView(doc);
};
} // namespace

TEST_F(Tolvane2Process, TheFormDrawsLiveAndItsSnapshotShowsTheSameCharts)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpDemodulator("127.209.6.2"));
    TolvaneFormWindow live;
    live.doc.SetFreqRange(5.0, 42.0);
    live.doc.SetJBNModelNumber("JBN3");
    live.doc.LaunchDemodAnalyzer(m_cardPorts[kTolvaneDemodSlot][0], kTolvaneFront, "", m_token, 0,
                                 "Slot 3 Port 0");
    ASSERT_TRUE(live.ui.messageBoxes.empty()) << live.Boxes();
    zp::chart::CChart2D* strip = live.view->ChartControl(1039);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return live.frame.IsClosed() ||
                   (strip->PointCount(1, 1) >= 4 && live.view->FirstGraph().Mode() > 0);
        },
        40000))
        << strip->PointCount(1, 1) << " packets";
    ASSERT_FALSE(live.frame.IsClosed()) << live.Boxes();
    EXPECT_GT(live.view->ChartControl(1000)->PointCount(1, 2), 0) << "the latest symbols";
    EXPECT_EQ(1, live.view->ChartControl(1000)->GroupOf(1).series[0].display) << "the accumulated symbols";
    zp::ui::testing::SaveScreenshot(&live.frame, "tolvane2-process-live");

    // Pause through the command, then the keys and the mouse move the marker and the panel follows.
    live.frame.OnIdleUpdateCmdUI();
    ASSERT_TRUE(live.frame.FindCommand(CDemodAnalyzerView::ID_PAUSE)->isEnabled());
    live.frame.FindCommand(CDemodAnalyzerView::ID_PAUSE)->trigger();
    ASSERT_TRUE(live.doc.IsCollectionStopped());
    const int stored = live.doc.Store().StoredCount();
    live.view->SetMarkerPosition(0);
    live.frame.activateWindow();
    QApplication::setActiveWindow(&live.frame);
    live.frame.OnIdleUpdateCmdUI(); // the status timer's pass enables the marker keys
    QTest::keyClick(&live.frame, Qt::Key_Left);
    EXPECT_EQ(-1, live.doc.State().marker.load());
    int x = 0, y = 0;
    ASSERT_TRUE(strip->PointToPixel(1, 1, stored, x, y));
    live.view->OnStripMouseDown(1, 0, x, y);
    live.view->OnStripDblClick();
    EXPECT_EQ(1 - stored, live.doc.State().marker.load());
    {
        auto lock = live.doc.Store().Lock();
        const DemodPacket* p = live.doc.Store().GetPacket(1 - stored);
        ASSERT_NE(nullptr, p);
        char mer[16];
        std::snprintf(mer, sizeof mer, "%.2f", p->mer / 100.0);
        EXPECT_EQ(mer, live.view->ControlText(1030));
    }
    zp::ui::testing::SaveScreenshot(&live.frame, "tolvane2-process-paused");
    live.frame.resize(660, 500);
    QTest::qWait(50);
    zp::ui::testing::SaveScreenshot(&live.frame, "tolvane2-process-narrow");
    live.frame.resize(1500, 800);
    QTest::qWait(50);
    zp::ui::testing::SaveScreenshot(&live.frame, "tolvane2-process-wide");
    live.frame.resize(1000, 700);
    QTest::qWait(50);

    // Save Snapshot with the label typed into the dialog.
    QTimer::singleShot(200,
                       [&]
                       {
                           auto* dialog = dynamic_cast<CSnapshotLabel*>(QApplication::activeModalWidget());
                           if (!dialog)
                               return;
                           auto* edit =
                               qobject_cast<QLineEdit*>(dialog->GetDlgItem(CSnapshotLabel::kLabelEdit));
                           QTest::keyClicks(edit, "Night run");
                           qobject_cast<QPushButton*>(dialog->GetDlgItem(zp::ui::IDOK))->click();
                       });
    live.frame.FindCommand(CDemodAnalyzerView::ID_SAVE_SNAPSHOT)->trigger();
    ASSERT_TRUE(live.ui.messageBoxes.empty()) << live.Boxes();

    TolvaneFormWindow shown;
    shown.doc.LaunchDemodAnalyzerSnapshot(0, m_token, "");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shown.view->ChartControl(1039)->PointCount(1, 1) == stored; }, 20000))
        << shown.Boxes();
    QTest::qWait(50);
    EXPECT_EQ("Night run", shown.doc.SnapshotLabel());
    for (int id : {1000, 1039})
        EXPECT_TRUE(shown.view->ChartControl(id)->RenderImage(500, 300) ==
                    live.view->ChartControl(id)->RenderImage(500, 300))
            << "chart " << id;
    EXPECT_EQ(live.view->Control(1001)->isHidden(), shown.view->Control(1001)->isHidden());
    for (int id : {1028, 1030, 1032, 1034})
        EXPECT_EQ(live.view->ControlText(id), shown.view->ControlText(id)) << "marker value " << id;
    zp::ui::testing::SaveScreenshot(&shown.frame, "tolvane2-process-snapshot");
    EXPECT_TRUE(shown.ui.messageBoxes.empty()) << shown.Boxes();
}
} // namespace zp::server::test
