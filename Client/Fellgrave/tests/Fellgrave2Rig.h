// The graph view's test rig: scratch hives, the recording Ui service, the document over the scripted alarm
// server, and the real main frame with the graph view in its right pane; records made by the tests and
// loaded through the document's analysis.
#pragma once

#include "FellgraveFakes.h"

#include "Client/Fellgrave/EAChart.h"
#include "Client/Fellgrave/EAGraphView.h"
#include "Client/Fellgrave/EAMainFrame.h"
#include "Client/Fellgrave/EAViews.h"

#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAction>
#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

// n frequencies from f0 MHz by step MHz; fill sets each point (threshold in hundredths, levels in tenths).
inline ZP_CEAThresholdAnswer Fg2Record(int n, double f0, double step,
                                       const std::function<void(int, ZP_CEAThresholdPoint&)>& fill)
{
    ZP_CEAThresholdAnswer answer;
    answer.usNumScans = 10;
    for (int i = 0; i < n; ++i)
    {
        ZP_CEAThresholdPoint p;
        p.usFrequency = static_cast<std::uint16_t>((f0 + step * i) / 0.005 + 0.5);
        p.nThreshold = 1000;
        p.ulDirection = 1;
        p.nMinimum = 50;
        p.nMaximum = 90;
        p.nAverage = 70;
        fill(i, p);
        answer.points.push_back(p);
    }
    answer.usNumFreqs = static_cast<std::uint16_t>(n);
    return answer;
}

// Violations below and above, and two bumps of exceeded scans that the peak finder labels.
inline ZP_CEAThresholdAnswer Fg2PeakRecord()
{
    return Fg2Record(
        40, 5.0, 1.0,
        [](int i, ZP_CEAThresholdPoint& p)
        {
            p.ulDirection = i % 2;
            p.ulViolated = (i == 8 || i == 9 || i == 10 || i == 11 || i == 29 || i == 30) ? 1 : 0;
            p.nMinimum = static_cast<std::int16_t>(p.ulDirection == 0 && p.ulViolated ? 80 : 120);
            p.nMaximum = static_cast<std::int16_t>(p.ulDirection != 0 && p.ulViolated ? 150 : 95);
            p.nAverage = static_cast<std::int16_t>(100 + i);
            const int bump = std::max(0, 8 - 2 * std::abs(i - 10)) + std::max(0, 6 - 2 * std::abs(i - 30));
            p.usExceeded = static_cast<std::uint16_t>(bump);
        });
}

struct Fg2ViewRig
{
    Fg2ViewRig() { Open(); }
    ~Fg2ViewRig() { Close(); }

    // The frame with its graph view, as the program makes them.
    void Open()
    {
        view = new ZP_CEAGraphView(rig.doc);
        frame =
            std::make_unique<ZP_CEAMainFrame>(rig.doc, view, [v = view](int c) { return v->OnCommand(c); });
        view->SetMenu([f = frame.get()](int c) { return f->FindCommand(static_cast<UINT>(c)); });
        frame->resize(1000, 600);
        frame->show();
    }
    // The program closed: the frame, the view and its traces go.
    void Close()
    {
        frame.reset();
        view = nullptr;
    }
    // The record made current and hint 102 sent, as selecting an alarm does.
    void Load(const ZP_CEAThresholdAnswer& record, short units = 0, std::uint32_t id = 21)
    {
        rig.site.list = {ZP_CEAThresholdList{id, 0, 100, 200}};
        rig.site.records[id] = record;
        rig.doc.Run(9, "zephrin", "Node 1 Port 1", 55, nullptr, 1, units);
        QCOMPARE_EQ(rig.doc.LoadThresholdData(id, 0), S_OK);
        rig.doc.UpdateAllViews(nullptr, EA_HINT_GRAPH);
        QApplication::processEvents();
    }
    QAction* Command(int id) const { return frame->FindCommand(static_cast<UINT>(id)); }
    bool Enabled(int id) const { return Command(id)->isEnabled(); }
    bool Checked(int id) const { return Command(id)->isChecked(); }
    ZP_CEAChart& Perf() const { return *view->Performance()->Chart(); }
    ZP_CEAChart& Analy() const { return *view->Analysis()->Chart(); }

    zp::ui::testing::CScratchHives hives;
    zp::ui::CRecordingUiService ui;
    FgRig rig;
    ZP_CEAGraphView* view = nullptr;
    std::unique_ptr<ZP_CEAMainFrame> frame;
};
