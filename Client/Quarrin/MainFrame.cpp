// The 3D view's main window.
#include "Client/Quarrin/MainFrame.h"

#include "Client/Quarrin/ConfigDialog.h"
#include "Client/Quarrin/QuarrinExport.h"
#include "Client/Quarrin/QuarrinReport.h"
#include "Client/Quarrin/Wendle3DView.h"

#include "Client/ViewerCommon/ViewerAboutDlg.h"
#include "Client/ViewerCommon/ViewerCsv.h"
#include "Client/ViewerCommon/ViewerHelp.h"
#include "Client/ViewerCommon/ViewerPlacement.h"
#include "Client/ViewerCommon/ViewerReport.h"
#include "Client/ViewerCommon/ViewerReportSetup.h"

#include "Chart/Chart3D.h"
#include "Registry/RegistryKey.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include <initializer_list>
#include <optional>

namespace
{
// Decimal text, since SavePlacement stores the four minimum and maximum positions as strings.
std::string FramePosition(LONG v)
{
    return std::to_string(v);
}
} // namespace

// The view is made with the frame as its parent, so Qt deletes it and m_pView stays a plain
// pointer. The commands are created here, but their enabling waits for AttachApp.
CMainFrame::CMainFrame(CWendle3DApp& app)
    : m_app(app), m_pView(new CWendle3DView(this)), m_pPost(std::make_shared<zp::ui::CPostTarget>(this)),
      m_pReportSetup(std::make_unique<CViewerReportSetup>(EReportSetupBuild::Quarrin, kHelpFile, this)),
      m_snapshots(app)
{
    setObjectName("QuarrinMainFrame");
    resize(kWidth, kHeight);
    setCentralWidget(m_pView);
    // Date, time, units and the plan's version, each as wide as its indicator text.
    SetIndicators({std::string(17, ' '), std::string(18, ' '), std::string(16, ' '), std::string(29, ' ')});
    CreateCommands();
    // The chart's state travels as its bytes: no temporary file.
    m_snapshots.SetChartState(
        [this]
        {
            // Held in a local so that begin and end belong to the same array; two calls of
            // SaveState would yield iterators into two different ones.
            const QByteArray state = m_pView->Chart().SaveState();
            return std::vector<std::uint8_t>(state.begin(), state.end());
        });
}

CMainFrame::~CMainFrame()
{
    // The post target is a shared_ptr, so a copy held elsewhere can outlive the frame; it is
    // detached while the frame still exists.
    m_pPost->Detach();
}

// UpdateCommands comes last because its rules ask the application, which has its view and frame
// sink only after Attach.
void CMainFrame::AttachApp()
{
    m_app.Attach(*m_pView, *this);
    m_app.SetReportSetup(m_pReportSetup.get());
    UpdateCommands();
}

// Works in three stages: make each command with its handler, build the menus, fill the tool bar.
// Menus and bar look up the same QAction by id, so one setEnabled or setChecked shows in both
// places. The look-ups are used without a null test, so a new command must be added before the
// menu or bar list that names it.
void CMainFrame::CreateCommands()
{
    m_pBar = AddFrameToolBar(kToolBarTitle);
    m_pBar->setAllowedAreas(Qt::AllToolBarAreas);
    addToolBar(Qt::TopToolBarArea, m_pBar);
    const auto add = [&](UINT id, const char* text, std::function<void()> handler,
                         const QKeySequence& key = {}, const std::string& prompt = {}) -> QAction*
    {
        QAction* action = AddCommand(id, text, key, prompt);
        addAction(action); // its key works whatever is shown
        // The inner lambda copies the handler, because add's parameters are gone when the command
        // runs. A handler can change what the enabling rules read, as Run does with monitoring, so
        // the states are recomputed right after it.
        SetCommandHandler(id,
                          [this, handler]
                          {
                              handler();
                              UpdateCommands();
                          });
        return action;
    };
    // Qt flips the mark of a checkable action when it is triggered; the UpdateCommands after the
    // handler then sets it from the bar's real visibility.
    const auto checkable = [](QAction* action) { action->setCheckable(true); };
    const auto help = [this] { (void)ShowViewerHelp(this, kHelpFile); };

    // File.
    add(ID_RUN, "Ru&n", [this] { OnRun(); });
    add(ID_PAUSE, "P&ause", [this] { OnPause(); });
    add(
        ID_SAVE_SNAPSHOT, "&Save Snapshot\tCtrl+S", [this] { OnSaveSnapshot(); },
        QKeySequence(Qt::CTRL | Qt::Key_S));
    add(
        ID_COPY, "&Copy\tCtrl+C", [this] { (void)m_pView->Chart().CopyToClipboard(3); },
        QKeySequence(Qt::CTRL | Qt::Key_C));
    // Its prompt names Ctrl+E, but the command never had that key.
    add(
        ID_EXPORT, "&Export...", [this] { OnExport(); }, {}, "Export trace (Ctrl+E)");
    add(ID_PAGE_SETUP, "Page Set&up...", [this] { OnPageSetup(); });
    add(ID_PRINT_PREVIEW, "Print Pre&view", [this] { OnReport(true); });
    add(
        ID_PRINT, "&Print...\tCtrl+P", [this] { OnReport(false); }, QKeySequence(Qt::CTRL | Qt::Key_P));
    add(ID_EXIT, "E&xit", [this] { close(); });

    // View.
    add(
        ID_INCREASE_ZOOM, "&Increase Zoom\tCtrl+I", [this] { OnZoom(true); },
        QKeySequence(Qt::CTRL | Qt::Key_I));
    add(
        ID_DECREASE_ZOOM, "&Decrease Zoom\tCtrl+D", [this] { OnZoom(false); },
        QKeySequence(Qt::CTRL | Qt::Key_D));
    // The arrows run against the names: Ctrl+Down raises the reference level and Ctrl+Up lowers
    // it. The menu texts and the key sequences have to be changed together.
    add(
        ID_INCREASE_REF, "I&ncrease Ref Level\tCtrl+Down Arrow", [this] { m_app.RaiseLevel(); },
        QKeySequence(Qt::CTRL | Qt::Key_Down));
    add(
        ID_DECREASE_REF, "De&crease Ref Level\tCtrl+Up Arrow", [this] { m_app.LowerLevel(); },
        QKeySequence(Qt::CTRL | Qt::Key_Up));
    add(ID_AUTO_REFERENCE, "&Auto Reference", [this] { m_app.AutoReference(); });
    // Each rotation command changes one angle by 5: up and down take tilt by -5 and +5, right and
    // left take turn by +5 and -5.
    add(
        ID_ROTATE_UP, "Rotate &Up\tAlt+Up Arrow", [this] { OnRotate(-5.0, 0.0); },
        QKeySequence(Qt::ALT | Qt::Key_Up));
    add(
        ID_ROTATE_DOWN, "Rotate Do&wn\tAlt+Down Arrow", [this] { OnRotate(5.0, 0.0); },
        QKeySequence(Qt::ALT | Qt::Key_Down));
    add(
        ID_ROTATE_RIGHT, "Rotate &Right\tAlt+Right Arrow", [this] { OnRotate(0.0, 5.0); },
        QKeySequence(Qt::ALT | Qt::Key_Right));
    add(
        ID_ROTATE_LEFT, "Rotate &Left\tAlt+Left Arrow", [this] { OnRotate(0.0, -5.0); },
        QKeySequence(Qt::ALT | Qt::Key_Left));
    add(ID_RESET_ORIENTATION, "Reset &Orientation", [this] { m_app.ResetOrientation(); });
    add(ID_RESET_ZOOM, "Reset &Zoom", [this] { m_app.ResetZoom(); });
    add(ID_RESET_CHART_PROPERTIES, "Reset Chart Properties", [this] { m_pView->ResetChartProperties(); });
    checkable(add(ID_TOOLBAR_STANDARD, "S&tandard",
                  [this]
                  {
                      // Bars are found by window title, so a bar with another title is left alone.
                      // UpdateCommands uses the same title test for the check mark; changing the
                      // title in one place would break the match.
                      for (QToolBar* bar : findChildren<QToolBar*>())
                          if (bar->windowTitle() == kToolBarTitle)
                              bar->setVisible(!bar->isVisible());
                  }));
    checkable(
        add(ID_STATUS_BAR, "&Status Bar", [this] { statusBar()->setVisible(!statusBar()->isVisible()); }));
    add(
        ID_PROPERTIES, "&Properties\tAlt+Enter", [this] { OnProperties(); },
        QKeySequence(Qt::ALT | Qt::Key_Return));
    // Qt has separate codes for the main Return key and the keypad's Enter. setShortcuts replaces
    // the whole list, so Alt+Return is named again beside Alt+Enter.
    FindCommand(ID_PROPERTIES)
        ->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter)});
    // SetDisplay's first argument selects ribbon (true) or surface (false). The second is true
    // when the view is paused, historical or not monitoring, that is, when no live run is under
    // way.
    add(ID_SURFACE, "&Surface",
        [this] { m_app.SetDisplay(false, m_bPaused || m_app.IsHistorical() || !m_app.IsMonitoring()); });
    add(ID_RIBBON, "&Ribbon",
        [this] { m_app.SetDisplay(true, m_bPaused || m_app.IsHistorical() || !m_app.IsMonitoring()); });

    // Help.
    add(ID_HELP_CONTENTS, "Morvane 3D Monitoring View &Help", help);
    add(ID_ABOUT, "&About Morvane 3D Monitoring View", [this] { ShowAbout(); });
    // These ids have no text and go into no menu or bar; they open the same help as the Contents
    // command when invoked by id or key.
    for (UINT id : std::initializer_list<UINT>{ID_HELP_FINDER, ID_HELP_USING, ID_HELP, ID_DEFAULT_HELP})
        add(id, "", help);
    // The frame has one pane: the next and previous pane commands give the view the focus.
    add(
        ID_NEXT_PANE, "", [this] { m_pView->setFocus(); }, QKeySequence(Qt::Key_F6));
    add(
        ID_PREV_PANE, "", [this] { m_pView->setFocus(); }, QKeySequence(Qt::SHIFT | Qt::Key_F6));

    QMenu* file = menuBar()->addMenu("&File");
    // A 0 in the list stands for a separator. The casts to void give both arms of the conditional
    // the same type, which the bare Qt calls would not.
    for (UINT id : std::initializer_list<UINT>{ID_RUN, ID_PAUSE, 0u, ID_SAVE_SNAPSHOT, ID_COPY, ID_EXPORT, 0u,
                                               ID_PAGE_SETUP, ID_PRINT_PREVIEW, ID_PRINT, 0u, ID_EXIT})
        id ? (void)file->addAction(FindCommand(id)) : (void)file->addSeparator();
    QMenu* view = menuBar()->addMenu("&View");
    QMenu* toolbars = view->addMenu("&Toolbar");
    toolbars->addAction(FindCommand(ID_TOOLBAR_STANDARD));
    view->addAction(FindCommand(ID_STATUS_BAR));
    view->addSeparator();
    for (UINT id : std::initializer_list<UINT>{
             ID_INCREASE_ZOOM, ID_DECREASE_ZOOM, ID_INCREASE_REF, ID_DECREASE_REF, ID_AUTO_REFERENCE, 0u,
             ID_ROTATE_UP, ID_ROTATE_DOWN, ID_ROTATE_RIGHT, ID_ROTATE_LEFT, ID_RESET_ORIENTATION,
             ID_RESET_ZOOM, ID_RESET_CHART_PROPERTIES})
        id ? (void)view->addAction(FindCommand(id)) : (void)view->addSeparator();
    view->addSeparator();
    QMenu* trace = view->addMenu("T&race");
    trace->addAction(FindCommand(ID_SURFACE));
    trace->addAction(FindCommand(ID_RIBBON));
    view->addSeparator();
    view->addAction(FindCommand(ID_PROPERTIES));
    QMenu* helpMenu = menuBar()->addMenu("&Help");
    helpMenu->addAction(FindCommand(ID_HELP_CONTENTS));
    helpMenu->addSeparator();
    helpMenu->addAction(FindCommand(ID_ABOUT));
    // Monitoring, magnification and level belong to the application and the chart and can change
    // without a command, so each menu recomputes the states just before it opens.
    for (QMenu* menu : {file, view, toolbars, trace, helpMenu})
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommands(); });

    // The tool bar's twenty entries; each tip is the command's name.
    const UINT bar[] = {ID_RUN,
                        ID_PAUSE,
                        0,
                        ID_PROPERTIES,
                        0,
                        ID_INCREASE_ZOOM,
                        ID_DECREASE_ZOOM,
                        ID_DECREASE_REF,
                        ID_INCREASE_REF,
                        ID_AUTO_REFERENCE,
                        0,
                        ID_ROTATE_UP,
                        ID_ROTATE_DOWN,
                        ID_ROTATE_RIGHT,
                        ID_ROTATE_LEFT,
                        ID_RESET_ORIENTATION,
                        0,
                        ID_SAVE_SNAPSHOT,
                        ID_PRINT,
                        ID_HELP_CONTENTS};
    for (UINT id : bar)
    {
        if (id == 0)
        {
            m_pBar->addSeparator();
            continue;
        }
        QAction* action = FindCommand(id);
        // The tip is the menu text without its decoration: "&Print...\tCtrl+P" is cut at the tab
        // to "&Print...", loses the ampersand, then the three dots, and ends as "Print".
        QString name = action->text().section('\t', 0, 0);
        name.remove('&');
        if (name.endsWith("..."))
            name.chop(3);
        // The icon text and tip are set apart from the action's text, so the menus sharing this
        // action keep their mnemonic and key text.
        action->setIconText(name);
        action->setToolTip(name);
        m_pBar->addAction(action);
    }
}

void CMainFrame::ShowAbout()
{
    CViewerAboutDlg about("About Morvane 3D Monitoring View", "Version %d.%d", 1016, 1008, this);
    (void)about.DoModal();
}

// Derives the states afresh from the application, the chart and the bars, so it can be called at
// any time after AttachApp. Run and Pause exclude each other and are both off for a historical
// view, as is Save Snapshot. Of Surface and Ribbon, the one not now shown is enabled.
void CMainFrame::UpdateCommands()
{
    // Leaving out checked keeps the mark as it is, and an id without a command is passed over.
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
    const bool monitoring = m_app.IsMonitoring();
    set(ID_RUN, live && !monitoring);
    set(ID_PAUSE, live && monitoring);
    set(ID_SAVE_SNAPSHOT, live);
    // Both limits test the present magnification, not the one a step would reach: at exactly 2.0
    // Increase is still enabled, and at exactly 0.25 so is Decrease.
    const double magnification = m_pView->Chart().Model().magnification;
    set(ID_INCREASE_ZOOM, magnification <= kMostMagnification);
    set(ID_DECREASE_ZOOM, magnification >= kLeastMagnification);
    set(ID_INCREASE_REF, m_app.CanRaiseLevel());
    set(ID_DECREASE_REF, m_app.CanLowerLevel());
    // Qt reports a child as visible only when its window is shown too, so before the first showing
    // both marks come out clear. The update queued by showEvent corrects them.
    bool barShown = false;
    for (QToolBar* bar : findChildren<QToolBar*>())
        if (bar->windowTitle() == kToolBarTitle && bar->isVisible())
            barShown = true;
    set(ID_TOOLBAR_STANDARD, true, barShown);
    set(ID_STATUS_BAR, true, statusBar()->isVisible());
    set(ID_SURFACE, m_app.IsRibbonMode());
    set(ID_RIBBON, !m_app.IsRibbonMode());
}

void CMainFrame::OnRun()
{
    // Cleared whatever Run returns, so the flag tells that a run was asked for, not that it
    // succeeded.
    m_bPaused = false;
    (void)m_app.Run();
}

// Serves the Pause command and PauseForCommand alike, so m_bPaused is also true while a save,
// export or report has the view stopped for its own work.
void CMainFrame::OnPause()
{
    m_bPaused = true;
    m_app.Pause();
}

// A true result obliges the caller to call OnRun when its work is done. False means nothing was
// stopped, so a view the user had already paused stays paused afterwards.
bool CMainFrame::PauseForCommand(bool liveOnly)
{
    if ((liveOnly && m_app.IsHistorical()) || !m_app.IsMonitoring())
        return false;
    OnPause();
    return true;
}

void CMainFrame::OnSaveSnapshot()
{
    const bool resume = PauseForCommand(false);
    // Mode 0 saves through SaveFAT and mode 1 through SaveFAP; for another mode nothing is saved,
    // but a paused view still runs again.
    if (m_app.GetViewMode() == 0)
        (void)m_snapshots.SaveFAT();
    else if (m_app.GetViewMode() == 1)
        (void)m_snapshots.SaveFAP();
    // If the frame was closed during the save, OnClose has already run ExitInstance, and OnRun
    // would start monitoring again in an application that has exited.
    if (resume && !m_bClosed)
        OnRun();
}

void CMainFrame::OnExport()
{
    const bool resume = PauseForCommand(true);
    zp::ui::FileDialogRequest request;
    request.bOpen = false;
    request.defaultExt = "csv";
    // Folder and pattern are joined as they are, with no separator put between them.
    request.fileName = ViewerExportFolder() + "*.csv";
    request.filter = "Comma Delimited Format (*.csv) | *.csv ||";
    request.bOverwritePrompt = true;
    std::string path;
    // Cancel skips the export but still reaches the resume below. An export error is shown while
    // the view is paused, so the live run waits for the message box to be answered.
    if (zp::ui::UiService().GetFileName(this, request, path))
    {
        if (const int error = ExportQuarrinView(m_app, path); error != 0)
            (void)zp::ui::UiMessageBox(this, ViewerFileErrorText(error, path),
                                       zp::ui::MB_OK | zp::ui::MB_ICONERROR);
    }
    if (resume)
        OnRun();
}

void CMainFrame::OnPageSetup()
{
    (void)m_pReportSetup->DoModal();
}

void CMainFrame::OnReport(bool preview)
{
    const bool resume = PauseForCommand(true);
    // A factory set through SetReportFactory takes precedence over the standard report. When
    // neither yields a document, nothing is printed and the view still resumes.
    std::unique_ptr<IViewerReport> report = m_reportFactory ? m_reportFactory() : CreateViewerReport();
    if (report)
    {
        // The report is filled from the application and the chart before it is published or
        // printed, with live monitoring stopped so that both describe the same moment.
        BuildQuarrinReport(m_app, *report, m_pReportSetup->GetReportTitle(), &m_pView->Chart());
        const short number = QuarrinReportTemplate(m_app.GetViewMode());
        if (preview)
            (void)report->PublishReport(number);
        else
            report->JustPrint(number);
        report->Detach();
    }
    if (resume)
        OnRun();
}

// Loads the dialog from the current settings, runs it, and hands the result to the application in
// one ApplyDisplaySettings call, so the fields take effect together.
void CMainFrame::OnProperties()
{
    CConfigDialog dialog(this);
    const QuarrinDisplaySettings now = m_app.DisplaySettings();
    dialog.SetFrequencyLimits(0.5, 85.0);
    dialog.SetRibbon(m_app.IsRibbonMode());
    dialog.SetRealFrequencies(m_app.RealFrequencies(), m_app.RealCount());
    dialog.SetStepText(now.stepText);
    dialog.SetRange(now.range);
    dialog.SetStartFrequency(now.start);
    dialog.SetStopFrequency(now.stop);
    dialog.SetNumTraces(now.traces);
    const auto& model = m_pView->Chart().Model();
    // Index 2 is the value axis, which the numbered chart operations call axis 3. The cast drops
    // the fraction: a span of 79.9 becomes 79.
    dialog.SetChartRange(static_cast<int>(model.axes[2].max - model.axes[2].min));
    dialog.SetDataSpan(m_app.Level().GetDataSpan());
    dialog.SetTracesFixed(m_app.GetViewMode() == 1 || m_app.IsHistorical());
    const int result = dialog.DoModal();
    // Stored before the result is tested, so the data span is taken over after Cancel as well; the
    // settings below need OK.
    m_app.Level().SetDataSpan(dialog.GetDataSpan());
    if (result != zp::ui::IDOK)
        return;
    QuarrinDisplaySettings next;
    next.start = dialog.GetStartFrequency();
    next.stop = dialog.GetStopFrequency();
    next.range = dialog.GetRange();
    next.stepText = dialog.GetStepText();
    next.traces = dialog.GetNumTraces();
    m_app.ApplyDisplaySettings(next, m_app.IsHistorical() || !m_app.IsMonitoring());
}

void CMainFrame::OnZoom(bool increase)
{
    // Four steps of the chart's zoom drag at the chart area's centre: one step of 1.25.
    zp::chart::CChart3D& chart = m_pView->Chart();
    const QRect box = chart.PlotRect();
    const int a = box.left();
    const int b = box.top();
    const int c = box.width();
    const int d = box.height();
    const int x = (c + a) / 2;
    const int y = (d + b) / 2;
    // The drag covers an eighth of the plot height: 400 gives 50, downward to increase and upward
    // to decrease, as y grows down the screen. The division is in integers, so below a height of 8
    // there is no movement.
    const int to = increase ? y + d / 8 : y - d / 8;
    (void)chart.InteractionStep(1, x, y);
    (void)chart.InteractionStep(5, x, y);
    (void)chart.InteractionStep(5, x, to);
    (void)chart.InteractionStep(2, x, to);
}

// Changes are relative to the present view and perspective passes through unchanged: with tilt at
// 30, Rotate Up passes -5 and sets 25.
void CMainFrame::OnRotate(double tilt, double turn)
{
    zp::chart::CChart3D& chart = m_pView->Chart();
    const auto& m = chart.Model();
    chart.SetView(m.tilt + tilt, m.perspective, m.turn + turn);
}

bool CMainFrame::OnHistorical(bool fap, long snapshotUid, long token, const std::string& server)
{
    const bool shown = m_snapshots.Historical(fap, snapshotUid, token, server);
    // Done on failure too, since the attempt may have changed what the rules read. A historical
    // view turns off Run, Pause and Save Snapshot.
    UpdateCommands();
    return shown;
}

// The base class is named in the call because this override hides its method; an unqualified call
// would recurse without end.
void CMainFrame::SetPaneText(int pane, const std::string& text)
{
    (void)zp::ui::CFrameWnd::SetPaneText(pane, text);
}

void CMainFrame::SetTitle(const std::string& text)
{
    setWindowTitle(QString::fromStdString(text));
}

// Posts instead of calling close, so the caller returns at once and the close happens later in
// OnMessage, on the GUI thread.
void CMainFrame::PostQuit()
{
    (void)m_pPost->Post(WM_VIEWER_QUIT);
}

// OnMessage has no branch for this message: its arrival is the whole effect, giving the event loop
// a turn.
void CMainFrame::WakeIdle()
{
    (void)m_pPost->Post(WM_VIEWER_WAKE);
}

// False tells the caller that the notice was not queued, so no OnNewData will follow from it.
bool CMainFrame::PostUpdate()
{
    return m_pPost->Post(WM_TIMER, 0, 0) != FALSE;
}

LPARAM CMainFrame::OnMessage(UINT nMsg, WPARAM, LPARAM)
{
    // Any WM_TIMER is the raw store's new-data notice.
    if (nMsg == WM_TIMER && !m_bClosed)
    {
        // Notices queued before the close can still arrive after it; the m_bClosed test above
        // keeps them from an application whose ExitInstance has run.
        m_app.OnNewData();
        UpdateCommands();
    }
    else if (nMsg == WM_VIEWER_QUIT)
        close();
    return 0;
}

void CMainFrame::showEvent(QShowEvent* event)
{
    zp::ui::CFrameWnd::showEvent(event);
    // Later showings leave the window where the user has put it.
    if (m_bActivated)
        return;
    // Set before the work is queued, so another show event arriving first does not queue it twice.
    m_bActivated = true;
    // Once the window system has placed the shown window.
    QMetaObject::invokeMethod(
        this,
        [this]
        {
            // The order matters: bars and placement are restored first, and UpdateCommands comes
            // last so that the check marks reflect the bars as restored.
            LoadBarState();
            (void)ReadPlacement();
            raise();
            activateWindow();
            UpdateCommands();
        },
        Qt::QueuedConnection);
}

// Shared by ReadPlacement and SavePlacement, so both use the same key; with a changed path,
// placements stored earlier are no longer found.
std::string CMainFrame::FrameKeyPath() const
{
    return "Software\\Kestrow\\Morvane 3D Monitoring View\\All Versions\\Settings\\Frame";
}

// Applies a placement in either case: false means that some value was missing and the requested
// show command was used, not that the window was left alone.
bool CMainFrame::ReadPlacement()
{
    zp::ui::WINDOWPLACEMENT placement;
    // Zeroed so that a show command the registry did not supply can be recognised below.
    placement.flags = 0;
    placement.showCmd = 0;
    bool complete = false;
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, FrameKeyPath(), KEY_READ, key) == ERROR_SUCCESS)
        complete = ViewerReadPlacement(key, placement);
    // What is 0 (not read, or stored so) takes the built-in placement.
    zp::ui::WindowRect& r = placement.rcNormalPosition;
    // In Win32 terms 0 is SW_HIDE and 1 is SW_SHOWNORMAL, so a stored 0 does not bring the window
    // up hidden.
    if (placement.showCmd == 0)
        placement.showCmd = 1;
    // Each edge is replaced on its own: a stored left of 0 with a right of 900 gives 50 to 900.
    if (r.left == 0)
        r.left = 50;
    if (r.top == 0)
        r.top = 50;
    if (r.right == 0)
        r.right = 530;
    if (r.bottom == 0)
        r.bottom = 470;
    for (LONG* v : {&placement.ptMinPosition.x, &placement.ptMinPosition.y, &placement.ptMaxPosition.x,
                    &placement.ptMaxPosition.y})
        if (*v == 0)
            *v = -1;
    // A complete placement's show command replaces the requested one.
    if (!complete)
        placement.showCmd = m_nRequestedShow;
    m_nAppliedShow = placement.showCmd;
    SetWindowPlacement(placement);
    return complete;
}

// If the key cannot be opened or created, nothing is stored and no message appears, so closing
// goes on.
void CMainFrame::SavePlacement()
{
    zp::ui::WINDOWPLACEMENT placement;
    GetWindowPlacement(placement);
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, FrameKeyPath(), KEY_READ | KEY_WRITE, key) !=
        ERROR_SUCCESS)
        return;
    (void)zp::ui::WritePlacementValues(key.Handle(), placement);
    (void)key.WriteString("MinPositionX", FramePosition(placement.ptMinPosition.x), false);
    (void)key.WriteString("MinPositionY", FramePosition(placement.ptMinPosition.y), false);
    (void)key.WriteString("MaxPositionX", FramePosition(placement.ptMaxPosition.x), false);
    (void)key.WriteString("MaxPositionY", FramePosition(placement.ptMaxPosition.y), false);
}

void CMainFrame::SaveBarState()
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, CWendle3DView::kAppKey, KEY_READ | KEY_WRITE, key) !=
        ERROR_SUCCESS)
        return;
    // Qt's saveState identifies bars by object name and covers their position and visibility. It
    // is kept under the view's application key, apart from the placement's Frame key.
    const QByteArray state = saveState();
    (void)key.WriteBinary(kBarSettings, std::vector<BYTE>(state.begin(), state.end()));
}

void CMainFrame::LoadBarState()
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, CWendle3DView::kAppKey, KEY_READ, key) !=
        ERROR_SUCCESS)
        return;
    // Without a stored value the layout made by CreateCommands stays. The bars have to exist by
    // now, since restoreState arranges existing bars and creates none.
    if (const auto state = key.ReadBinary(kBarSettings))
        (void)restoreState(
            QByteArray(reinterpret_cast<const char*>(state->data()), static_cast<int>(state->size())));
}

void CMainFrame::OnClose()
{
    if (m_bClosed)
        return;
    // Set before the work below, so a second close request returns at once and OnMessage stops
    // passing on new data.
    m_bClosed = true;
    // The style as the user left it on the chart, the bars, the placement, then the application's exit.
    m_pView->SaveChartStyle();
    SaveBarState();
    SavePlacement();
    // Comes after the three saves, which still need the view and the frame in their final state.
    m_app.ExitInstance();
    QCoreApplication::quit();
}
