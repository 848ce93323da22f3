// The viewer's main window: commands and their update rules, the graph views and their switching, the
// placement, the bar state and the keep-alive.
#include "Client/Kestling/MainFrame.h"

#include "Client/Kestling/GetDataDialog.h"
#include "Client/Kestling/History3DView.h"
#include "Client/Kestling/PerformanceStatisticsViewDoc.h"
#include "Client/Kestling/PerformanceStatisticsViewView.h"
#include "Client/Kestling/SingleFrequencyView.h"
#include "Client/Kestling/TimeWindowSummaryView.h"

#include "Client/ViewerCommon/ViewerPlacement.h"

#include "Chart/Chart2D.h"
#include "Chart/Chart3D.h"
#include "Common/ZPDateTime.h"
#include "Registry/RegistryKey.h"
#include "Ui/UiService.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimerEvent>
#include <QToolBar>

namespace
{
// Each of these ids becomes a command of its own that opens the help contents, just as the Help
// menu's item does. They are added to the window itself and appear in no menu or tool bar.
constexpr UINT kMfHelpIds[] = {57666, 57667, 57669, 57670, 57671};
// Indexed by graph type when ShowGraphView builds the window title, so the order must follow the
// PSV_ type values.
constexpr const char* kMfGraphNames[kPSVGraphTypes] = {"Time Window Summary", "One Freq. Time Window",
                                                       "Time Window Detail",  "24 Hour",
                                                       "Multi Day",           "Multi Day Time Window"};
// Names of statistics 0 to 2. Statistics 3 to 6 are the thresholds, whose names come from the
// document in GetStatisticText.
constexpr const char* kMfStatisticNames[3] = {"Average", "Maximum", "Minimum"};
// While this is set, the next ActivateFrame lets the stored show command replace the caller's.
// ResetFirstActivation arms it again.
bool g_bFirstActivation = true; // process-wide: cleared at the first activation

bool MfIs2D(int type)
{
    return type == PSV_TIME_WINDOW_SUMMARY || type == PSV_ONE_FREQ_TIME_WINDOW;
}

// A range test, so the 3D types must keep consecutive values from PSV_TIME_WINDOW_DETAIL to
// PSV_MULTI_DAY_TIME_WINDOW. A 3D type added outside that range would lose zoom, rotation and
// every call that goes through GetShown3DChart.
bool MfIs3D(int type)
{
    return type >= PSV_TIME_WINDOW_DETAIL && type <= PSV_MULTI_DAY_TIME_WINDOW;
}

// The local time of day without seconds.
std::string MfTimeOfDay(const CZPDateTime& t)
{
    std::string text;
    (void)CZPDateTime::FormatTimeOf(text, &t, FALSE, TRUE);
    return text;
}

// The local parts of a UTC date-time.
bool MfLocalParts(const CZPDateTime& t, std::tm& parts)
{
    const time_t value = static_cast<time_t>(t.GetTimeT());
    // localtime_r fills the caller's own buffer and returns null for a time it cannot convert.
    // GetStartTimeText then gives an empty text instead of using half-filled parts.
    return ::localtime_r(&value, &parts) != nullptr;
}

// Gives every view class the same creation signature, so the table can hold them side by side. The
// lambda captures nothing and takes all it needs from its arguments. The new view is not owned by
// the table: ShowGraphView passes the stack as parent and the stack takes it over as a page.
template <typename View> PSVViewFactory MfFactory()
{
    return [](CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc, IPSVViewHost& host,
              QWidget* parent) -> CPSVGraphView* { return new View(app, doc, host, parent); };
}
} // namespace

// The order in the body matters. Commands must exist before the menus and the tool bar look them
// up by id, the tool bar must exist before its saved layout is restored, and the first update of
// the command states needs both the update rules and the routing to be in place.
CPSVMainFrame::CPSVMainFrame(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc)
    : m_app(app), m_doc(doc), m_pStack(new QStackedWidget(this)),
      m_pStartView(new CPerformanceStatisticsViewView), m_current(&app.LaunchState()),
      m_saved(&app.LaunchState()), m_pDialog(std::make_unique<CPSVPropertiesDlg>(app, doc, this)),
      m_pPropsDlg(std::make_unique<CPropsDlg3D>(app, doc, *this, this)), m_markers(*this),
      m_pPost(std::make_shared<zp::ui::CPostTarget>(this))
{
    setObjectName("KestlingMainFrame");
    setWindowTitle("Performance History");
    resize(640, 480);
    // No graph has been asked for yet. Both requests carry no type until OnNewGraph copies in what
    // the dialog collected.
    m_current.m_nGraphType = kNoGraph;
    m_saved.m_nGraphType = kNoGraph;
    // The table of view classes by graph type.
    m_factories[PSV_TIME_WINDOW_SUMMARY] = MfFactory<CTimeWindowSummaryView>();
    m_factories[PSV_ONE_FREQ_TIME_WINDOW] = MfFactory<CSingleFrequencyView>();
    m_factories[PSV_TIME_WINDOW_DETAIL] = MfFactory<CTimeWindowDetailView>();
    m_factories[PSV_24_HOUR] = MfFactory<C24HourView>();
    m_factories[PSV_MULTI_DAY] = MfFactory<CMultiDayView>();
    m_factories[PSV_MULTI_DAY_TIME_WINDOW] = MfFactory<CMultiDayTimeWindowView>();
    // The stack becomes the owner of the start view, which was created without a parent. It stays
    // on show until ShowGraphView puts a graph page in front of it.
    m_pStack->addWidget(m_pStartView);
    setCentralWidget(m_pStack);
    // Date, time and the plan's revision, each as wide as its indicator.
    SetIndicators({std::string(17, ' '), std::string(18, ' '), std::string(46, ' ')});
    CreateCommands();
    MapCommands();
    MapReportCommands();
    CreateMenus();
    CreateToolBar();
    // The shown view is the first to be offered a command. ShowGraphView makes the frame the next
    // target of each view it builds, so what a view does not handle comes on to the frame. The
    // target is looked up on each call because the shown view changes.
    SetCommandRouting(
        [this]() -> zp::ui::CCmdTarget*
        {
            if (CPSVGraphView* view = ShownView())
                return view;
            return this;
        });
    // Must come after CreateToolBar: Qt restores only bars that already exist, matching them by
    // object name.
    LoadBarState();
    // Qt chooses the timer's id, so it is kept for timerEvent to recognise and for OnClose to
    // stop.
    m_nKeepAliveTimer = startTimer(kKeepAliveMs);
    UpdateCommandStates();
}

CPSVMainFrame::~CPSVMainFrame()
{
    // Detached first because the post target is shared and can outlive the frame. A message still
    // in the queue must not reach a frame that is being torn down.
    m_pPost->Detach();
    // The views are child widgets and are deleted by the base class after this body. The
    // document's pointers to them are cleared here, while they are still valid, for each type
    // whose view was ever built.
    for (int type = 0; type < kPSVGraphTypes; ++type)
        if (m_views[static_cast<std::size_t>(type)])
            m_doc.SetView(type, nullptr);
}

// Replaces the way one type's view is made. It only matters until that view has been built,
// because ShowGraphView calls the factory once per type and keeps the result. A type out of range
// is ignored.
void CPSVMainFrame::SetViewFactory(int graphType, PSVViewFactory factory)
{
    if (graphType >= 0 && graphType < kPSVGraphTypes)
        m_factories[static_cast<std::size_t>(graphType)] = std::move(factory);
}

// Null for a type out of range and also for a valid type that has not been on show yet, so callers
// must test the result.
CPSVGraphView* CPSVMainFrame::View(int graphType) const
{
    return graphType >= 0 && graphType < kPSVGraphTypes ? m_views[static_cast<std::size_t>(graphType)]
                                                        : nullptr;
}

void CPSVMainFrame::CreateCommands()
{
    struct Command
    {
        UINT id;
        const char* text;
        QKeySequence key;
        const char* prompt;
    };
    // The part of a text after the tab is only what the menu displays, while the key sequence
    // beside it is what is bound, so both must be changed together. The threshold ids must stay
    // consecutive from ID_THRESHOLDS_DISPLAY to +6, since CreateMenus walks them as a range.
    const Command commands[] = {
        {ID_FILE_NEW_GRAPH, "New...\tCtrl+N", QKeySequence(Qt::CTRL | Qt::Key_N), "New Graph"},
        {ID_EXPORT, "&Export...", {}, "Export"},
        {ID_EDIT_COPY, "&Copy\tCtrl + C", QKeySequence(Qt::CTRL | Qt::Key_C), "Copy"},
        {ID_PAGE_SETUP, "Page Set&up...", {}, "Page Setup"},
        {ID_PRINT_PREVIEW, "Print Pre&view", {}, "Print Preview"},
        {ID_PRINT, "&Print...\tCtrl+P", QKeySequence(Qt::CTRL | Qt::Key_P), "Print"},
        {ID_APP_EXIT, "E&xit", {}, "Exit"},
        {ID_ZOOM_IN, "&Increase Zoom\tCtrl+I", QKeySequence(Qt::CTRL | Qt::Key_I), "Increase Zoom"},
        {ID_ZOOM_OUT, "&Decrease Zoom\tCtrl+D", QKeySequence(Qt::CTRL | Qt::Key_D), "Decrease Zoom"},
        {ID_RESET_ZOOM, "&Reset Zoom\tCtrl+R", QKeySequence(Qt::CTRL | Qt::Key_R), "Reset Zoom"},
        {ID_INCREASE_REF_LEVEL, "I&ncrease  Ref Level\tCtrl+Down Arrow",
         QKeySequence(Qt::CTRL | Qt::Key_Down), "Increase Ref Level"},
        {ID_DECREASE_REF_LEVEL, "De&crease Ref Level\tCtrl+Up Arrow", QKeySequence(Qt::CTRL | Qt::Key_Up),
         "Decrease Ref Level"},
        {ID_AUTO_REFERENCE, "&Auto Reference", {}, "Auto Reference"},
        {ID_ROTATE_UP, "Rotate &Up\tAlt+Up Arrow", QKeySequence(Qt::ALT | Qt::Key_Up), "Rotate Up"},
        {ID_ROTATE_DOWN, "Rotate Do&wn\tAlt+Down Arrow", QKeySequence(Qt::ALT | Qt::Key_Down), "Rotate Down"},
        {ID_ROTATE_RIGHT, "Rotate &Right\tAlt+Right Arrow", QKeySequence(Qt::ALT | Qt::Key_Right),
         "Rotate Right"},
        {ID_ROTATE_LEFT, "Rotate &Left\tAlt+Left Arrow", QKeySequence(Qt::ALT | Qt::Key_Left), "Rotate Left"},
        {ID_RESET_ORIENTATION, "Reset &Orientation", {}, "Reset Orientation"},
        {ID_RESET_CHART_PROPERTIES, "&Reset Chart Properties", {}, "Reset Chart Properties"},
        {ID_THRESHOLDS_DISPLAY, "&Display", {}, "Display Thresholds"},
        {ID_THRESHOLDS_DISPLAY + 1, "&All", {}, "All Thresholds"},
        {ID_THRESHOLDS_DISPLAY + 2, "Threshold &1", {}, "Threshold 1"},
        {ID_THRESHOLDS_DISPLAY + 3, "Threshold &2", {}, "Threshold 2"},
        {ID_THRESHOLDS_DISPLAY + 4, "Threshold &3", {}, "Threshold 3"},
        {ID_THRESHOLDS_DISPLAY + 5, "Threshold &4", {}, "Threshold 4"},
        {ID_THRESHOLDS_DISPLAY + 6, "&Interval Threshold", {}, "Interval Threshold"},
        {ID_TOOLBAR_STANDARD, "S&tandard", {}, "Standard toolbar"},
        {ID_STATUS_BAR, "&Status Bar", {}, "Status Bar"},
        {ID_PROPERTIES, "&Properties\tAlt+Enter", QKeySequence(Qt::ALT | Qt::Key_Return), "Properties"},
        {kMarkerTraceIds[0], "&Average Trace", {}, "Average Trace"},
        {kMarkerTraceIds[1], "&Maximum Trace", {}, "Maximum Trace"},
        {kMarkerTraceIds[2], "Mi&nimum Trace", {}, "Minimum Trace"},
        {kMarkerTraceIds[3], "Threshold &1", {}, "Threshold 1 Trace"},
        {kMarkerTraceIds[4], "Threshold &2", {}, "Threshold 2 Trace"},
        {kMarkerTraceIds[5], "Threshold &3", {}, "Threshold 3 Trace"},
        {kMarkerTraceIds[6], "Threshold &4", {}, "Threshold 4 Trace"},
        {ID_CENTER_MARKER, "&Center Marker", {}, "Center Marker"},
        {ID_DELTA, "&Delta", {}, "Delta"},
        {ID_HELP_CONTENTS, "Morvane Performance History &Help", {}, "Help"},
        {ID_APP_ABOUT, "&About Performance History...", {}, "About"},
    };
    for (const Command& c : commands)
    {
        QAction* action = AddCommand(c.id, c.text, c.key, c.prompt);
        // Recorded so that UpdateCommandStates can visit the command. An id left out of this list
        // would not be refreshed there.
        m_commandIds.push_back(c.id);
        // Each command may change what the others offer.
        connect(action, &QAction::triggered, this, [this] { UpdateCommandStates(); });
    }
    for (UINT id : kMfHelpIds)
    {
        QAction* action = AddCommand(id, "Help", {});
        addAction(action);
        m_commandIds.push_back(id);
    }
}

// Ties each command to its action and, where it can be greyed or checked, to the rule that decides
// this. The lambdas hold only the frame and look up the shown view when they run, so they stay
// valid across view switches and do nothing when no view is on show.
void CPSVMainFrame::MapCommands()
{
    OnCommand(ID_FILE_NEW_GRAPH, [this] { OnNewGraph(); });
    OnCommand(ID_EDIT_COPY, [this] { OnCopy(); });
    OnCommand(ID_EXPORT, [this] { OnExport(); });
    OnCommand(ID_APP_EXIT, [this] { close(); });
    OnCommand(ID_PROPERTIES, [this] { OnProperties(); });
    OnUpdateCommandUI(ID_PROPERTIES,
                      [this](zp::ui::CCmdUI* ui)
                      {
                          const CPSVGraphView* view = ShownView();
                          // A view on show is not enough: without data there are no properties to
                          // edit.
                          ui->Enable(view && view->IsDataPresent() ? TRUE : FALSE);
                      });
    // One rule shared by the zoom, rotation and orientation commands, which apply to the 3D graphs
    // only.
    const auto when3D = [this](zp::ui::CCmdUI* ui) { ui->Enable(IsShownGraph3D()); };
    OnCommand(ID_ZOOM_IN,
              [this]
              {
                  // The argument is the direction: 0 zooms in here and 1 zooms out in the next
                  // command.
                  if (CPSVGraphView* view = ShownView())
                      view->Zoom(0);
              });
    OnUpdateCommandUI(ID_ZOOM_IN, when3D);
    OnCommand(ID_ZOOM_OUT,
              [this]
              {
                  if (CPSVGraphView* view = ShownView())
                      view->Zoom(1);
              });
    OnUpdateCommandUI(ID_ZOOM_OUT, when3D);
    OnCommand(ID_RESET_ZOOM,
              [this]
              {
                  if (CPSVGraphView* view = ShownView())
                      view->ResetZoom();
              });
    OnUpdateCommandUI(ID_RESET_ZOOM, when3D);
    OnCommand(ID_INCREASE_REF_LEVEL,
              [this] { RunBracketed([](CPSVGraphView& v) { v.IncreaseRefLevel(); }); });
    OnUpdateCommandUI(ID_INCREASE_REF_LEVEL,
                      [this](zp::ui::CCmdUI* ui)
                      {
                          CPSVGraphView* view = ShownView();
                          ui->Enable(view && view->CanIncreaseRefLevel());
                      });
    OnCommand(ID_DECREASE_REF_LEVEL,
              [this] { RunBracketed([](CPSVGraphView& v) { v.DecreaseRefLevel(); }); });
    OnUpdateCommandUI(ID_DECREASE_REF_LEVEL,
                      [this](zp::ui::CCmdUI* ui)
                      {
                          CPSVGraphView* view = ShownView();
                          // A 2D graph needs data as well as room to move, while for the other
                          // types the view's own answer decides. Without a view the command is
                          // off.
                          if (!view)
                              ui->Enable(FALSE);
                          else if (MfIs2D(m_nShownType))
                              ui->Enable(view->IsDataPresent() && view->CanDecreaseRefLevel());
                          else
                              ui->Enable(view->CanDecreaseRefLevel());
                      });
    OnCommand(ID_AUTO_REFERENCE,
              [this]
              {
                  RunBracketed([](CPSVGraphView& v) { v.AutoReference(); });
                  // RunBracketed switches batch mode only on a 3D chart, so the summary's 2D chart
                  // has its batch ended here, after the new reference has been applied.
                  if (m_nShownType == PSV_TIME_WINDOW_SUMMARY)
                      if (zp::chart::CChart2D* chart = GetShown2DChart())
                          chart->SetBatch(false);
              });
    OnUpdateCommandUI(ID_AUTO_REFERENCE,
                      [this](zp::ui::CCmdUI* ui)
                      {
                          CPSVGraphView* view = ShownView();
                          if (!view)
                              ui->Enable(FALSE);
                          else if (MfIs2D(m_nShownType))
                              ui->Enable(view->IsDataPresent());
                          else
                              ui->Enable(!(view->IsDataPresent() && !view->CanDecreaseRefLevel() &&
                                           !view->CanIncreaseRefLevel()));
                      });
    // Up and down change the tilt and right and left change the turn, 5 per command, relative to
    // the present orientation. With a tilt of 20, Rotate Up gives 15 and Rotate Down gives 25.
    OnCommand(ID_ROTATE_UP, [this] { RotateBy(-5.0, 0.0); });
    OnCommand(ID_ROTATE_DOWN, [this] { RotateBy(5.0, 0.0); });
    OnCommand(ID_ROTATE_RIGHT, [this] { RotateBy(0.0, 5.0); });
    OnCommand(ID_ROTATE_LEFT, [this] { RotateBy(0.0, -5.0); });
    OnCommand(ID_RESET_ORIENTATION,
              [this]
              {
                  if (CPSVGraphView* view = ShownView())
                      view->ResetOrientation();
              });
    for (UINT id : {ID_ROTATE_UP, ID_ROTATE_DOWN, ID_ROTATE_RIGHT, ID_ROTATE_LEFT, ID_RESET_ORIENTATION})
        OnUpdateCommandUI(id, when3D);
    OnCommand(ID_RESET_CHART_PROPERTIES, [this] { OnResetChartProperties(); });
    OnCommand(ID_TOOLBAR_STANDARD,
              [this]
              {
                  // findChild searches by object name, so the bar must carry kToolBarTitle as its
                  // name for this command and its check mark to work.
                  if (QToolBar* bar = findChild<QToolBar*>(kToolBarTitle))
                      bar->setVisible(!bar->isVisible());
              });
    OnUpdateCommandUI(ID_TOOLBAR_STANDARD,
                      [this](zp::ui::CCmdUI* ui)
                      {
                          QToolBar* bar = findChild<QToolBar*>(kToolBarTitle);
                          ui->Enable(TRUE);
                          // Asks whether the bar itself was hidden. isVisible would also be false
                          // while the whole window is hidden, and the check mark would then drop
                          // for a bar that is still switched on.
                          ui->SetCheck(bar && !bar->isHidden());
                      });
    OnCommand(ID_STATUS_BAR, [this] { statusBar()->setVisible(statusBar()->isHidden()); });
    OnUpdateCommandUI(ID_STATUS_BAR,
                      [this](zp::ui::CCmdUI* ui)
                      {
                          ui->Enable(TRUE);
                          ui->SetCheck(!statusBar()->isHidden());
                      });
    for (int trace = 0; trace < 7; ++trace)
    {
        const UINT id = kMarkerTraceIds[static_cast<std::size_t>(trace)];
        // The trace number is captured by value because the handler runs long after the loop has
        // ended. The same number indexes the marker ids and the request's statistics: 0 to 2 are
        // average, maximum and minimum, and 3 to 6 are the four thresholds.
        OnCommand(id, [this, trace] { ToggleMarkerTrace(trace); });
        OnUpdateCommandUI(id,
                          [this, trace](zp::ui::CCmdUI* ui)
                          {
                              ui->SetCheck(m_markers.GetMarkerTrace(CChartMarkers::kMain) == trace);
                              // A marker can only sit on a trace that is drawn, so the item is
                              // offered only when the current request includes that statistic.
                              ui->Enable(MfIs2D(m_nShownType) &&
                                         m_current.m_bStatistic[static_cast<std::size_t>(trace)] != 0);
                          });
    }
    OnCommand(ID_CENTER_MARKER, [this] { OnCenterMarker(); });
    OnUpdateCommandUI(ID_CENTER_MARKER,
                      [this](zp::ui::CCmdUI* ui) {
                          ui->Enable(MfIs2D(m_nShownType) &&
                                     m_markers.GetMarkerTrace(CChartMarkers::kMain) != kPSVNoTrace);
                      });
    OnCommand(ID_DELTA, [this] { OnDelta(); });
    OnUpdateCommandUI(ID_DELTA,
                      [this](zp::ui::CCmdUI* ui)
                      {
                          // The delta marker is measured against the main one, so it cannot be
                          // switched on without it. OnDelta relies on this rule and does not test
                          // for a main marker itself.
                          ui->Enable(m_markers.GetMarkerTrace(CChartMarkers::kMain) != kPSVNoTrace);
                          ui->SetCheck(m_markers.GetMarkerTrace(CChartMarkers::kDelta) != kPSVNoTrace);
                      });
    OnCommand(ID_HELP_CONTENTS, [this] { m_app.ShowHelpContents(); });
    for (UINT id : kMfHelpIds)
        OnCommand(id, [this] { m_app.ShowHelpContents(); });
    OnCommand(ID_APP_ABOUT, [this] { m_app.OnAppAbout(); });
}

// The menus hold the very actions made by CreateCommands, and the tool bar uses the same ones.
// Greying or checking an action therefore shows in both places at once.
void CPSVMainFrame::CreateMenus()
{
    const auto item = [this](QMenu* menu, UINT id) { menu->addAction(FindCommand(id)); };
    QMenu* file = AddFrameMenu("&File");
    for (UINT id : {ID_FILE_NEW_GRAPH, ID_EXPORT})
        item(file, id);
    file->addSeparator();
    for (UINT id : {ID_PAGE_SETUP, ID_PRINT_PREVIEW, ID_PRINT})
        item(file, id);
    file->addSeparator();
    item(file, ID_APP_EXIT);
    QMenu* edit = AddFrameMenu("&Edit");
    item(edit, ID_EDIT_COPY);
    QMenu* view = AddFrameMenu("&View");
    QMenu* toolbar = view->addMenu("&Toolbar");
    // Submenus do not come from AddFrameMenu, so their updates are connected here. The routing
    // target is passed as a callback because the view that answers may have changed by the time
    // the menu opens.
    zp::ui::ConnectMenuUpdates(*toolbar, [this] { return GetRoutingTarget(); });
    item(toolbar, ID_TOOLBAR_STANDARD);
    item(view, ID_STATUS_BAR);
    view->addSeparator();
    for (UINT id : {ID_ZOOM_IN, ID_ZOOM_OUT, ID_RESET_ZOOM})
        item(view, id);
    view->addSeparator();
    for (UINT id : {ID_INCREASE_REF_LEVEL, ID_DECREASE_REF_LEVEL, ID_AUTO_REFERENCE})
        item(view, id);
    view->addSeparator();
    for (UINT id : {ID_ROTATE_UP, ID_ROTATE_DOWN, ID_ROTATE_RIGHT, ID_ROTATE_LEFT, ID_RESET_ORIENTATION})
        item(view, id);
    view->addSeparator();
    item(view, ID_RESET_CHART_PROPERTIES);
    QMenu* thresholds = view->addMenu("T&hresholds");
    zp::ui::ConnectMenuUpdates(*thresholds, [this] { return GetRoutingTarget(); });
    // The first id is the display switch and the other six choose what it displays, hence the
    // separator after the first only.
    for (UINT id = ID_THRESHOLDS_DISPLAY; id <= ID_THRESHOLDS_DISPLAY + 6; ++id)
    {
        item(thresholds, id);
        if (id == ID_THRESHOLDS_DISPLAY)
            thresholds->addSeparator();
    }
    view->addSeparator();
    item(view, ID_PROPERTIES);
    QMenu* marker = AddFrameMenu("&Marker");
    for (UINT id : kMarkerTraceIds)
        item(marker, id);
    marker->addSeparator();
    item(marker, ID_CENTER_MARKER);
    item(marker, ID_DELTA);
    QMenu* help = AddFrameMenu("&Help");
    item(help, ID_HELP_CONTENTS);
    help->addSeparator();
    item(help, ID_APP_ABOUT);
}

void CPSVMainFrame::CreateToolBar()
{
    QToolBar* bar = AddFrameToolBar(kToolBarTitle);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    // Zero stands for a separator in the list below, so it cannot be used as a command's id there.
    const UINT kSeparator = 0;
    const UINT entries[] = {ID_FILE_NEW_GRAPH,
                            ID_PROPERTIES,
                            kSeparator,
                            ID_ZOOM_IN,
                            ID_ZOOM_OUT,
                            ID_DECREASE_REF_LEVEL,
                            ID_INCREASE_REF_LEVEL,
                            ID_AUTO_REFERENCE,
                            kSeparator,
                            ID_THRESHOLDS_DISPLAY,
                            kSeparator,
                            ID_ROTATE_UP,
                            ID_ROTATE_DOWN,
                            ID_ROTATE_RIGHT,
                            ID_ROTATE_LEFT,
                            ID_RESET_ORIENTATION,
                            kSeparator,
                            ID_PRINT,
                            ID_HELP_CONTENTS};
    for (UINT id : entries)
    {
        if (id == kSeparator)
        {
            bar->addSeparator();
            continue;
        }
        QAction* action = FindCommand(id);
        // The button names the command as its tool tip does.
        action->setIconText(action->toolTip());
        bar->addAction(action);
    }
}

// Asks the routing target for the state of each recorded command and puts it on the action. Menus
// can refresh as they open, but tool bar buttons are always in sight, so this runs after each
// command of the main table, each new graph and each view switch.
void CPSVMainFrame::UpdateCommandStates()
{
    zp::ui::CCmdTarget* target = GetRoutingTarget();
    if (!target)
        return;
    for (UINT id : m_commandIds)
        if (QAction* action = FindCommand(id))
        {
            zp::ui::CCmdUI ui(action);
            ui.DoUpdate(*target);
        }
}

// The key one level above the application's section, where the bar state is kept: "Software\A\B"
// gives "Software\A". A path without a backslash gives an empty string. The window placement, by
// contrast, is stored below the section.
std::string CPSVMainFrame::ProfileKeyPath() const
{
    const std::string& section = m_app.SectionKeyPath();
    const std::size_t cut = section.rfind('\\');
    return cut == std::string::npos ? std::string() : section.substr(0, cut);
}

// A missing key or value simply leaves the layout that CreateToolBar built.
void CPSVMainFrame::LoadBarState()
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, ProfileKeyPath(), KEY_READ, key) != ERROR_SUCCESS)
        return;
    // restoreState checks the bytes and returns false for a layout it does not recognise. The
    // result is dropped because the default layout then stays in use.
    if (const auto state = key.ReadBinary(kBarSettings))
        (void)restoreState(
            QByteArray(reinterpret_cast<const char*>(state->data()), static_cast<int>(state->size())));
}

void CPSVMainFrame::SaveBarState()
{
    zp::reg::CRegistryKey key;
    // Create and not Open, so that the first save works for a user who has no such key yet.
    if (zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, ProfileKeyPath(), KEY_READ | KEY_WRITE, key) !=
        ERROR_SUCCESS)
        return;
    const QByteArray state = saveState();
    (void)key.WriteBinary(kBarSettings, std::vector<BYTE>(state.begin(), state.end()));
}

void CPSVMainFrame::ResetFirstActivation()
{
    g_bFirstActivation = true;
}

// Shows the window as the command says, where -1 means leave its visibility as it is. On the first
// activation the command stored at the last close takes precedence over the caller's.
void CPSVMainFrame::ActivateFrame(int nCmdShow)
{
    // Decided from the caller's command before the stored one can replace it. Called with -1 on
    // the first activation with a stored maximised state, the window is maximised but not brought
    // to the front.
    const bool bringToTop = nCmdShow != -1;
    if (g_bFirstActivation)
    {
        // Cleared before the restore is tried, so a missing or unreadable placement is not tried
        // again at the next activation.
        g_bFirstActivation = false;
        UINT stored = 0;
        if (RestoreWindowPlacement(stored))
            nCmdShow = static_cast<int>(stored);
    }
    switch (nCmdShow)
    {
    case -1:
        break;
    case static_cast<int>(zp::ui::SW_HIDE):
        hide();
        break;
    case static_cast<int>(zp::ui::SW_SHOWMINIMIZED):
        showMinimized();
        break;
    case static_cast<int>(zp::ui::SW_SHOWMAXIMIZED):
        showMaximized();
        break;
    default:
        show();
        break;
    }
    // On top and active once shown (a hidden window cannot take the focus).
    if (bringToTop)
    {
        raise();
        activateWindow();
    }
}

// Sets showCmd only when it returns TRUE. After a failure nothing has been applied and
// ActivateFrame goes on with the command it was given.
BOOL CPSVMainFrame::RestoreWindowPlacement(UINT& showCmd)
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, m_app.SectionKeyPath() + "\\Frame", KEY_READ, key) !=
        ERROR_SUCCESS)
        return FALSE;
    zp::ui::WINDOWPLACEMENT placement;
    if (!ViewerReadPlacement(key, placement))
        return FALSE;
    // The minimised and maximised positions are the window system's own here: the normal rectangle and
    // the show command are applied.
    SetWindowPlacement(placement);
    showCmd = placement.showCmd;
    return TRUE;
}

// Nothing is reported when the key cannot be created: closing goes on and the placement stored
// earlier remains.
void CPSVMainFrame::SaveWindowPlacement()
{
    zp::ui::WINDOWPLACEMENT placement;
    GetWindowPlacement(placement);
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, m_app.SectionKeyPath() + "\\Frame",
                                      KEY_READ | KEY_WRITE, key) != ERROR_SUCCESS)
        return;
    (void)zp::ui::WritePlacementValues(key.Handle(), placement);
    (void)key.WriteString("MinPositionX", std::to_string(placement.ptMinPosition.x));
    (void)key.WriteString("MinPositionY", std::to_string(placement.ptMinPosition.y));
    (void)key.WriteString("MaxPositionX", std::to_string(placement.ptMaxPosition.x));
    (void)key.WriteString("MaxPositionY", std::to_string(placement.ptMaxPosition.y));
}

// Runs the request dialog, then the graph. Until a first graph has succeeded there is nothing to
// fall back on, so a cancel or a failed run ends the program. Later, a cancel leaves the current
// request alone and a failed run brings back the previous one.
void CPSVMainFrame::OnNewGraph()
{
    // The way back for a failed run. It is taken before the dialog opens, while m_current still
    // describes the last graph.
    if (!m_app.IsFirstGraph())
        m_saved = m_current;
    // The dialog object is reused for each request, so its limits and its cancelled flag from the
    // last run are renewed before it opens.
    m_pDialog->SetFrequencyLimits(m_doc.GetFreqRangeStart(), m_doc.GetFreqRangeStop());
    m_pDialog->ResetCancelled();
    const int result = m_pDialog->DoModal();
    // A dialog ended otherwise than by OK (its loop ended under it) counts as cancelled.
    if (m_pDialog->IsCancelled() || result != zp::ui::IDOK)
    {
        if (m_app.IsFirstGraph())
            Quit();
        return;
    }
    // Copied only after OK. What was typed into a cancelled dialog never reaches m_current, which
    // the title, status and report texts are read from.
    m_current = m_pDialog->Request();
    if (m_doc.RunGraph(m_current))
        m_app.SetFirstGraph(false);
    else if (m_app.IsFirstGraph())
        Quit();
    else
        m_current = m_saved;
    UpdateCommandStates();
}

void CPSVMainFrame::SaveShownChartStyle()
{
    if (CPSVGraphView* view = ShownView())
        view->SaveChartStyle(m_nShownType);
}

// Empties the chart on show before another graph takes its place, so that old data is not seen
// under new headings. It does nothing when no graph is on show.
void CPSVMainFrame::LeaveShownGraph()
{
    CPSVGraphView* view = ShownView();
    if (!view)
        return;
    // Must come first: the steps below change the header and hide the X axis, and the style should
    // be saved as the user left it.
    SaveShownChartStyle();
    if (zp::chart::CChart2D* chart = view->Chart2D())
    {
        chart->SetHeader(" ");
        m_markers.ShowMarker(kPSVNoTrace, CChartMarkers::kMain, false);
        chart->SetSeriesCount(1, 0);
        chart->SetSeriesCount(2, 0);
        chart->SetAxisShown(zp::chart::Axis::X, false);
    }
    else if (zp::chart::CChart3D* chart3D = view->Chart3D())
    {
        // The fetched traces are released only when the next graph is of another type; a rerun of
        // the same type keeps them. The cast gives null when the type's dialog is missing or of
        // another class, and then nothing is released.
        if (m_nPendingType != m_nShownType)
            if (auto* data = dynamic_cast<CGetDataDialog*>(m_doc.FetchDialog(m_nShownType)))
                data->FreeTraces();
        chart3D->SetHeader(" ");
        chart3D->SetGridSize(0, 0);
    }
}

void CPSVMainFrame::ShowWidget(QWidget* widget)
{
    // indexOf is negative for a widget that is not a page yet, so a view is added once and merely
    // brought forward afterwards.
    if (m_pStack->indexOf(widget) < 0)
        m_pStack->addWidget(widget);
    m_pStack->setCurrentWidget(widget);
}

// Puts the view of the current request's type on show. Each view is built at its first use and
// then kept, so returning to a type reuses its widget. The document is told of the change too, and
// holds only the view that is on show.
void CPSVMainFrame::ShowGraphView()
{
    const int type = m_current.m_nGraphType;
    // The same type again needs no swap. Only the style is reloaded, and the title and the
    // document's view stay as they are.
    if (type == m_nShownType)
    {
        if (CPSVGraphView* view = ShownView())
            view->LoadChartStyle(m_current.m_nGraphType);
        return;
    }
    // Taken before m_nShownType changes below, while it still means the view being left.
    CPSVGraphView* old = ShownView();
    CPSVGraphView* view = View(type);
    // The range is tested before the table is indexed, and the factory before it is called,
    // because calling an empty std::function throws.
    if (!view && type >= 0 && type < kPSVGraphTypes && m_factories[static_cast<std::size_t>(type)])
    {
        view = m_factories[static_cast<std::size_t>(type)](m_app, m_doc, *this, m_pStack);
        // Without this link, commands offered to the shown view would not come on to the frame's
        // own handlers.
        view->SetNextCmdTarget(this);
        m_views[static_cast<std::size_t>(type)] = view;
    }
    m_nShownType = type;
    // Loaded before the swap, so the view appears with its style already set.
    if (view)
        view->LoadChartStyle(m_current.m_nGraphType);
    // The swap: the new view on show and in the document, the old one hidden and out of it.
    if (old)
    {
        old->OnActivateView(false);
        m_doc.SetView(old->GraphType(), nullptr);
    }
    if (view)
    {
        ShowWidget(view);
        m_doc.SetView(type, view);
        view->OnActivateView(true);
    }
    else
        ShowWidget(m_pStartView); // a graph type whose view is not built yet shows nothing
    const std::string label = CPerformanceStatisticsViewDoc::kTitlePrefix + m_app.GetLabel();
    // Only a known type has a name to index. For any other the title stays as it was.
    if (type >= 0 && type < kPSVGraphTypes)
        SetTitle(std::string(kMfGraphNames[type]) + " " + label);
    UpdateCommandStates();
}

// Null when nothing is on show or the graph on show is a 3D one. Callers use that result as their
// test of the graph's kind.
zp::chart::CChart2D* CPSVMainFrame::GetShown2DChart()
{
    CPSVGraphView* view = ShownView();
    return view && MfIs2D(m_nShownType) ? view->Chart2D() : nullptr;
}

void CPSVMainFrame::OnProperties()
{
    const int type = m_nShownType;
    if (!ShownView())
        return;
    CPropsDlg3D& dialog = *m_pPropsDlg;
    // The dialog lives as long as the frame, so it is filled again from the document on each call
    // and would otherwise keep the values of an earlier graph.
    dialog.SetFromDocument(m_doc, m_app.GetRefLevelStep(), type);
    (void)dialog.SetGraphType(type);
}

zp::chart::CChart3D* CPSVMainFrame::GetShown3DChart()
{
    CPSVGraphView* view = ShownView();
    return view && MfIs3D(m_nShownType) ? view->Chart3D() : nullptr;
}

// Runs one operation on the shown view with a 3D chart held in batch mode, so its separate changes
// are taken as one. A 2D chart is not touched here. The chart is looked up once and used again
// afterwards, so the operation must not switch or delete the view.
void CPSVMainFrame::RunBracketed(const std::function<void(CPSVGraphView&)>& op)
{
    CPSVGraphView* view = ShownView();
    if (!view)
        return;
    zp::chart::CChart3D* chart = GetShown3DChart();
    if (chart)
        chart->SetBatch(true);
    op(*view);
    if (chart)
        chart->SetBatch(false);
}

void CPSVMainFrame::RotateBy(double tilt, double turn)
{
    zp::chart::CChart3D* chart = GetShown3DChart();
    if (!chart)
        return;
    const zp::chart::Chart3DModel& model = chart->Model();
    // The perspective is passed back unchanged because SetView takes all three values together.
    // The sums are not limited here.
    chart->SetView(model.tilt + tilt, model.perspective, model.turn + turn);
}

// With no graph on show neither lookup gives a chart, and the clipboard keeps what it had.
void CPSVMainFrame::OnCopy()
{
    if (zp::chart::CChart2D* chart = GetShown2DChart())
        (void)chart->CopyToClipboard(3);
    else if (zp::chart::CChart3D* chart3D = GetShown3DChart())
        (void)chart3D->CopyToClipboard(3);
}

void CPSVMainFrame::OnResetChartProperties()
{
    CPSVGraphView* view = ShownView();
    if (!view)
        return;
    view->ResetChartStyle();
    // The 2D reset puts the marker's own colour back on it.
    const int trace = m_markers.GetMarkerTrace(CChartMarkers::kMain);
    if (MfIs2D(m_nShownType) && trace != kPSVNoTrace)
        m_markers.SetMarkerColour(trace);
}

// No main marker: it appears on the chosen trace. Already on that trace: it is hidden. On another:
// it moves, and a delta marker moves with it, since both must read the same trace. With both on
// trace 0, choosing 2 moves both to 2, and choosing 2 again hides the main one.
void CPSVMainFrame::ToggleMarkerTrace(int trace)
{
    const int main = m_markers.GetMarkerTrace(CChartMarkers::kMain);
    if (main == kPSVNoTrace)
        m_markers.ShowMarker(trace, CChartMarkers::kMain, true);
    else if (main == trace)
        m_markers.ShowMarker(trace, CChartMarkers::kMain, false);
    else
    {
        m_markers.MoveMarkerToTrace(trace, CChartMarkers::kMain);
        if (m_markers.GetMarkerTrace(CChartMarkers::kDelta) != kPSVNoTrace)
            m_markers.MoveMarkerToTrace(trace, CChartMarkers::kDelta);
    }
}

void CPSVMainFrame::OnCenterMarker()
{
    zp::chart::CChart2D* chart = GetShown2DChart();
    if (!chart)
        return;
    for (int marker : {CChartMarkers::kMain, CChartMarkers::kDelta})
    {
        // The main marker is not tested because the command is greyed without one. The delta
        // marker is optional, and being last in the list it can end the loop.
        if (marker == CChartMarkers::kDelta && m_markers.GetMarkerTrace(marker) == kPSVNoTrace)
            break;
        chart->SetBatch(true);
        m_markers.CenterMarker(marker);
        chart->SetBatch(false);
    }
}

// One call switches both ways: the last argument is true only when no delta marker is on show. The
// delta marker starts on the main marker's trace.
void CPSVMainFrame::OnDelta()
{
    m_markers.ShowMarker(m_markers.GetMarkerTrace(CChartMarkers::kMain), CChartMarkers::kDelta,
                         m_markers.GetMarkerTrace(CChartMarkers::kDelta) == kPSVNoTrace);
}

// The names of the statistics in the current request: the single one chosen for a 3D graph, or one
// per line for a 2D graph. Empty for any other type.
std::string CPSVMainFrame::GetStatisticText() const
{
    const auto name = [this](int statistic) -> std::string
    {
        if (statistic >= 0 && statistic <= 2)
            return kMfStatisticNames[statistic];
        // The document's list starts at 0, so statistic 3 takes the first threshold's name and 6
        // the fourth's.
        if (statistic >= 3 && statistic <= 6)
            return "% Exceeding " + m_doc.GetThresholdNames()[static_cast<std::size_t>(statistic - 3)];
        return {};
    };
    const int type = m_current.m_nGraphType;
    if (MfIs3D(type))
        return name(m_current.m_nRadio);
    if (!MfIs2D(type))
        return {};
    std::string text;
    for (int statistic = 0; statistic < kPSVStatistics; ++statistic)
        if (m_current.m_bStatistic[static_cast<std::size_t>(statistic)])
            text += name(statistic) + "\n ";
    // Removes the last line break and space. Average and minimum give "Average\n Minimum\n ", cut
    // to "Average\n Minimum". With nothing chosen the text is empty, and the test keeps the
    // unsigned size from wrapping round.
    if (text.size() >= 2)
        text.resize(text.size() - 2);
    return text;
}

std::string CPSVMainFrame::GetStartTimeText() const
{
    switch (m_nShownType)
    {
    case PSV_TIME_WINDOW_DETAIL:
    case PSV_24_HOUR:
        // The start is read from the last trace and the end, in GetEndTimeText, from trace 0, so
        // the traces run from latest to earliest. The count is tested first, as an empty set would
        // give index -1.
        if (const auto* data = dynamic_cast<const CGetDataDialog*>(m_doc.FetchDialog(m_nShownType)))
            return data->GetTraceCount() > 0 ? data->FirstLabel(data->GetTraceCount() - 1) : std::string();
        return {};
    case PSV_MULTI_DAY:
        return MfTimeOfDay(m_current.m_multiDayStart);
    case PSV_MULTI_DAY_TIME_WINDOW:
    {
        // The window's opening on the end date: that date decides the local time's offset.
        std::tm start{};
        std::tm end{};
        if (!MfLocalParts(m_current.m_mdtwStart, start) || !MfLocalParts(m_current.m_mdtwEnd, end))
            return {};
        // Joins the end's date with the start's hour and minute. The tm fields count years from
        // 1900 and months from 0, so a tm_year of 100 and a tm_mon of 6 must be passed as 2000 and
        // 7.
        CZPDateTime on;
        (void)on.SetFromParts(end.tm_year + 1900, end.tm_mon + 1, end.tm_mday, start.tm_hour, start.tm_min, 0,
                              TRUE);
        return MfTimeOfDay(on);
    }
    case PSV_ONE_FREQ_TIME_WINDOW:
    {
        // The time of day of the first point of the first trace.
        const StatisticTraceSet& set = m_doc.GetStatisticTraceSet();
        // A set without traces or a trace without points has no first time to read, so the text is
        // empty.
        if (set.nCount <= 0 || set.traces[0].nPoints <= 0)
            return {};
        CZPDateTime first;
        const time_t t = set.traces[0].times[0];
        first.SetFromTimeT(&t);
        return MfTimeOfDay(first);
    }
    case PSV_TIME_WINDOW_SUMMARY:
        return m_doc.GetStatisticTraceSet().strStartTime;
    default:
        return {};
    }
}

std::string CPSVMainFrame::GetEndTimeText() const
{
    switch (m_nShownType)
    {
    case PSV_TIME_WINDOW_DETAIL:
    case PSV_24_HOUR:
        if (const auto* data = dynamic_cast<const CGetDataDialog*>(m_doc.FetchDialog(m_nShownType)))
            return data->GetTraceCount() > 0 ? data->SecondLabel(0) : std::string();
        return {};
    case PSV_MULTI_DAY:
        return MfTimeOfDay(m_current.m_multiDayEnd);
    case PSV_MULTI_DAY_TIME_WINDOW:
        // Needs no rebuilding as the start does: this value already carries the end date, so its
        // own local offset is the right one.
        return MfTimeOfDay(m_current.m_mdtwEnd);
    case PSV_ONE_FREQ_TIME_WINDOW:
    case PSV_TIME_WINDOW_SUMMARY:
        return m_doc.GetStatisticTraceSet().strStopTime;
    default:
        return {};
    }
}

void CPSVMainFrame::SetStatusPane(int pane, const std::string& text)
{
    (void)SetPaneText(pane, text);
}

const StatisticTraceSet& CPSVMainFrame::GetTraceSet() const
{
    return m_doc.GetStatisticTraceSet();
}

double CPSVMainFrame::GetUnitsOffset() const
{
    return m_app.GetLevelOffset();
}

// Thresholds count from 1 here, so 1 is the first name in the document's list. Zero, negative
// numbers and anything above 4 give an empty string.
std::string CPSVMainFrame::GetThresholdName(int threshold) const
{
    return threshold >= 1 && threshold <= 4
               ? m_doc.GetThresholdNames()[static_cast<std::size_t>(threshold - 1)]
               : std::string();
}

void CPSVMainFrame::SetTitle(const std::string& text)
{
    setWindowTitle(QString::fromStdString(text));
}

// Queued and not called directly, so the caller returns before OnNewGraph opens its modal dialog.
// The message arrives in OnMessage.
void CPSVMainFrame::PostNewGraph()
{
    (void)m_pPost->Post(zp::ui::WM_USER + ID_FILE_NEW_GRAPH);
}

// Also only queued. OnNewGraph can call it and still return normally, and the loop is ended later
// from OnMessage.
void CPSVMainFrame::Quit()
{
    m_bQuitPosted = true;
    (void)m_pPost->Post(WM_VIEWER_QUIT);
}

QMenuBar* CPSVMainFrame::MenuBar()
{
    return menuBar();
}

// Resets the dialog's copy as well as the frame's; otherwise the next New Graph would open with
// the old entries. The request saved for going back is left alone.
void CPSVMainFrame::ResetRequests()
{
    m_current.SetDefaults();
    m_pDialog->Request().SetDefaults();
}

LPARAM CPSVMainFrame::OnMessage(UINT nMsg, WPARAM, LPARAM)
{
    if (nMsg == zp::ui::WM_USER + ID_FILE_NEW_GRAPH)
        OnNewGraph();
    else if (nMsg == WM_VIEWER_QUIT)
        QCoreApplication::exit(0); // the loop ends at once; the program's exit saves the settings
    return 0;
}

void CPSVMainFrame::OnTimer(UINT nIDEvent)
{
    if (nIDEvent == kKeepAliveTimer)
        m_app.PingServer();
}

// Translates the id that Qt assigned into the fixed id OnTimer expects. Other timers go to the
// base class, which would otherwise never see its own.
void CPSVMainFrame::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_nKeepAliveTimer)
        OnTimer(kKeepAliveTimer);
    else
        zp::ui::CFrameWnd::timerEvent(event);
}

void CPSVMainFrame::changeEvent(QEvent* event)
{
    zp::ui::CFrameWnd::changeEvent(event);
    // Closing the window also changes its activation. The flag keeps that late event away from the
    // view once OnClose has begun.
    if (event->type() == QEvent::ActivationChange && !m_bClosed)
        if (CPSVGraphView* view = ShownView())
            view->OnFrameActivation(isActiveWindow());
}

// The settings are saved first, while the window, its bars and the shown view still exist, and
// only then is the application shut down and the event loop told to end.
void CPSVMainFrame::OnClose()
{
    if (m_bClosed)
        return;
    // Set before anything else, so a second close arriving during the steps below returns at once
    // and nothing is saved or shut down twice.
    m_bClosed = true;
    SaveBarState();
    SaveWindowPlacement();
    SaveShownChartStyle();
    // Stopped before ExitInstance, so no keep-alive ping can follow the shutdown.
    killTimer(m_nKeepAliveTimer);
    m_app.ExitInstance();
    QCoreApplication::quit();
}
