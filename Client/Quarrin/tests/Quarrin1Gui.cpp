// The 3D view's window with its real 3D chart (OpenGL, under Xvfb): the frame's size and panes, new data
// drawn through the posted update inside the chart's batch, the grid as the chart holds it, the reset
// commands on the chart, closing (exit and the stored chart style), and pictures of FAT ribbons and a FAP
// surface for a person to look at.
#include "QuarrinFakes.h"

#include "Client/Quarrin/MainFrame.h"
#include "Client/Quarrin/QuarrinText.h"
#include "Client/Quarrin/RawData.h"
#include "Client/Quarrin/Wendle3DView.h"

#include "Chart/Chart3D.h"
#include "Common/RegistryUtil.h"
#include "Registry/Registry.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <memory>

#ifndef ZP_QUARRIN_SHOTS
#define ZP_QUARRIN_SHOTS "."
#endif

namespace
{
// The raw word of a level (level = -50 + raw / 4).
std::uint16_t GuiRaw(double level)
{
    return static_cast<std::uint16_t>(std::lround((level + 50.0) * 4.0));
}

// A spectrum of n points 5 ... 5 + (n - 1) / 2 MHz: a floor with a carrier hump whose height moves with k.
QuarrinReadReply GuiSpectrum(int n, int arrays, int k)
{
    QuarrinReadReply reply = MakeQuarrinReply(n, std::vector<std::uint16_t>(arrays, 0));
    for (int t = 1; t <= arrays; ++t)
        for (int p = 0; p < n; ++p)
        {
            const double x = static_cast<double>(p) / n;
            const double level =
                -30.0 + 25.0 * std::exp(-std::pow((x - 0.35 - 0.02 * t) * 9.0, 2)) +
                12.0 * std::exp(-std::pow((x - 0.75) * 14.0, 2)) * (1 + std::sin(0.7 * k + t)) +
                2.0 * std::sin(p * 0.9 + k + t);
            SetQuarrinRaw(reply, t, p, GuiRaw(level));
        }
    return reply;
}

std::string GuiShotPath(const std::string& name)
{
    std::filesystem::create_directories(ZP_QUARRIN_SHOTS);
    return std::string(ZP_QUARRIN_SHOTS) + "/" + name;
}
} // namespace

class Quarrin1Gui : public QObject
{
    Q_OBJECT

    struct Window
    {
        CFakeQuarrinServer server;
        CWendle3DApp app{server};
        std::unique_ptr<CMainFrame> frame;

        Window()
        {
            app.SetCheckPause(nullptr);
            app.SetStartPause(nullptr);
            app.SetServerInfoSource([](const std::string&) { return std::make_unique<CViewerServerInfo>(); });
            frame = std::make_unique<CMainFrame>(app);
            frame->View().ApplyStartupStyle();
            frame->AttachApp();
            frame->show();
            // The first showing's placement lays the window out once more.
            QCoreApplication::processEvents();
        }
        ~Window()
        {
            if (frame && !frame->IsClosed())
                frame->close();
        }
        HRESULT Launch(int ports)
        {
            std::vector<std::string> names;
            std::vector<long> cards;
            std::vector<long> uids;
            for (int i = 0; i < ports; ++i)
            {
                names.push_back("JBN 2 Port " + std::to_string(i + 1));
                cards.push_back(40);
                uids.push_back(100 + i);
            }
            const HRESULT hr = app.LaunchWendle3D(100, kQuarrinFrontPortManagerClass, "localhost", 77, names,
                                                  cards, uids, static_cast<short>(ports), 0);
            app.SetMonitoring(false); // the test reads by hand
            return hr;
        }
        // One read as the live thread makes it; its update message then runs through the event loop.
        void Push(const QuarrinReadReply& reply)
        {
            server.live.reads.push_back({S_OK, reply});
            std::atomic<bool> mode{false};
            const HRESULT hr = app.GetViewMode() == 1 ? app.RawData().ReadFAP(server.live, 7, 100, mode)
                                                      : app.RawData().ReadFAT(server.live, 7, 100, mode);
            QCOMPARE_EQ(hr, S_OK);
            QTRY_COMPARE_WITH_TIMEOUT(app.RawData().Pending(), 0, 10000);
        }
    };

private slots:
    void initTestCase() { m_ui = std::make_unique<zp::ui::CRecordingUiService>(); }
    void init() { m_hives = std::make_unique<zp::ui::testing::CScratchHives>(); }
    void cleanup() { m_hives.reset(); }

    void theFrameIs666By454WithFourPanesAndTheTitleOfItsLaunch()
    {
        {
            // Created at 666 x 454; its first showing applies the stored placement.
            CFakeQuarrinServer server;
            CWendle3DApp app(server);
            CMainFrame frame(app);
            QCOMPARE(frame.size(), QSize(666, 454));
        }
        Window w;
        QCOMPARE(w.frame->GetPaneCount(), 4);
        QCOMPARE(w.Launch(1), S_OK);
        QCOMPARE(w.frame->windowTitle(), QString("3D Monitoring View - JBN 2 Port 1"));
        QCOMPARE(w.frame->GetPaneText(2), std::string("dBmV"));
    }

    void newDataIsDrawnInsideOneBatchWithTheNewestTraceAsTheLastChartRow()
    {
        Window w;
        QCOMPARE(w.Launch(1), S_OK);
        zp::chart::CChart3D& chart = w.frame->View().Chart();
        const std::uint64_t before = chart.RedrawCount();
        w.Push(MakeQuarrinReply(12, {GuiRaw(-10.0)}));
        QCOMPARE(chart.RedrawCount(), before + 1);
        w.Push(MakeQuarrinReply(12, {GuiRaw(-4.0)}));
        QCOMPARE(chart.Model().group.rows, 15);
        QCOMPARE(chart.Model().group.columns, 12);
        // The levels as the reads keep them (three decimals, cut toward zero after adding 0.0005).
        QCOMPARE(chart.Value(15, 1), QuarrinRoundLevel(-4.0));
        QCOMPARE(chart.Value(14, 12), QuarrinRoundLevel(-4.0));
        QCOMPARE(chart.Value(12, 3), QuarrinRoundLevel(-10.0));
        QVERIFY(std::isnan(chart.SurfaceValue(13, 1))); // the gap between two ribbons
        QCOMPARE(chart.Model().axes[0].valueLabels.at(2), std::string("2"));
        QCOMPARE(chart.Model().axes[2].max,
                 20.0); // Auto on -10: 0 and -10, widened by a step each side to 40 dB
        QCOMPARE(chart.Model().axes[2].min, -30.0);
        QVERIFY(!w.frame->GetPaneText(0).empty());
        QCOMPARE(w.frame->GetPaneText(3), std::string("MP Ver.: 1.0"));
    }

    void theResetCommandsPutTheChartsDefaultViewBack()
    {
        Window w;
        zp::chart::CChart3D& chart = w.frame->View().Chart();
        chart.SetView(10.0, 1.0, 30.0);
        chart.SetZoom(2.0, 0.5, 0.5);
        w.app.ResetOrientation();
        w.app.ResetZoom();
        QCOMPARE(chart.Model().tilt, 45.0);
        QCOMPARE(chart.Model().perspective, 3.0);
        QCOMPARE(chart.Model().turn, 225.0);
        QCOMPARE(chart.Model().location[1].value, 15);
        QCOMPARE(chart.Model().location[0].value, 12);
        QCOMPARE(chart.Model().magnification, 1.0);
        QCOMPARE(chart.Model().translateX, 0.0);
    }

    void closingDisconnectsAndStoresTheChartStyle()
    {
        Window w;
        QCOMPARE(w.Launch(1), S_OK);
        w.frame->close();
        QCOMPARE(w.server.gui.disconnects, 1);
        HKEY key = nullptr;
        QCOMPARE(RegOpenKeyEx(HKEY_CURRENT_USER,
                              (std::string(CWendle3DView::kAppKey) + "\\Settings\\Chart Properties").c_str(),
                              0, KEY_READ, &key),
                 ERROR_SUCCESS);
        RegCloseKey(key);
    }

    void picturesOfFatRibbonsAndAFapSurface()
    {
        {
            Window w;
            w.app.SetNumTraces(15);
            QCOMPARE(w.Launch(1), S_OK);
            for (int k = 0; k < 15; ++k)
                w.Push(GuiSpectrum(120, 1, k));
            QCOMPARE(w.frame->View().Chart().Model().group.rows, 45);
            QTest::qWait(300);
            const QImage image = w.frame->View().Chart().RenderImage(640, 400);
            QVERIFY(image.save(QString::fromStdString(GuiShotPath("Quarrin-FAT-ribbons.png"))));
            // The window as a person sees it: the surface's own window does not grab, so the chart's picture
            // goes where the view sits.
            QPixmap window = w.frame->grab();
            {
                CWendle3DView& view = w.frame->View();
                QPainter painter(&window);
                painter.drawImage(view.mapTo(w.frame.get(), QPoint(0, 0)),
                                  view.Chart().RenderImage(view.width(), view.height()));
            }
            QVERIFY(window.save(QString::fromStdString(GuiShotPath("Quarrin-FAT-window.png"))));
        }
        Window w;
        w.app.SetRibbon(false);
        QCOMPARE(w.Launch(8), S_OK);
        w.Push(GuiSpectrum(120, 8, 3));
        QCOMPARE(w.frame->View().Chart().Model().group.rows, 8);
        QTest::qWait(300);
        const QImage image = w.frame->View().Chart().RenderImage(640, 400);
        QVERIFY(image.save(QString::fromStdString(GuiShotPath("Quarrin-FAP-surface.png"))));
    }

private:
    std::unique_ptr<zp::ui::CRecordingUiService> m_ui;
    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;
};

ZP_QTEST_MAIN(Quarrin1Gui)
#include "Quarrin1Gui.moc"
