// The viewer's main window: menu 128 with its accelerators and update rules, the toolbar "Performance
// History Toolbar", three status panes, the window placement and the bar state in the registry, the
// keep-alive timer 7701, New Graph with the saved request, and the six graph views of which it shows one
// (a view is made the first time its graph type is shown, from the table of view classes, and kept until the
// window goes). Commands go to the view on show first, then to the frame; the chart markers of the 2D graphs
// live here. GUI thread only.
//
//   shown type 6 (none) ──ShowGraphView(T)──> T ──SetPendingGraphType, LeaveShownGraph, ShowGraphView──> T'
//   New Graph: cancelled or failed ── first graph? quit : the saved request back (the shown graph stays)
#pragma once

#include "Client/Kestling/ChartMarkers.h"
#include "Client/Kestling/GraphRequest.h"
#include "Client/Kestling/PerformanceStatisticsViewApp.h"
#include "Client/Kestling/PropsDlg3D.h"
#include "Client/Kestling/PSVGraphView.h"
#include "Client/Kestling/PSVPropertiesDlg.h"

#include "Ui/CmdTarget.h"
#include "Ui/FrameWnd.h"
#include "Ui/PostMessage.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CPerformanceStatisticsViewDoc;
class CPerformanceStatisticsViewView;
class CViewerReportSetup;
class IViewerReport;
class QStackedWidget;
struct PSVReportVariant;

// The report's texts of the port and the plan, filled by each report and kept until the next one.
struct PSVReportTexts
{
    std::string qnbLabel;
    std::string qnbLocation;
    std::string portLocation;
    std::string slot;
    std::string port;
    std::string maxInputLevel; // "%.1lf" in the level units on show
    std::string planRevision;
};

// Makes the view of one graph type as a child of parent.
using PSVViewFactory = std::function<CPSVGraphView*(
    CPerformanceStatisticsViewApp&, CPerformanceStatisticsViewDoc&, IPSVViewHost&, QWidget* parent)>;

class CPSVMainFrame final : public zp::ui::CFrameWnd,
                            public zp::ui::CMessageTarget,
                            public zp::ui::CCmdTarget,
                            public IPSVFrameSink,
                            public IPSVViewHost,
                            public IChartMarkersHost,
                            public IPropsDlg3DHost
{
public:
    static constexpr UINT ID_FILE_NEW_GRAPH = 32777;
    static constexpr UINT ID_EDIT_COPY = 32799;
    static constexpr UINT ID_ZOOM_IN = 32792;
    static constexpr UINT ID_ZOOM_OUT = 32794;
    static constexpr UINT ID_RESET_ZOOM = 32780;
    static constexpr UINT ID_INCREASE_REF_LEVEL = 32773;
    static constexpr UINT ID_DECREASE_REF_LEVEL = 32771;
    static constexpr UINT ID_AUTO_REFERENCE = 32809;
    static constexpr UINT ID_ROTATE_UP = 32796;
    static constexpr UINT ID_ROTATE_DOWN = 32782;
    static constexpr UINT ID_ROTATE_RIGHT = 32783;
    static constexpr UINT ID_ROTATE_LEFT = 32784;
    static constexpr UINT ID_RESET_ORIENTATION = 32785;
    static constexpr UINT ID_RESET_CHART_PROPERTIES = 32808;
    static constexpr UINT ID_THRESHOLDS_DISPLAY = 32800; // to 32806, the Time Window Summary view's
    static constexpr UINT ID_TOOLBAR_STANDARD = 32779;
    static constexpr UINT ID_STATUS_BAR = 59393;
    static constexpr UINT ID_PROPERTIES = 32795;
    static constexpr UINT ID_EXPORT = 32772;
    static constexpr UINT ID_PAGE_SETUP = 57605;
    static constexpr UINT ID_PRINT_PREVIEW = 57609;
    static constexpr UINT ID_PRINT = 57607;
    static constexpr UINT ID_CENTER_MARKER = 32797;
    static constexpr UINT ID_DELTA = 32811;
    static constexpr UINT ID_HELP_CONTENTS = 32774;
    static constexpr UINT ID_APP_ABOUT = 57664;
    static constexpr UINT ID_APP_EXIT = 57665;
    // The marker trace commands of codes 0 to 6.
    static constexpr std::array<UINT, 7> kMarkerTraceIds = {32786, 32787, 32788, 32789, 32790, 32791, 32793};
    static constexpr UINT WM_VIEWER_QUIT = zp::ui::WM_USER + 6;
    static constexpr UINT kKeepAliveTimer = 7701;
    static constexpr int kKeepAliveMs = 120000;
    static constexpr int kNoGraph = 6;
    static constexpr const char* kToolBarTitle = "Performance History Toolbar";
    static constexpr const char* kBarSettings = "PHBar Settings";

    CPSVMainFrame(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc);
    ~CPSVMainFrame() override;

    // The view class of a graph type (the table's entry; an empty one: the type shows nothing).
    void SetViewFactory(int graphType, PSVViewFactory factory);

    // New Graph (32777): the dialog, then the fetch and show with its request.
    void OnNewGraph();
    CPSVPropertiesDlg& NewGraphDialog() { return *m_pDialog; }
    // Properties (32795): the graph properties dialog for the graph on show, set up from its document.
    void OnProperties();
    CPropsDlg3D& GraphPropertiesDialog() { return *m_pPropsDlg; }
    CGraphRequest& CurrentRequest() { return m_current; }
    const CGraphRequest& SavedRequest() const { return m_saved; }
    int GetShownGraphType() const { return m_nShownType; }
    int GetPendingGraphType() const { return m_nPendingType; }
    // The view of a graph type (null: not made yet) and the one on show.
    CPSVGraphView* View(int graphType) const;
    CPSVGraphView* ShownView() const { return View(m_nShownType); }
    BOOL IsShownGraph3D() const { return m_nShownType >= 2 && m_nShownType <= 5; }
    zp::chart::CChart3D* GetShown3DChart();
    CChartMarkers& Markers() { return m_markers; }
    CChartMarkers* GetChartMarkers() override { return &m_markers; }
    bool IsClosed() const { return m_bClosed; }
    bool IsQuitPosted() const { return m_bQuitPosted; }

    // The first activation restores the stored placement (its show command wins over nCmdShow); -1 shows
    // nothing and leaves the window where it is.
    void ActivateFrame(int nCmdShow);
    // The stored placement applied; FALSE (the window as it is) when any value is missing.
    BOOL RestoreWindowPlacement(UINT& showCmd);
    void SaveWindowPlacement();
    // The process-wide first-activation flag set again (tests).
    static void ResetFirstActivation();

    // The timer's work (7701: the application's keep-alive).
    void OnTimer(UINT nIDEvent);
    // Every command's enable and check state asked of the view on show and the frame (the idle pass).
    void UpdateCommandStates();
    // Marker commands.
    void ToggleMarkerTrace(int trace);

    // Print (mode 1) and Print Preview (mode 0): a new report document, InitReport, then BuildReport; nothing
    // while no graph is shown.
    void OnReport(bool preview);
    // The report of the graph on show poured into the document, then PublishReport (mode 0) or JustPrint
    // (mode 1) with the graph type's template, and the document let go of (the report program keeps it).
    void BuildReport(IViewerReport& report, int mode);
    // Page Setup (57605): the printed label edited; OK hands it to the application.
    void OnPageSetup();
    CViewerReportSetup& ReportSetup() { return *m_pReportSetup; }
    // Where report documents come from (default: "Report.Document" of the report program).
    void SetReportFactory(std::function<std::unique_ptr<IViewerReport>()> factory)
    {
        m_reportFactory = std::move(factory);
    }
    const PSVReportTexts& ReportTexts() const { return m_reportTexts; }
    // The shown graph's dates (its view's) and the report's scan text of the current request.
    std::string GetStartDateText() const;
    std::string GetEndDateText() const;
    std::string GetScanSummaryText() const;

    // IPSVFrameSink
    void SetTitle(const std::string& text) override;
    void PostNewGraph() override;
    void Quit() override;
    QMenuBar* MenuBar() override;
    QWidget* Widget() override { return this; }
    void ResetRequests() override;
    void SetPendingGraphType(int graphType) override { m_nPendingType = graphType; }
    void LeaveShownGraph() override;
    void ShowGraphView() override;

    // IPSVViewHost
    std::string GetStatisticText() const override;
    std::string GetStartTimeText() const override;
    std::string GetEndTimeText() const override;
    void SetStatusPane(int pane, const std::string& text) override;
    int GetRequestGraphType() const override { return m_current.m_nGraphType; }

    // IPropsDlg3DHost
    const CGraphRequest& ShownRequest() const override { return m_current; }
    CPSVGraphView* GraphView(int graphType) const override { return View(graphType); }

    // IChartMarkersHost
    zp::chart::CChart2D* GetShown2DChart() override;
    bool IsSummaryViewActive() const override { return m_nShownType == PSV_TIME_WINDOW_SUMMARY; }
    const StatisticTraceSet& GetTraceSet() const override;
    double GetUnitsOffset() const override;
    std::string GetThresholdName(int threshold) const override;

    LPARAM OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnClose() override;
    void timerEvent(QTimerEvent* event) override;
    // The window's activation goes to the shown view (the markers' deactivation step, the view's rules).
    void changeEvent(QEvent* event) override;

private:
    void CreateCommands();
    void CreateMenus();
    void CreateToolBar();
    void MapCommands();
    void LoadBarState();
    void SaveBarState();
    std::string ProfileKeyPath() const;
    // The shown chart's style read and stored (leaving a graph and closing).
    void SaveShownChartStyle();
    // Runs op on the shown 3D chart inside its batch, or plainly on a 2D view.
    void RunBracketed(const std::function<void(CPSVGraphView&)>& op);
    void RotateBy(double tilt, double turn);
    void OnCopy();
    // Export (32772): the file dialog, then the document's export of the requested graph type
    // (PSVExport.cpp).
    void OnExport();
    void OnResetChartProperties();
    void OnCenterMarker();
    void OnDelta();
    void ShowWidget(QWidget* widget);
    // The report's commands and its parts (MainFrameReport.cpp).
    void MapReportCommands();
    void FillReportTexts();
    std::string RenderChartImage();
    void AddReportHeader(IViewerReport& report, const PSVReportVariant& variant, const std::string& time);
    void AddLevelTable(IViewerReport& report, const std::string& time);
    void AddLocationTable(IViewerReport& report);
    void AddDateTable(IViewerReport& report);
    void AddScanTable(IViewerReport& report);

    CPerformanceStatisticsViewApp& m_app;
    CPerformanceStatisticsViewDoc& m_doc;
    QStackedWidget* m_pStack;
    CPerformanceStatisticsViewView* m_pStartView;
    std::array<CPSVGraphView*, kPSVGraphTypes> m_views{};
    std::array<PSVViewFactory, kPSVGraphTypes> m_factories;
    CGraphRequest m_current;
    CGraphRequest m_saved;
    int m_nShownType = kNoGraph;
    int m_nPendingType = -2;
    std::unique_ptr<CPSVPropertiesDlg> m_pDialog;
    std::unique_ptr<CPropsDlg3D> m_pPropsDlg;
    CChartMarkers m_markers;
    CViewerReportSetup* m_pReportSetup = nullptr; // a child of the frame
    std::function<std::unique_ptr<IViewerReport>()> m_reportFactory;
    PSVReportTexts m_reportTexts;
    std::vector<UINT> m_commandIds;
    std::shared_ptr<zp::ui::CPostTarget> m_pPost;
    int m_nKeepAliveTimer = 0;
    bool m_bClosed = false;
    bool m_bQuitPosted = false;
};
