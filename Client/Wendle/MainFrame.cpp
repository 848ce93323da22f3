// The live viewer's main window.
#include "Client/Wendle/MainFrame.h"

#include "Client/ViewerCommon/ViewerCsv.h"
#include "Client/Wendle/IntervalMaxTrace.h"
#include "Client/Wendle/MVProperties.h"
#include "Client/Wendle/MVReport.h"
#include "Client/Wendle/MVSnapshot.h"
#include "Client/Wendle/MVTrace.h"
#include "Client/Wendle/WendleExport.h"
#include "Client/Wendle/WendleView.h"

#include "Client/ViewerCommon/LimitLines.h"
#include "Client/ViewerCommon/ViewerAboutDlg.h"
#include "Client/ViewerCommon/ViewerHelp.h"
#include "Client/ViewerCommon/ViewerPlacement.h"
#include "Client/ViewerCommon/ViewerReport.h"
#include "Client/ViewerCommon/ViewerReportSetup.h"

#include "Chart/Chart2D.h"
#include "Registry/RegistryKey.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QStatusBar>
#include <QTimerEvent>
#include <QToolBar>

#include <optional>

namespace
{
using F = CMainFrame;

// The tool bar's pictures, drawn here: one glyph per command.
QIcon FrameToolIcon(UINT id)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(30, 30, 30);
    p.setPen(QPen(ink, 1.5));
    // The tip sits at y 2 when up and y 14 when down, and the head's base is at y 8 either way.
    // The shaft fills the far side of that base: y 8 to 13 under an up arrow, y 3 to 8 above a
    // down arrow.
    const auto arrow = [&](bool up)
    {
        QPainterPath path;
        path.moveTo(8, up ? 2 : 14);
        path.lineTo(3, up ? 8 : 8);
        path.lineTo(13, 8);
        path.closeSubpath();
        p.fillPath(path, QColor(40, 90, 200));
        p.fillRect(QRectF(6, up ? 8 : 3, 4, 5), QColor(40, 90, 200));
    };
    // The horizontal bar is drawn for both lenses and reads as a minus by itself; zooming in adds
    // the vertical bar that turns it into a plus.
    const auto lens = [&](bool plus)
    {
        p.drawEllipse(QRectF(2, 2, 9, 9));
        p.drawLine(QPointF(10, 10), QPointF(14, 14));
        p.drawLine(QPointF(4.5, 6.5), QPointF(8.5, 6.5));
        if (plus)
            p.drawLine(QPointF(6.5, 4.5), QPointF(6.5, 8.5));
    };
    switch (id)
    {
    case F::ID_RUN:
    {
        QPainterPath path;
        path.moveTo(4, 2);
        path.lineTo(13, 8);
        path.lineTo(4, 14);
        path.closeSubpath();
        p.fillPath(path, QColor(20, 150, 40));
        break;
    }
    case F::ID_PAUSE:
        p.fillRect(QRectF(4, 3, 3, 10), QColor(190, 40, 40));
        p.fillRect(QRectF(9, 3, 3, 10), QColor(190, 40, 40));
        break;
    case F::ID_PROPERTIES:
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        for (int y : {5, 8, 11})
            p.drawLine(QPointF(5, y), QPointF(11, y));
        break;
    case F::ID_ZOOM_IN:
        lens(true);
        break;
    case F::ID_ZOOM_OUT:
        lens(false);
        break;
    // The level arrows follow the shortcut keys, not the command names: decreasing the reference
    // level is Ctrl+Up, so it gets the up arrow, and increasing it is Ctrl+Down.
    case F::ID_LEVEL_DOWN:
        arrow(true);
        break;
    case F::ID_LEVEL_UP:
        arrow(false);
        break;
    case F::ID_AUTO_LEVEL:
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, "A");
        break;
    case F::ID_CENTER_MARKER:
        p.drawLine(QPointF(8, 1), QPointF(8, 15));
        p.drawLine(QPointF(2, 12), QPointF(5, 6));
        p.drawLine(QPointF(5, 6), QPointF(11, 10));
        p.drawLine(QPointF(11, 10), QPointF(14, 4));
        break;
    case F::ID_THRESHOLDS_DISPLAY:
        // This case replaces the shared ink pen to get a solid red line over a dotted blue one.
        // The painter is local to the call, so the change reaches no other icon.
        p.setPen(QPen(QColor(200, 60, 60), 1.5));
        p.drawLine(QPointF(1, 5), QPointF(15, 5));
        p.setPen(QPen(QColor(60, 60, 200), 1.5, Qt::DotLine));
        p.drawLine(QPointF(1, 11), QPointF(15, 11));
        break;
    case F::ID_SAVE_SNAPSHOT:
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawEllipse(QRectF(5, 6, 6, 6));
        p.drawRect(QRectF(4.5, 2.5, 4, 2));
        break;
    case F::ID_PRINT_REPORT:
        p.drawRect(QRectF(4.5, 1.5, 7, 5));
        p.drawRect(QRectF(1.5, 6.5, 13, 6));
        p.drawRect(QRectF(4.5, 10.5, 7, 4));
        break;
    // A command without a case of its own gets a question mark. ID_HELP_CONTENTS relies on this
    // for its place on the tool bar, so a new tool bar command needs a case here or it will look
    // like Help.
    default:
        p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, "?");
        break;
    }
    return QIcon(pixmap);
}

// Gives the decimal text in which SavePlacement stores the minimised and maximised positions,
// since those values are written as strings.
std::string FrameNumber(LONG v)
{
    return std::to_string(v);
}
} // namespace

// Builds the window, its commands and the keep-alive timer. The app's objects are wired up
// separately in AttachApp, which needs the view created here.
CMainFrame::CMainFrame(CWendleApp& app)
    : m_app(app), m_pView(new CWendleView(this)), m_pPost(std::make_shared<zp::ui::CPostTarget>(this)),
      m_pReportSetup(std::make_unique<CViewerReportSetup>(EReportSetupBuild::Wendle, kWendleHelpFile, this)),
      m_reportFactory([] { return CreateViewerReport(); })
{
    setObjectName("WendleMainFrame");
    resize(kWidth, kHeight);
    setCentralWidget(m_pView);
    // Panes sized by their indicator texts.
    SetIndicators({std::string(18, ' '), std::string(18, ' '), "TPC: -XX.X dB", "dBmV", "MP Ver.: XXX.XXX"});
    CreateCommands();
    m_nKeepAliveTimer = startTimer(kKeepAliveMs);
}

// The post target is held through a shared pointer, so another holder may keep it after the window
// is gone. Detaching breaks its link to this window first.
CMainFrame::~CMainFrame()
{
    m_pPost->Detach();
}

// Connects the app with the view and this window. The callbacks handed out here capture this
// window, so they are usable only while it exists.
void CMainFrame::AttachApp()
{
    m_app.Attach(*m_pView, *this);
    m_app.SetReportSetup(m_pReportSetup.get());
    // The recorder gets a function instead of fixed values, so the port label, port id and units
    // are read from the app at the time it asks for them.
    m_app.Recorder().SetPortSource(
        [this] {
            return WendleRecordingPort{m_app.PortLabel(), m_app.PortUid(), m_app.Units().GetUnitsText()};
        });
    m_pView->SetZoom(&m_app.Zoom());
    m_pView->SetMarkers(m_app.Markers());
    // Asked afresh on each call, so a change of the chart's style setting is seen without any
    // notification.
    m_app.SetSinglePointSource([this] { return m_pView->ChartStyles().m_bSinglePoint != 0; });
    // Each trace layout gives the chart its styles (the stored ones, or the built-in ones the first time).
    for (CMVTrace* trace : {static_cast<CMVTrace*>(&m_app.NormalTrace()), &m_app.MaxHoldTrace(),
                            static_cast<CMVTrace*>(&m_app.AverageTrace())})
        trace->SetStyleHook([this](bool singlePoint) { m_pView->ApplyChartStyles(singlePoint); });
    UpdateCommands();
}

// Creates every command first and then places the same actions in the menus and on the tool bar.
// Since one QAction serves all its places, a single setEnabled or setChecked in UpdateCommands
// changes the menu item, the button and the shortcut together.
void CMainFrame::CreateCommands()
{
    // The bar has to exist before the commands, because UpdateCommands reads its visibility; its
    // buttons are added at the end, once there are actions to put on it.
    m_pBar = AddFrameToolBar(kToolBarTitle);
    m_pBar->setAllowedAreas(Qt::AllToolBarAreas);
    addToolBar(Qt::TopToolBarArea, m_pBar);
    const auto add = [&](UINT id, const char* text, std::function<void()> handler = {},
                         const QKeySequence& key = {}) -> QAction*
    {
        QAction* action = AddCommand(id, text, key);
        addAction(action); // its key works whatever is shown
        // Each handler is wrapped so that the command states are worked out again after it runs.
        // For checkable commands this matters twice: Qt flips the mark itself when the action is
        // triggered, and the refresh then sets it from the real state, even if the handler changed
        // nothing. A command added without a handler gets no wrapper.
        if (handler)
            SetCommandHandler(id,
                              [this, handler]
                              {
                                  handler();
                                  UpdateCommands();
                              });
        return action;
    };
    const auto checkable = [](QAction* action) { action->setCheckable(true); };

    // File.
    add(ID_RUN, "Ru&n", [this] { OnRun(); });
    add(ID_PAUSE, "P&ause", [this] { OnPause(); });
    add(
        ID_SAVE_SNAPSHOT, "&Save Snapshot...\tCtrl+S", [this] { OnSaveSnapshot(); },
        QKeySequence(Qt::CTRL | Qt::Key_S));
    add(ID_COPY, "&Copy\tCtrl+C", [this] { (void)m_pView->Chart().CopyToClipboard(3); });
    add(ID_EXPORT, "&Export...", [this] { OnExport(); });
    add(ID_START_RECORDING, "S&tart Recording...", [this] { OnStartRecording(); });
    add(ID_STOP_RECORDING, "St&op Recording", [this] { OnStopRecording(); });
    add(ID_PAGE_SETUP, "Page Set&up...", [this] { OnPageSetup(); });
    add(ID_PRINT_PREVIEW_REPORT, "Print Pre&view...", [this] { OnReport(true); });
    // The text shows Ctrl+P, but the key itself belongs to ID_PRINT, which triggers this action
    // when it is enabled. Two actions holding the same key in one window would be ambiguous to Qt,
    // and neither would run.
    add(
        ID_PRINT_REPORT, "&Print...\tCtrl+P", [this] { OnReport(false); }, QKeySequence());
    FindCommand(ID_PRINT_REPORT)->setShortcut(QKeySequence());
    add(ID_EXIT, "E&xit", [this] { close(); });

    // View.
    checkable(add(ID_COLLAPSE, "C&ollapse Controls", [this] { OnCollapseControls(); }));
    add(ID_ZOOM_IN, "&Increase Zoom\tCtrl+I", [this] { m_app.Zoom().ZoomIn(); });
    add(ID_ZOOM_OUT, "&Decrease Zoom\tCtrl+D", [this] { m_app.Zoom().ZoomOut(); });
    add(
        ID_LEVEL_UP, "I&ncrease Ref Level\tCtrl+Down Arrow", [this] { m_app.Level().Increase(); },
        QKeySequence(Qt::CTRL | Qt::Key_Down));
    add(
        ID_LEVEL_DOWN, "De&crease Ref Level\tCtrl+Up Arrow", [this] { m_app.Level().Decrease(); },
        QKeySequence(Qt::CTRL | Qt::Key_Up));
    add(ID_AUTO_LEVEL, "&Auto Reference", [this] { m_app.Level().AutoLevel(); });
    add(ID_RESET, "&Reset", [this] { m_app.Zoom().ResetZoom(); });
    // Without markers the view is given 0, the value that UpdateCommands also treats as no marker
    // trace.
    add(ID_RESET_CHART_PROPERTIES, "Reset &Chart Properties",
        [this] { m_pView->ResetChartProperties(m_app.Markers() ? m_app.Markers()->MarkerTrace() : 0); });
    // Switches the display of the limit lines as a whole; the separate on and off state of each
    // line is handled by the threshold commands below. The limits are fetched when the command
    // runs, because the app may have none.
    checkable(add(ID_THRESHOLDS_DISPLAY, "&Display",
                  [this]
                  {
                      if (CLimitLines* limits = m_app.Limits())
                          limits->SetLimitsVisible(!limits->IsDisplayed());
                  }));
    add(ID_THRESHOLDS_ALL, "&All",
        [this]
        {
            if (CLimitLines* limits = m_app.Limits())
            {
                // The lines are switched on inside one batch of the view. The two SetBatch calls
                // must stay paired, so no early return may be put between them.
                m_pView->SetBatch(true);
                for (int i = 1; i <= CLimitLines::kLines; ++i)
                    limits->ShowLimitLineSeries(i, true);
                m_pView->SetBatch(false);
            }
        });
    for (int n = 1; n <= CLimitLines::kLines; ++n)
    {
        const UINT id = n <= 4 ? ID_THRESHOLD_1 + static_cast<UINT>(n - 1) : ID_THRESHOLD_INTERVAL;
        const std::string text =
            n <= 4 ? "Threshold &" + std::to_string(n) : std::string("&Interval Threshold");
        checkable(add(id, text.c_str(),
                      [this, n]
                      {
                          if (CLimitLines* limits = m_app.Limits())
                              limits->ShowLimitLineSeries(n, !limits->IsLineOn(n));
                      }));
    }
    checkable(add(ID_TOOLBAR_STANDARD, "&Standard", [this] { m_pBar->setVisible(!m_pBar->isVisible()); }));
    checkable(
        add(ID_STATUS_BAR, "Status &Bar", [this] { statusBar()->setVisible(!statusBar()->isVisible()); }));
    add(ID_PROPERTIES, "&Properties\tAlt+Enter",
        [this]
        {
            CMVProperties dialog(m_app, m_app.IsHistorical(), this);
            (void)dialog.DoModal();
        });
    checkable(add(ID_TRACE_NORMAL, "&Normal", [this] { ToggleTrace(m_app.NormalTrace()); }));
    checkable(add(ID_TRACE_AVERAGE, "&Average",
                  [this]
                  {
                      // The average is reset whichever way the toggle goes, so a trace that is
                      // shown again starts from new data and not from the values it held when it
                      // was hidden.
                      m_app.AverageTrace().Reset();
                      ToggleTrace(m_app.AverageTrace());
                  }));
    checkable(add(ID_TRACE_MAXHOLD, "Ma&ximum Hold", [this] { ToggleTrace(m_app.MaxHoldTrace()); }));
    add(ID_RESET_MAXHOLD, "&Reset Max Hold", [this] { m_app.MaxHoldTrace().RequestRestart(); });
    // Pairs each command with the trace kind it assigns the marker to. The texts below are matched
    // by position, so both arrays must keep the same order.
    const std::pair<UINT, int> markerCommands[] = {{ID_MARKER_NORMAL, CMVTrace::Normal},
                                                   {ID_MARKER_AVERAGE, CMVTrace::Average},
                                                   {ID_MARKER_MAXHOLD, CMVTrace::MaximumHold}};
    const char* markerTexts[] = {"&Normal Trace", "&Average Trace", "&Max Hold Trace"};
    for (int i = 0; i < 3; ++i)
    {
        // Copied into a local so that each handler captures its own trace kind.
        const int trace = markerCommands[i].second;
        checkable(add(markerCommands[i].first, markerTexts[i],
                      [this, trace]
                      {
                          if (CTraceMarkers* m = m_app.Markers())
                              m->AssignMarker(trace);
                      }));
    }
    add(ID_CENTER_MARKER, "&Center Marker",
        [this]
        {
            if (CTraceMarkers* m = m_app.Markers())
                m->CenterMarkers();
        });
    checkable(add(ID_DELTA, "&Delta",
                  [this]
                  {
                      if (CTraceMarkers* m = m_app.Markers())
                          m->ToggleDelta();
                  }));

    // Help.
    const auto help = [this] { (void)ShowViewerHelp(this, kWendleHelpFile); };
    add(ID_HELP_CONTENTS, "Morvane Monitoring View &Help", help);
    add(ID_ABOUT, "&About Morvane Monitoring View", [this] { ShowAbout(); });

    // Commands without a menu item.
    add(ID_HELP_INDEX, "Help Index", help);
    add(ID_HELP_FINDER, "Help Topics", help);
    add(ID_HELP_USING, "Using Help", help);
    add(ID_HELP, "Help", help, QKeySequence(Qt::Key_F1));
    add(ID_DEFAULT_HELP, "Default Help", help);
    add(
        ID_PRINT, "Print",
        [this]
        {
            // The view's standard printing hands the job to the report's Print.
            if (QAction* report = FindCommand(ID_PRINT_REPORT); report && report->isEnabled())
                report->trigger();
        },
        QKeySequence(Qt::CTRL | Qt::Key_P));
    add(ID_PRINT_SETUP, "Print Setup"); // never enabled
    add(
        ID_3D_VIEW, "Switch to a three dimensional view\n3D Graph", [] {},
        QKeySequence(Qt::CTRL | Qt::Key_3));
    add(
        ID_NEXT_PANE, "Next Pane", [this] { (void)focusNextChild(); }, QKeySequence(Qt::Key_F6));
    add(
        ID_PREV_PANE, "Previous Pane", [this] { (void)focusPreviousChild(); },
        QKeySequence(Qt::SHIFT | Qt::Key_F6));

    // Menu 128.
    QMenu* file = menuBar()->addMenu("&File");
    // From here on the menus only arrange actions that already exist. FindCommand's result is used
    // unchecked, so a command must be added above before it is listed in a menu or on the tool
    // bar.
    for (UINT id : {ID_RUN, ID_PAUSE})
        file->addAction(FindCommand(id));
    file->addSeparator();
    for (UINT id : {ID_SAVE_SNAPSHOT, ID_COPY, ID_EXPORT, ID_START_RECORDING, ID_STOP_RECORDING})
        file->addAction(FindCommand(id));
    file->addSeparator();
    for (UINT id : {ID_PAGE_SETUP, ID_PRINT_PREVIEW_REPORT, ID_PRINT_REPORT})
        file->addAction(FindCommand(id));
    file->addSeparator();
    file->addAction(FindCommand(ID_EXIT));
    QMenu* view = menuBar()->addMenu("&View");
    view->addAction(FindCommand(ID_COLLAPSE));
    QMenu* toolbars = view->addMenu("&Toolbar");
    toolbars->addAction(FindCommand(ID_TOOLBAR_STANDARD));
    view->addAction(FindCommand(ID_STATUS_BAR));
    view->addSeparator();
    for (UINT id : {ID_ZOOM_IN, ID_ZOOM_OUT, ID_LEVEL_UP, ID_LEVEL_DOWN, ID_AUTO_LEVEL, ID_RESET,
                    ID_RESET_CHART_PROPERTIES})
        view->addAction(FindCommand(id));
    view->addSeparator();
    QMenu* thresholds = view->addMenu("T&hresholds");
    thresholds->addAction(FindCommand(ID_THRESHOLDS_DISPLAY));
    thresholds->addAction(FindCommand(ID_THRESHOLDS_ALL));
    thresholds->addSeparator();
    for (UINT id : std::initializer_list<UINT>{ID_THRESHOLD_1, ID_THRESHOLD_1 + 1, ID_THRESHOLD_1 + 2,
                                               ID_THRESHOLD_1 + 3, static_cast<UINT>(ID_THRESHOLD_INTERVAL)})
        thresholds->addAction(FindCommand(id));
    QMenu* traces = view->addMenu("&Trace");
    for (UINT id : {ID_TRACE_NORMAL, ID_TRACE_AVERAGE, ID_TRACE_MAXHOLD})
        traces->addAction(FindCommand(id));
    traces->addSeparator();
    traces->addAction(FindCommand(ID_RESET_MAXHOLD));
    QMenu* marker = view->addMenu("&Marker");
    for (UINT id : {ID_MARKER_NORMAL, ID_MARKER_AVERAGE, ID_MARKER_MAXHOLD})
        marker->addAction(FindCommand(id));
    marker->addSeparator();
    marker->addAction(FindCommand(ID_CENTER_MARKER));
    marker->addAction(FindCommand(ID_DELTA));
    view->addSeparator();
    view->addAction(FindCommand(ID_PROPERTIES));
    QMenu* helpMenu = menuBar()->addMenu("&Help");
    helpMenu->addAction(FindCommand(ID_HELP_CONTENTS));
    helpMenu->addSeparator();
    helpMenu->addAction(FindCommand(ID_ABOUT));
    // States can change without a command being run, so each menu, submenus included, refreshes
    // them just before it opens.
    for (QMenu* menu : {file, view, toolbars, thresholds, traces, marker, helpMenu})
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });

    // The tool bar "Standard": icons of our own, the command's name as its tip.
    const UINT bar[] = {ID_RUN,
                        ID_PAUSE,
                        0,
                        ID_PROPERTIES,
                        0,
                        ID_ZOOM_IN,
                        ID_ZOOM_OUT,
                        ID_LEVEL_DOWN,
                        ID_LEVEL_UP,
                        ID_AUTO_LEVEL,
                        0,
                        ID_CENTER_MARKER,
                        0,
                        ID_THRESHOLDS_DISPLAY,
                        0,
                        ID_SAVE_SNAPSHOT,
                        ID_PRINT_REPORT,
                        ID_HELP_CONTENTS};
    // A 0 in the table stands for a separator and is handled before the lookup.
    for (UINT id : bar)
    {
        if (id == 0)
        {
            m_pBar->addSeparator();
            continue;
        }
        QAction* action = FindCommand(id);
        // Keeps the text before the tab and drops the ampersands, so "&Increase Zoom\tCtrl+I"
        // becomes "Increase Zoom" for the tip and the icon text. The action's own text stays as it
        // is for the menu.
        QString name = action->text().section('\t', 0, 0);
        name.remove('&');
        action->setIcon(FrameToolIcon(id));
        action->setIconText(name);
        action->setToolTip(name);
        m_pBar->addAction(action);
    }
}

// Flips the trace without checking whether it is the last one shown. That rule is kept by
// UpdateCommands, which disables the command of the only visible trace.
void CMainFrame::ToggleTrace(CMVTrace& trace)
{
    trace.Show(!trace.IsShown());
}

void CMainFrame::ShowAbout()
{
    CViewerAboutDlg about("About Morvane Monitoring View", "Version %d.%d", 1011, 1007, this);
    (void)about.DoModal();
}

// Works out the enabled and checked state of the commands from the app and the window, keeping no
// state of its own, so it can be called at any time. It runs after each handled command, before a
// menu opens, when a trace is ready, on a recording tick and once the window is first shown.
void CMainFrame::UpdateCommands()
{
    // ID_RUN is the first command to be created, so its absence means that there is nothing to
    // update yet.
    if (!FindCommand(ID_RUN))
        return;
    // Leaving out the third argument keeps the check mark untouched; passing false clears it. An
    // id without an action is skipped.
    const auto set = [this](UINT id, bool enabled, std::optional<bool> checked = {})
    {
        if (QAction* action = FindCommand(id))
        {
            action->setEnabled(enabled);
            if (checked)
                action->setChecked(*checked);
        }
    };
    const bool live = !m_app.IsHistorical();
    // Only a live view can be waiting for its first trace. While it waits, auto reference and the
    // threshold commands stay disabled.
    const bool pending = live && m_app.IsFirstTracePending();
    set(ID_RUN, !m_bRunning && live);
    set(ID_SAVE_SNAPSHOT, live);
    set(ID_START_RECORDING, m_app.Recorder().CanStart(m_app.IsHalted() || !m_app.IsConnected(), !live));
    set(ID_STOP_RECORDING, m_app.Recorder().IsRecording());
    set(ID_PRINT_SETUP, false);
    set(ID_PAUSE, m_bRunning && live);
    set(ID_COLLAPSE, true, m_bCollapsed);
    set(ID_ZOOM_IN, !m_app.Zoom().IsZoomInLimit());
    set(ID_ZOOM_OUT, !m_app.Zoom().IsFullRange());
    set(ID_LEVEL_UP, m_app.Level().CanIncrease());
    set(ID_LEVEL_DOWN, m_app.Level().CanDecrease());
    set(ID_AUTO_LEVEL, m_app.AnyTraceShown() && !pending);
    if (CLimitLines* limits = m_app.Limits())
    {
        // The Display item is also marked when any limit series is still shown, even if the
        // display flag is off. The single lines can be switched only while the display is on, but
        // their marks keep showing each line's own state.
        const bool display = limits->IsDisplayed();
        set(ID_THRESHOLDS_DISPLAY, !pending, display || limits->AnySeriesShown());
        set(ID_THRESHOLDS_ALL, display && !limits->AllLinesOn() && !pending);
        for (int n = 1; n <= CLimitLines::kLines; ++n)
            set(n <= 4 ? ID_THRESHOLD_1 + static_cast<UINT>(n - 1) : ID_THRESHOLD_INTERVAL,
                display && !pending, limits->IsLineOn(n));
    }
    else
        for (UINT id : std::initializer_list<UINT>{ID_THRESHOLDS_DISPLAY, ID_THRESHOLDS_ALL, ID_THRESHOLD_1,
                                                   ID_THRESHOLD_1 + 1, ID_THRESHOLD_1 + 2, ID_THRESHOLD_1 + 3,
                                                   static_cast<UINT>(ID_THRESHOLD_INTERVAL)})
            set(id, false, false);
    set(ID_TOOLBAR_STANDARD, true, m_pBar->isVisible());
    set(ID_STATUS_BAR, true, statusBar()->isVisible());
    // Counts the visible traces so that the last one cannot be hidden. With only Normal shown the
    // count is 1, so Normal is disabled while Average and Max Hold stay enabled; with two shown,
    // all three can be toggled. On historical data none of them can.
    const int shown = int(m_app.NormalTrace().IsShown()) + int(m_app.AverageTrace().IsShown()) +
                      int(m_app.MaxHoldTrace().IsShown());
    const std::pair<UINT, CMVTrace*> toggles[] = {{ID_TRACE_NORMAL, &m_app.NormalTrace()},
                                                  {ID_TRACE_AVERAGE, &m_app.AverageTrace()},
                                                  {ID_TRACE_MAXHOLD, &m_app.MaxHoldTrace()}};
    for (const auto& [id, trace] : toggles)
        set(id, live && !(trace->IsShown() && shown == 1), trace->IsShown());
    set(ID_RESET_MAXHOLD, m_app.MaxHoldTrace().IsShown() && live);
    CTraceMarkers* markers = m_app.Markers();
    // 0 means that no trace carries the marker, either because there are no markers or because
    // none is assigned. Centring and delta need a value other than 0.
    const int markerTrace = markers ? markers->MarkerTrace() : 0;
    const std::pair<UINT, CMVTrace*> markerCommands[] = {{ID_MARKER_NORMAL, &m_app.NormalTrace()},
                                                         {ID_MARKER_AVERAGE, &m_app.AverageTrace()},
                                                         {ID_MARKER_MAXHOLD, &m_app.MaxHoldTrace()}};
    // A marker can be put only on a trace that is shown, active and already holds points. The mark
    // compares trace kinds, so it shows the present owner even while the command is disabled.
    for (const auto& [id, trace] : markerCommands)
        set(id, markers && trace->IsShown() && trace->IsActive() && trace->PointCount() > 0,
            markerTrace == trace->Kind());
    set(ID_CENTER_MARKER, markerTrace != 0);
    set(ID_DELTA, markerTrace != 0, markers && markers->IsDeltaOn());
}

// The running flag is set only when the app reports success, so after a failed start the Run
// command stays available.
void CMainFrame::OnRun()
{
    if (m_app.Run())
        m_bRunning = true;
}

// The flag is cleared whatever the app answers, but the recording and its timer are ended only if
// the pause took effect.
void CMainFrame::OnPause()
{
    m_bRunning = false;
    if (m_app.Pause())
    {
        KillRecordingTimer();
        m_app.Recorder().Stop();
    }
}

// Pauses a running live view for the length of a command and returns true only if it did so. The
// caller must call OnRun exactly in that case; otherwise a view that the user had paused would
// start again. The pause goes through OnPause, so it can end a recording as well.
bool CMainFrame::PauseForCommand()
{
    if (m_app.IsHistorical() || !m_bRunning)
        return false;
    OnPause();
    return true;
}

// An id of 0 means that no timer is running, which makes this callable at any time. The id is
// cleared because Qt may give a killed timer's number to a new one.
void CMainFrame::KillRecordingTimer()
{
    if (m_nRecordingTimer != 0)
        killTimer(m_nRecordingTimer);
    m_nRecordingTimer = 0;
}

void CMainFrame::OnSaveSnapshot()
{
    const bool paused = PauseForCommand();
    (void)m_app.Snapshot().Save();
    if (paused)
        OnRun();
}

// The live view is held still while the dialog is open and the file is written. Cancelling and
// failing both fall through to the end, so that a view paused here is started again.
void CMainFrame::OnExport()
{
    const bool paused = PauseForCommand();
    zp::ui::FileDialogRequest request;
    request.bOpen = false;
    request.defaultExt = "csv";
    request.fileName = ViewerExportFolder() + "*.csv";
    request.filter = "Comma Delimited Format (*.csv) | *.csv ||";
    request.bOverwritePrompt = true;
    std::string path;
    if (zp::ui::UiService().GetFileName(this, request, path))
    {
        // Both exporters return 0 on success. Any other value is an error code, which is turned
        // into a message that names the file.
        const int error =
            m_app.IsHistorical() ? WendleExportHistorical(m_app, path) : WendleExportLive(m_app, path);
        if (error != 0)
            (void)zp::ui::UiMessageBox(this, ViewerFileErrorText(error, path),
                                       zp::ui::MB_OK | zp::ui::MB_ICONERROR);
    }
    if (paused)
        OnRun();
}

// If the recorder does not start, nothing changes, and a timer that is already running is left
// alone. On success the old timer is replaced, so there is never more than one.
void CMainFrame::OnStartRecording()
{
    if (!m_app.Recorder().Start(this, ViewerExportFolder()))
        return;
    KillRecordingTimer();
    // The time is in milliseconds, so OnTimer closes one recording interval per minute.
    m_nRecordingTimer = startTimer(60000);
}

void CMainFrame::OnStopRecording()
{
    KillRecordingTimer();
    m_app.Recorder().Stop();
}

void CMainFrame::OnPageSetup()
{
    (void)m_pReportSetup->DoModal();
}

// Builds the report from the app's present state, then either publishes it for preview or prints
// it directly. The view is paused meanwhile, so the data does not move on while the report is
// filled.
void CMainFrame::OnReport(bool preview)
{
    const bool paused = PauseForCommand();
    // An empty factory falls back to the standard report. Either way the result may be null; the
    // report is then skipped, but the view is still resumed below.
    std::unique_ptr<IViewerReport> report = m_reportFactory ? m_reportFactory() : CreateViewerReport();
    if (report)
    {
        BuildWendleReport(m_app, *report, m_pReportSetup->GetReportTitle());
        if (preview)
            (void)report->PublishReport(kWendleReportTemplate);
        else
            report->JustPrint(kWendleReportTemplate);
        // Detached before the owning pointer destroys the report at the end of the function.
        report->Detach();
    }
    if (paused)
        OnRun();
}

std::string CMainFrame::PaneText(int pane) const
{
    return GetPaneText(pane);
}

std::string CMainFrame::Title() const
{
    return windowTitle().toStdString();
}

// Restores the window and moves its normal rectangle down by one pixel. Top and bottom move
// together, so the height is kept: 100 to 700 becomes 101 to 701.
void CMainFrame::ShowNormalLower()
{
    showNormal();
    zp::ui::WINDOWPLACEMENT current;
    GetWindowPlacement(current);
    current.rcNormalPosition.top += 1;
    current.rcNormalPosition.bottom += 1;
    SetWindowPlacement(current);
}

// Switches between the collapsed and the full window. Expanding shows both the status bar and the
// tool bar, even if one of them had been hidden through its own command before.
void CMainFrame::OnCollapseControls()
{
    const bool collapse = !m_bCollapsed;
    m_pView->SetBatch(true);
    statusBar()->setVisible(!collapse);
    m_bCollapsed = collapse;
    // Tool bars are picked by their title, so a bar with another title keeps its visibility.
    for (QToolBar* bar : findChildren<QToolBar*>())
        if (bar->windowTitle() == kToolBarTitle)
            bar->setVisible(!collapse);
    m_pView->SetBatch(false);
}

// Finds the menu items by the texts that CreateCommands gave them, ampersands included. If
// "&View", "T&hresholds" or "Threshold &1" to "Threshold &4" changes there, it must change here
// too, or the names are silently not applied. The interval threshold is not renamed.
void CMainFrame::ApplyThresholdNames(const std::array<std::string, 4>& names)
{
    const auto find = [](const QList<QAction*>& actions, const QString& text) -> QAction*
    {
        for (QAction* action : actions)
            if (action->text() == text)
                return action;
        return nullptr;
    };
    QAction* view = find(menuBar()->actions(), "&View");
    if (!view || !view->menu())
        return;
    QAction* thresholds = find(view->menu()->actions(), "T&hresholds");
    if (!thresholds || !thresholds->menu())
        return;
    for (int n = 1; n <= 4; ++n)
        if (QAction* item = find(thresholds->menu()->actions(), QString("Threshold &%1").arg(n)))
            item->setText(QString::fromStdString(names[n - 1]));
}

void CMainFrame::SetPaneText(int pane, const std::string& text)
{
    (void)zp::ui::CFrameWnd::SetPaneText(pane, text);
}

void CMainFrame::SetTitle(const std::string& text)
{
    setWindowTitle(QString::fromStdString(text));
}

// Posts a message instead of closing at once, so the caller finishes first and OnMessage then
// closes the window from the message loop.
void CMainFrame::PostQuit()
{
    (void)m_pPost->Post(WM_VIEWER_QUIT);
}

void CMainFrame::WakeIdle()
{
    // Handling the message is all: the loop then runs its idle step before it waits again.
    (void)m_pPost->Post(WM_VIEWER_WAKE);
}

// Returns whether the message was queued; the trace itself is handled later, in OnMessage.
bool CMainFrame::PostTraceReady()
{
    return m_pPost->Post(TRACE_READY) != FALSE;
}

// The app handles a new trace before the commands are refreshed, because their states depend on
// what it changed, such as the first trace no longer being awaited. WM_VIEWER_WAKE has no branch
// because its arrival is enough.
LPARAM CMainFrame::OnMessage(UINT nMsg, WPARAM, LPARAM)
{
    if (nMsg == TRACE_READY)
    {
        m_app.OnTraceReady();
        UpdateCommands();
    }
    else if (nMsg == WM_VIEWER_QUIT)
        close();
    return 0;
}

void CMainFrame::changeEvent(QEvent* event)
{
    // This event comes both when the window gains activation and when it loses it, so the label
    // colours are updated and the chart styles kept in either case.
    if (event->type() == QEvent::ActivationChange && m_pView)
    {
        if (CTraceMarkers* markers = m_app.Markers())
            markers->UpdateLabelColours();
        m_pView->KeepChartStyles();
    }
    zp::ui::CFrameWnd::changeEvent(event);
}

void CMainFrame::showEvent(QShowEvent* event)
{
    zp::ui::CFrameWnd::showEvent(event);
    // Later show events, such as those after the window was hidden, must not load the stored
    // layout over what the user has set since.
    if (m_bActivated)
        return;
    // The flag is set before the work is queued, so a second show event cannot queue it again.
    // Inside, the bar state has to be loaded before the placement: restoring it sets the tool
    // bar's visibility, which would otherwise undo the collapse applied by ReadPlacement.
    m_bActivated = true;
    // Once the window system has placed the shown window, so that "the current placement" is its own.
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            LoadBarState();
            (void)ReadPlacement();
            // It comes to the front (the foreground window's input is not ours to attach to here).
            raise();
            activateWindow();
            UpdateCommands();
        },
        Qt::QueuedConnection);
}

// Takes the window's own fixed timer numbers, which timerEvent translates from the ids given by
// Qt.
void CMainFrame::OnTimer(UINT id)
{
    if (id == kKeepAliveTimer)
        m_app.PingServer(); // the view's alarm sink has nothing to ping
    else if (id == kRecordingTimer)
    {
        CIntervalMaxTrace& recorder = m_app.Recorder();
        // The limit is tested before a new interval is counted, so a tick that finds the count
        // equal to kMaxIntervals still writes its interval; a tick that finds it higher stops the
        // recording.
        if (recorder.IntervalsCounted() > CIntervalMaxTrace::kMaxIntervals)
            OnStopRecording();
        else if (recorder.IsRecording())
        {
            // The maxima are cleared only after they are written; the other way round, the
            // interval's values would be lost.
            recorder.CountInterval();
            recorder.WriteInterval();
            recorder.ResetMaxima();
        }
        UpdateCommands();
    }
}

void CMainFrame::timerEvent(QTimerEvent* event)
{
    // Qt chooses the timer ids at run time, so they are compared with the stored ones. The
    // recording id is checked against 0 first, as that stands for no timer, and timers of others
    // go to the base class.
    if (event->timerId() == m_nKeepAliveTimer)
        OnTimer(kKeepAliveTimer);
    else if (m_nRecordingTimer != 0 && event->timerId() == m_nRecordingTimer)
        OnTimer(kRecordingTimer);
    else
        zp::ui::CFrameWnd::timerEvent(event);
}

// Returns the parent of the settings key by cutting at the last backslash: "A\B\C" gives "A\B".
// Without a backslash it returns an empty path, which the bar state functions take as nothing to
// load or save.
std::string CMainFrame::ProfileKeyPath() const
{
    const std::string& settings = m_app.SettingsKeyPath();
    const std::size_t cut = settings.rfind('\\');
    return cut == std::string::npos ? std::string() : settings.substr(0, cut);
}

// The empty case is kept apart, since otherwise the result would be "\Frame" and the callers' test
// for an empty path would not catch it.
std::string CMainFrame::FrameKeyPath() const
{
    return m_app.SettingsKeyPath().empty() ? std::string() : m_app.SettingsKeyPath() + "\\Frame";
}

// Applies the stored collapse state and placement. Returns the stored show command if the
// placement was used and 0 in the other cases.
UINT CMainFrame::ReadPlacement()
{
    const std::string path = FrameKeyPath();
    if (path.empty())
        return 0;
    zp::reg::CRegistryKey key;
    zp::ui::WINDOWPLACEMENT placement;
    bool complete = false;
    if (zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, path, KEY_READ, key) == ERROR_SUCCESS)
    {
        // Only the first character counts: "1" means collapsed, while "0" or an empty text means
        // not collapsed. A missing value, or one longer than 20 characters, leaves the flag as it
        // was.
        if (const auto collapsed = key.ReadString("Collapsed"); collapsed && collapsed->size() <= 20)
            m_bCollapsed = !collapsed->empty() && (*collapsed)[0] == '1';
        complete = ViewerReadPlacement(key, placement);
    }
    if (m_bCollapsed)
    {
        // OnCollapseControls toggles, so the flag is put back to false first; the call then hides
        // the bars and sets it to true again. Without this step it would show them instead.
        m_bCollapsed = false;
        OnCollapseControls();
    }
    const zp::ui::WindowRect& r = placement.rcNormalPosition;
    // A placement is used only if it was read completely and its rectangle has a positive width
    // and height. Otherwise the window stays where it is, moved down by one pixel as in
    // ShowNormalLower.
    if (complete && r.right > r.left && r.bottom > r.top)
    {
        // The minimised and maximised positions are the window system's own here: only the normal
        // rectangle and the show state are applied.
        SetWindowPlacement(placement);
        return placement.showCmd;
    }
    zp::ui::WINDOWPLACEMENT current;
    GetWindowPlacement(current);
    current.rcNormalPosition.top += 1;
    current.rcNormalPosition.bottom += 1;
    SetWindowPlacement(current);
    return 0;
}

// Writes what ReadPlacement reads back at the next start. If there is no path or the key cannot be
// opened, it returns quietly, so closing the window is not held up.
void CMainFrame::SavePlacement()
{
    const std::string path = FrameKeyPath();
    if (path.empty())
        return;
    zp::ui::WINDOWPLACEMENT placement;
    GetWindowPlacement(placement);
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, path, KEY_READ | KEY_WRITE, key) != ERROR_SUCCESS)
        return;
    (void)key.WriteString("Collapsed", m_bCollapsed ? "1" : "0");
    (void)zp::ui::WritePlacementValues(key.Handle(), placement);
    (void)key.WriteString("MinPositionX", FrameNumber(placement.ptMinPosition.x));
    (void)key.WriteString("MinPositionY", FrameNumber(placement.ptMinPosition.y));
    (void)key.WriteString("MaxPositionX", FrameNumber(placement.ptMaxPosition.x));
    (void)key.WriteString("MaxPositionY", FrameNumber(placement.ptMaxPosition.y));
}

// The bar state goes into the parent of the settings key, not into the Frame key that holds the
// placement. It is stored as the binary block that Qt's saveState produces.
void CMainFrame::SaveBarState()
{
    const std::string path = ProfileKeyPath();
    if (path.empty())
        return;
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, path, KEY_READ | KEY_WRITE, key) != ERROR_SUCCESS)
        return;
    const QByteArray state = saveState();
    (void)key.WriteBinary(kBarSettings, std::vector<BYTE>(state.begin(), state.end()));
}

// If the key or the value is missing, or restoreState does not accept the data, the bars stay as
// CreateCommands laid them out.
void CMainFrame::LoadBarState()
{
    const std::string path = ProfileKeyPath();
    if (path.empty())
        return;
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, path, KEY_READ, key) != ERROR_SUCCESS)
        return;
    if (const auto state = key.ReadBinary(kBarSettings))
        (void)restoreState(
            QByteArray(reinterpret_cast<const char*>(state->data()), static_cast<int>(state->size())));
}

void CMainFrame::OnClose()
{
    // Closing can be asked for more than once, for example by the Exit command and by a posted
    // quit message; only the first request does the work.
    if (m_bClosed)
        return;
    m_bClosed = true;
    // The order matters here: the layout is saved while the window and the app's settings path are
    // still available, and both timers are stopped before ExitInstance so that no later tick calls
    // into an app that has shut down. Ending the event loop comes last.
    SavePlacement();
    SaveBarState();
    killTimer(m_nKeepAliveTimer);
    KillRecordingTimer();
    m_app.ExitInstance();
    QCoreApplication::quit();
}
