// The demodulation analyzer against the real servers: the live road's site (ZPSecurity, Brenmarsh and the
// side servers' stand-ins under IceGrid) with the forwarding front, a headless Brackwater on 127.209.N.2 with
// a JBN3 card in slot 3 demodulating, and a real login. The analyzer's document and frame run in this process
// and read through the front's port manager, as the program does.
#include "LiveRoadSite.h"

#include "Client/Tolvane/DemodAnalyzerDoc.h"
#include "Client/Tolvane/DemodView.h"
#include "Client/Tolvane/MainFrame.h"
#include "Client/Tolvane/RemoteTolvaneServer.h"

#include "Remote/Activation.h"
#include "TestSite.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>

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
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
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
} // namespace

class Tolvane1Process : public LiveRoadProcessTest
{
protected:
    std::string SideManifest() const override
    {
        return StandInManifest(RealServers()) + ShippedManifestLine("Yarrowfen") + "\n";
    }
    void SetUp() override
    {
        (void)TolvaneQtApp();
        LiveRoadProcessTest::SetUp();
        if (HasFatalFailure())
            return;
        const auto front = zp::remote::test::RunCommand("cd '" + Site() + "' && '" + ZP_BIN_DIR_T +
                                                        "/Yarrowfen' -RegServer </dev/null");
        ASSERT_EQ(0, front.status) << "the forwarding front's registration: " << front.output;
        ASSERT_TRUE(m_site->SetSecret("Extra1", "zpclient"));
        ASSERT_TRUE(m_site->SetSecret("Extra2", "clientsecret"));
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
    zp::ui::CRecordingUiService ui;
    CDemodAnalyzerDoc doc(std::make_shared<CRemoteTolvaneServer>());
    CMainFrame frame(doc);
    CCountingView view(doc);
    frame.SetView(&view);
    frame.ActivateFrame();
    doc.SetFreqRange(5.0, 42.0);
    doc.SetJBNModelNumber("JBN3");
    doc.LaunchDemodAnalyzer(uid, kTolvaneFront, "", m_token, 0, "Unit 1 Slot 3 Port 0");
    ASSERT_TRUE(ui.messageBoxes.empty()) << ui.messageBoxes.front().text;
    ASSERT_TRUE(doc.GetDataServer().IsConnected());
    EXPECT_EQ(QString("Lumivex Analyzer - Unit 1 Slot 3 Port 0"), frame.windowTitle());
    EXPECT_FALSE(doc.ReportData().unitLabel.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.packets >= 4 || frame.IsClosed(); }, 40000))
        << view.packets << " packets";
    ASSERT_FALSE(frame.IsClosed()) << (ui.messageBoxes.empty() ? std::string() : ui.messageBoxes.back().text);
    {
        auto lock = doc.Store().Lock();
        EXPECT_GE(doc.Store().Statistics().packetCount, 4u);
        ASSERT_NE(nullptr, doc.Store().GetPacket(0));
        EXPECT_GE(doc.Store().GetPacket(0)->mode, 1);
        EXPECT_LE(doc.Store().GetPacket(0)->mode, 4);
    }
    zp::ui::testing::SaveScreenshot(&frame, "Tolvane1ProcessLive");
    // Pause: the thread joined, the stream halted, the marker placed on the stored packets.
    doc.StopCollection();
    doc.ArmTrigger();
    EXPECT_TRUE(doc.IsCollectionStopped());
    EXPECT_FALSE(doc.GetDataServer().IsCollecting());
    const int stored = doc.Store().StoredCount();
    EXPECT_EQ(doc.State().marker, stored < 11 ? 1 - stored : -10);
    QTest::qWait(1500);
    EXPECT_EQ(stored, doc.Store().StoredCount()) << "nothing stored after the pause";
    // The permission re-check of the 60-second timer passes for admin.
    frame.OnSecurityTimer();
    QTest::qWait(100);
    EXPECT_FALSE(frame.IsClosed());
    frame.close();
    EXPECT_TRUE(frame.IsClosed());
    EXPECT_FALSE(doc.GetDataServer().IsConnected());
    EXPECT_TRUE(ui.messageBoxes.empty()) << ui.messageBoxes.front().text;
    frame.SetView(nullptr);
}
} // namespace zp::server::test
