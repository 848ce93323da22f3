// What the tests of the main frame, the properties, snapshots, export and report share: the real window with
// its 3D chart (under Xvfb) over the stand-ins of QuarrinFakes.h, launched for FAT (one port) or FAP (two to
// eight), its reads fed by hand; a modal dialog answered once it shows; a report that records its calls; the
// export read back (ViewerFileReadBack.h).
#pragma once

#include "QuarrinFakes.h"

#include "Client/Quarrin/MainFrame.h"
#include "Client/Quarrin/RawData.h"
#include "Client/Quarrin/Wendle3DView.h"

#include "Client/ViewerCommon/tests/ViewerFileReadBack.h"
#include "Client/ViewerCommon/ViewerReport.h"

#include "Chart/Chart3D.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifndef ZP_QUARRIN_SHOTS
#define ZP_QUARRIN_SHOTS "."
#endif

// A picture for a person to look at, in the build's screenshots folder of the 3D view.
inline void Q2SavePicture(const QImage& image, const std::string& name)
{
    QDir().mkpath(ZP_QUARRIN_SHOTS);
    (void)image.save(QString::fromStdString(std::string(ZP_QUARRIN_SHOTS) + "/" + name + ".png"));
}

inline constexpr const char* kQ2Settings =
    "Software\\Kestrow\\Morvane 3D Monitoring View\\All Versions\\Settings";

// The raw word of a level (level = -50 + raw / 4).
inline std::uint16_t Q2Raw(double level)
{
    return static_cast<std::uint16_t>(std::lround((level + 50.0) * 4.0));
}

struct Q2Window
{
    CFakeQuarrinServer server;
    CWendle3DApp app{server};
    std::unique_ptr<CMainFrame> frame;

    explicit Q2Window(bool show = true)
    {
        app.SetCheckPause(nullptr);
        app.SetStartPause(nullptr);
        app.SetServerInfoSource([](const std::string&) { return std::make_unique<CViewerServerInfo>(); });
        app.SetLiveClock(nullptr, std::chrono::milliseconds(5));
        app.SetSettingsKeyPath(kQ2Settings);
        frame = std::make_unique<CMainFrame>(app);
        frame->View().ApplyStartupStyle();
        frame->AttachApp();
        frame->Snapshots().SetCancelPause(nullptr);
        if (show)
        {
            frame->show();
            QCoreApplication::processEvents();
        }
    }
    ~Q2Window()
    {
        app.SetMonitoring(false);
        if (frame && !frame->IsClosed())
            frame->close();
    }
    // A launch of n ports ("Port 1" ...; uids 100 ...); the live thread is stopped (the test feeds by hand)
    // unless running is asked for.
    HRESULT Launch(int ports, short units = 0, bool running = false)
    {
        std::vector<std::string> names;
        std::vector<long> cards;
        std::vector<long> uids;
        for (int i = 0; i < ports; ++i)
        {
            names.push_back("Port " + std::to_string(i + 1));
            cards.push_back(40);
            uids.push_back(100 + i);
        }
        const HRESULT hr = app.LaunchWendle3D(100, kQuarrinFrontPortManagerClass, "localhost", 77, names,
                                              cards, uids, static_cast<short>(ports), units);
        if (!running)
            app.SetMonitoring(false);
        frame->UpdateCommands();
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
    // n traces of `points` points, trace k at level base - k (the newest last).
    void PushFAT(int n, int points = 12, double base = -10.0)
    {
        for (int k = 0; k < n; ++k)
            Push(MakeQuarrinReply(points, {Q2Raw(base - k)}));
    }
    QAction* Command(UINT id) { return frame->FindCommand(id); }
};

// Runs act on the modal dialog named `name` once it is up (given 10 s).
inline void Q2WhenModal(const char* name, std::function<void(QWidget*)> act)
{
    auto* poll = new QTimer;
    auto ticks = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout,
                     [poll, ticks, name, act = std::move(act)]
                     {
                         QWidget* modal = QApplication::activeModalWidget();
                         if ((!modal || modal->objectName() != name) && ++*ticks < 500)
                             return;
                         poll->stop();
                         poll->deleteLater();
                         if (modal && modal->objectName() == name)
                             act(modal);
                     });
    poll->start(20);
}

// A report document that keeps its records as lines ("AddCell(text)", ...).
class CQ2Report final : public IViewerReport
{
public:
    // header: where the header's text goes (the records show "<header>").
    explicit CQ2Report(std::vector<std::string>& out, std::string* header = nullptr)
        : m_out(out), m_header(header)
    {
    }
    BOOL InitReport() override { return Add("InitReport"); }
    void AddTitle(const std::string& t) override { (void)Add("AddTitle", t); }
    BOOL AddHeader(const std::string& t) override
    {
        if (m_header)
            *m_header = t;
        return Add("AddHeader", "<header>");
    }
    BOOL AddFooter(const std::string& t) override { return Add("AddFooter", t); }
    BOOL StartTable() override { return Add("StartTable"); }
    BOOL StartRow() override { return Add("StartRow"); }
    BOOL AddCell(const std::string& t) override { return Add("AddCell", t); }
    BOOL EndRow() override { return Add("EndRow"); }
    BOOL EndTable() override { return Add("EndTable"); }
    BOOL AddTextBlock(const std::string& t) override { return Add("AddTextBlock", t); }
    BOOL AddImage(const std::string& path) override
    {
        image = path;
        return Add("AddImage", "<image>");
    }
    BOOL EndData() override { return Add("EndData"); }
    BOOL PublishReport(short n) override { return Add("PublishReport", std::to_string(n)); }
    void JustPrint(short n) override { (void)Add("JustPrint", std::to_string(n)); }
    void Detach() override { (void)Add("Detach"); }
    bool IsAttached() const override { return true; }
    HRESULT LastError() const override { return S_OK; }
    std::string image;

private:
    BOOL Add(const char* name, const std::string& text = {})
    {
        m_out.push_back(std::string(name) + "(" + text + ")");
        return TRUE;
    }
    std::vector<std::string>& m_out;
    std::string* m_header;
};
