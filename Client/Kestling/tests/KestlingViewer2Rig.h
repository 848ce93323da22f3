// The rig of the frame, 3D view and marker suites: scratch hives, the application connected to stand-in
// servers, the document with a real fetch holder per 3D graph type, the real main window, stand-in 2D views
// (the views of graph types 0 and 1 join later; these give the frame and the markers a 2D chart), the
// traces the tests fill the holders with, the host of a 3D view tested on its own, and the client folder and
// log of the tests of the level limit (also of KestlingGraphs3DetailView). Test code only.
#pragma once

#include "KestlingFakes.h"
#include "KestlingTestTime.h"

#include "Client/Kestling/GetDataDialog.h"
#include "Client/Kestling/MainFrame.h"
#include "Client/Kestling/PSVGraphView.h"

#include "Chart/Chart2D.h"
#include "Common/ClientLog.h"
#include "Registry/RegistryKey.h"
#include "UiTesting.h"

#include <QTest>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A trace of the archive: its times, revisions and values over the frequencies 5, 10, 15, ...
template <typename Record = PSVMultTrace>
Record Kv2Trace(long start, long stop, const std::vector<double>& values, short startRev = 3,
                short stopRev = 3, double firstFreq = 5.0, double freqStep = 5.0)
{
    Record t;
    t.dataValid = 1;
    t.startTime = start;
    t.stopTime = stop;
    t.startMonPlanMajRev = startRev;
    t.stopMonPlanMajRev = stopRev;
    t.numDataPnts = static_cast<short>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        t.stat[i] = values[i];
        t.freq[i] = firstFreq + freqStep * static_cast<double>(i);
    }
    return t;
}

// n traces of one value row each, slot 0 the newest (an hour apart, or a day apart for the window kinds).
template <typename Record = PSVMultTrace>
std::vector<Record> Kv2Traces(int n, const std::vector<double>& values, long newestStart, long spacing)
{
    std::vector<Record> traces;
    for (int k = 0; k < n; ++k)
    {
        const long start = newestStart - spacing * k;
        Record t = Kv2Trace<Record>(start, start + spacing, values);
        t.traceNo = static_cast<short>(n - k);
        t.numTraces = static_cast<short>(n);
        traces.push_back(t);
    }
    return traces;
}

// n traces, one a value row, spacing apart, slot 0 the newest.
inline std::vector<PSVMultTrace> Kv2RowTraces(const std::vector<std::vector<double>>& rows, long newestStart,
                                              long spacing)
{
    std::vector<PSVMultTrace> traces;
    for (std::size_t k = 0; k < rows.size(); ++k)
    {
        const long start = newestStart - spacing * static_cast<long>(k);
        traces.push_back(Kv2Trace(start, start + spacing, rows[k]));
    }
    return traces;
}

// Points the client folder, where the client log is written, at folder (the machine hive of the scratch
// hives); false where the hive refuses.
inline bool Kv2UseClientFolder(const std::string& folder)
{
    zp::reg::CRegistryKey key;
    return zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "software\\Kestrow\\YD\\client",
                                         KEY_READ | KEY_WRITE, key) == ERROR_SUCCESS &&
           key.WriteString("ZephrinClientDir", folder + "/") == ERROR_SUCCESS;
}

// The text of the client log.
inline std::string Kv2ClientLog()
{
    std::ifstream log(GetClientLogPath());
    std::stringstream text;
    text << log.rdbuf();
    return text.str();
}

// The frame as a 3D view sees it: the graph type asked for, the times and statistic it is told, the panes
// it was given.
class CKv2ViewHost final : public IPSVViewHost
{
public:
    CKv2ViewHost(int type, std::string endText) : end(std::move(endText)), m_type(type) {}
    std::string GetStatisticText() const override { return statistic; }
    std::string GetStartTimeText() const override { return start; }
    std::string GetEndTimeText() const override { return end; }
    void SetStatusPane(int pane, const std::string& text) override { panes[pane] = text; }
    int GetRequestGraphType() const override { return m_type; }

    std::string statistic = "Average";
    std::string start = "08:00";
    std::string end;
    std::map<int, std::string> panes;

private:
    int m_type;
};

// A 2D view as the frame and the markers need one: a 2D chart with three traces in group 1 and four in
// group 2, the marker series, and for the Time Window Summary the threshold commands (32800 to 32806).
class CKv2Stub2DView final : public CPSVGraphView
{
public:
    CKv2Stub2DView(int type, CPSVMainFrame* frame, QWidget* parent)
        : CPSVGraphView(parent), m_type(type), m_frame(frame)
    {
        chart = new zp::chart::CChart2D(this);
        chart->setGeometry(0, 0, 640, 400);
        chart->SetSeriesCount(1, 15);
        chart->SetSeriesCount(2, 4);
        const zp::chart::Colorref colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};
        for (int s = 1; s <= 3; ++s)
            chart->SetLineStyle(1, s, {zp::chart::kPatternSolid, 1, colours[s - 1]});
        for (int s = 1; s <= 4; ++s)
            chart->SetLineStyle(2, s, {zp::chart::kPatternSolid, 1, colours[(s + 1) % 4]});
        chart->SetLineStyle(1, 15, {zp::chart::kPatternSolid, 1, 0x00FFFFFF});
        // The layout's read-outs, hidden until a marker shows them: type, x and value on the first row, the
        // delta's caption, x and difference on the second, the selection marks before them.
        const int places[8][2] = {{21, 12}, {21, 26},  {120, 26}, {21, 41},
                                  {60, 41}, {120, 41}, {8, 26},   {8, 41}};
        for (int label = 1; label <= 8; ++label)
        {
            chart->SetLabelPosition(label, places[label - 1][0], places[label - 1][1], 0);
            chart->SetLabelShown(label, false);
        }
        chart->SetLabelText(4, "Delta:");
        chart->SetLabelText(7, "*");
        chart->SetLabelText(8, "*");
        chart->SetPlotMargins({75, 60, 20, 40});
        chart->SetAxisMin(zp::chart::Axis::X, 0);
        chart->SetAxisMax(zp::chart::Axis::X, 60);
        chart->SetAxisMin(zp::chart::Axis::Y, -100);
        chart->SetAxisMax(zp::chart::Axis::Y, 100);
        if (type == PSV_TIME_WINDOW_SUMMARY)
            for (UINT id = CPSVMainFrame::ID_THRESHOLDS_DISPLAY;
                 id <= CPSVMainFrame::ID_THRESHOLDS_DISPLAY + 6; ++id)
                OnCommand(id, [this] { ++thresholdCommands; });
    }
    void OnUpdate(int) override {}
    double GetActiveRange() const override { return 0; }
    int GetMinimumRange() const override { return 0; }
    int GraphType() const override { return m_type; }
    zp::chart::CChart2D* Chart2D() override { return chart; }
    void Zoom(int) override { ++zooms; }
    void ResetZoom() override {}
    void IncreaseRefLevel() override {}
    void DecreaseRefLevel() override {}
    void AutoReference() override {}
    BOOL CanIncreaseRefLevel() override { return TRUE; }
    BOOL CanDecreaseRefLevel() override { return TRUE; }
    BOOL IsDataPresent() const override { return TRUE; }
    void LoadChartStyle(int) override { ++styleLoads; }
    void SaveChartStyle(int) override { ++styleSaves; }
    void ResetChartStyle() override {}
    void OnActivateView(bool activate) override
    {
        if (!activate || !m_frame)
            return;
        // The binding of the 2D views: summary series 4 and 15 over frequencies, one-frequency 7 and 8
        // over times.
        CChartMarkers& markers = m_frame->Markers();
        markers.SetChartGroup(1);
        markers.SetMarkerSeries(CChartMarkers::kMain, m_type == PSV_TIME_WINDOW_SUMMARY ? 4 : 7);
        markers.SetMarkerSeries(CChartMarkers::kDelta, m_type == PSV_TIME_WINDOW_SUMMARY ? 15 : 8);
        markers.SetXMode(m_type == PSV_TIME_WINDOW_SUMMARY ? 0 : 1);
    }
    std::string GetMPVersionText() const override { return planText; }
    std::string GetStartDateText() const override { return startDate; }
    std::string GetEndDateText() const override { return endDate; }

    zp::chart::CChart2D* chart;
    // What the report reads of the view (empty unless a test sets them).
    std::string planText;
    std::string startDate;
    std::string endDate;
    int zooms = 0;
    int styleLoads = 0;
    int styleSaves = 0;
    int thresholdCommands = 0;

private:
    int m_type;
    CPSVMainFrame* m_frame;
};

// A fetch that reads nothing: the 2D graph types' stand-in, answering as told.
class CKv2Fetch2D final : public IPSVFetchDialog
{
public:
    void SetRequest(const CGraphRequest&) override {}
    void RunModal() override {}
    BOOL GetResult() const override { return result; }
    void WriteCsv(std::FILE*) override {}
    const double* FrequencyColumn() const override { return nullptr; }
    int FrequencyCount() const override { return 0; }
    BOOL result = TRUE;
};

// The application connected to the stand-in servers, the document with a holder per 3D graph type and the
// 2D stand-ins, and the real main window with the stand-in 2D views in its table.
struct CKv2Rig
{
    CKv2Rig()
    {
        CPSVMainFrame::ResetFirstActivation();
        app.SetFrame(&*frame);
        app.SetServerInfoSource(FakePSVServerInfo);
        app.SetCheckPause([] {});
        app.SetLabel("Node 7 Port 1");
        connected =
            app.ConnectToServer(7, "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}", "srv", 1, "Node 7 Port 1");
        for (int type = PSV_TIME_WINDOW_DETAIL; type <= PSV_MULTI_DAY_TIME_WINDOW; ++type)
        {
            holders[static_cast<std::size_t>(type)] = std::make_unique<CGetDataDialog>(app);
            holders[static_cast<std::size_t>(type)]->SetPause([](int) {});
            doc.SetFetchDialog(type, holders[static_cast<std::size_t>(type)].get());
        }
        doc.SetFetchDialog(PSV_TIME_WINDOW_SUMMARY, &fetch2D);
        doc.SetFetchDialog(PSV_ONE_FREQ_TIME_WINDOW, &fetch2D);
        for (int type : {PSV_TIME_WINDOW_SUMMARY, PSV_ONE_FREQ_TIME_WINDOW})
            frame->SetViewFactory(type,
                                  [this, type](CPerformanceStatisticsViewApp&, CPerformanceStatisticsViewDoc&,
                                               IPSVViewHost&, QWidget* parent) -> CPSVGraphView*
                                  { return new CKv2Stub2DView(type, &*frame, parent); });
        frame->resize(800, 600);
    }
    ~CKv2Rig()
    {
        for (int type = 0; type < kPSVGraphTypes; ++type)
            doc.SetFetchDialog(type, nullptr);
        frame.reset();
        app.SetFrame(nullptr);
    }
    CGetDataDialog& Holder(int type) { return *holders[static_cast<std::size_t>(type)]; }
    // Shows a graph as the document does after a fetch: the request, then the fetch and the three steps.
    BOOL Show(const CGraphRequest& request)
    {
        frame->CurrentRequest() = request;
        const BOOL shown = doc.RunGraph(request);
        if (shown)
            app.SetFirstGraph(false);
        return shown;
    }
    // The archive delivers these traces to the next fetch (in the order the server sends them).
    template <typename Record> void Deliver(const std::vector<Record>& newestFirst)
    {
        std::vector<Record> order(newestFirst.rbegin(), newestFirst.rend());
        server.archive.delivered = 0;
        if constexpr (std::is_same_v<Record, PSVMultTrace>)
            server.archive.traces = order;
        else
            server.archive.windows = order;
    }
    // A command as the user gives it: its state brought up to date first (the idle pass), then triggered.
    void Command(UINT id)
    {
        frame->UpdateCommandStates();
        frame->FindCommand(id)->trigger();
    }
    CKv2Stub2DView* Stub(int type) { return dynamic_cast<CKv2Stub2DView*>(frame->View(type)); }

    zp::ui::testing::CScratchHives hives;
    CFakePSVServer server;
    CPerformanceStatisticsViewApp app{server};
    CPerformanceStatisticsViewDoc doc{app};
    std::unique_ptr<CPSVMainFrame> frame = std::make_unique<CPSVMainFrame>(app, doc);
    std::array<std::unique_ptr<CGetDataDialog>, kPSVGraphTypes> holders;
    CKv2Fetch2D fetch2D;
    BOOL connected = FALSE;
};

inline CGraphRequest Kv2Request(int type, int statistic = 0)
{
    CGraphRequest request;
    request.m_nGraphType = type;
    request.m_nRadio = statistic;
    return request;
}
