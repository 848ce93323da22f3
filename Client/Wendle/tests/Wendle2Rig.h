// The live viewer's main window offscreen on the scripted server side of WendleFakes.h, for the tests of
// the frame's commands, the markers and the limit lines: a frame whose application is launched for port 100
// of card 42, traces handed in by hand (TraceRecord) or read by the live thread from the script.
#pragma once

#include "WendleFakes.h"

#include "Client/Wendle/MainFrame.h"
#include "Client/Wendle/WendleView.h"

#include "Chart/Chart2D.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAction>

#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* kW2SettingsKey =
    "Software\\Kestrow\\Morvane Monitoring View\\All Versions\\Settings";

// A record of n points from 50 MHz in steps of 1 MHz; level(p) gives the level of point p.
inline TraceRecord W2Record(int n, const std::function<double(int)>& level, WendlePlanRevision rev = {3, 1})
{
    TraceRecord rec;
    rec.numArrays = 2;
    rec.numPoints = static_cast<std::uint16_t>(n);
    rec.info[1].numDataPoints = rec.numPoints;
    rec.info[1].monPlanRev = rev;
    rec.info[1].testPointComp = 1.5;
    for (int p = 0; p < n; ++p)
    {
        rec.values[0][p] = 50.0 + p;
        rec.values[1][p] = level(p);
    }
    return rec;
}

struct W2Rig
{
    // settings: the profile's "Settings" key for the frame's placement and the app's settings.
    // ownHives: scratch hives of its own (else the test's).
    explicit W2Rig(bool settings = false, bool show = true, bool ownHives = true)
        : hives(ownHives ? std::make_unique<zp::ui::testing::CScratchHives>() : nullptr)
    {
        if (settings)
            app.SetSettingsKeyPath(kW2SettingsKey);
        frame.AttachApp();
        app.SetServerInfoSource([](const std::string&) { return nullptr; });
        app.SetCheckPause([] {});
        if (show)
            Show();
    }
    void Show()
    {
        frame.show();
        QCoreApplication::processEvents(); // the first activation's placement
        app.ApplyStartupChart();
    }
    ~W2Rig()
    {
        if (!frame.IsClosed())
            frame.close();
    }
    // Launches with nothing to read: traces come by Feed.
    // The scripted side has no server information: its message is taken away.
    bool Launch()
    {
        const bool launched =
            app.LaunchWendle(100, kWendleFrontPortManagerClass, "", 5, "Port 1", 42, 0, 0) == 0;
        if (!ui.messageBoxes.empty() &&
            ui.messageBoxes.front().text ==
                "Cannot initialize Zephrin Client. Server information is missing in the registry!")
            ui.messageBoxes.erase(ui.messageBoxes.begin());
        return launched;
    }
    // One trace through the hand-over, handled at once.
    void Feed(const TraceRecord& rec)
    {
        app.TraceBuffer().Put(rec);
        QCoreApplication::sendPostedEvents();
        while (app.TraceBuffer().Pending() > 0)
            app.OnTraceReady();
    }
    QAction* Command(UINT id) { return frame.FindCommand(id); }
    zp::chart::CChart2D& Chart() { return frame.View().Chart(); }
    const zp::chart::Label2D& Label(int n)
    {
        static const zp::chart::Label2D none;
        const zp::chart::Label2D* label = Chart().LabelOf(n);
        return label ? *label : none;
    }
    const zp::chart::Series2D& Series(int s) { return Chart().GroupOf(1).series.at(std::size_t(s - 1)); }

    std::unique_ptr<zp::ui::testing::CScratchHives> hives;
    zp::ui::CRecordingUiService ui;
    CFakeServerSide server;
    CWendleApp app{server};
    CMainFrame frame{app};
};
