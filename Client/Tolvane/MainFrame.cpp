/*
 * Hosts the analyzer's view, menus, toolbars and status bar, and stands between the document and
 * the view. Document messages arrive in OnMessage, where the frame acts first and queues those
 * meant for the view through ForwardToView. Commands go to the view's target if it has one, with
 * the frame's own commands behind it. Three timers drive the status refresh, the security check
 * and the ping. OnClose stops them, shuts the document down and stores the window and toolbar
 * state in the registry.
 */
#include "Client/Tolvane/MainFrame.h"

#include "Client/Tolvane/DemodAnalyzerDoc.h"
#include "Client/Tolvane/DemodView.h"
#include "Client/Tolvane/LevelConvert.h"
#include "Client/Tolvane/TolvaneText.h"

#include "Client/ViewerCommon/ViewerAboutDlg.h"
#include "Client/ViewerCommon/ViewerHelp.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSessionManager>
#include <QStatusBar>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>

#include <cstdio>
#include <cstdlib>

namespace
{
constexpr UINT ID_TOLVANE_RUN = 32782;
constexpr UINT ID_TOLVANE_PAUSE = 32783;
constexpr UINT ID_TOLVANE_RESET_DATA = 32784;
constexpr UINT ID_TOLVANE_SAVE_SNAPSHOT = 32785;
constexpr UINT ID_TOLVANE_PROPERTIES = 32793;
constexpr UINT ID_TOLVANE_MARKER_LEFT = 32794;
constexpr UINT ID_TOLVANE_MARKER_RIGHT = 32795;
constexpr UINT ID_TOLVANE_PRINT = 57607;
constexpr UINT ID_TOLVANE_PRINT_PREVIEW = 57609;
constexpr UINT ID_TOLVANE_EXPORT = 32786;
constexpr UINT ID_TOLVANE_SHOW_LATEST = 32787;
constexpr UINT ID_TOLVANE_SHOW_ALL = 32788;
constexpr UINT ID_TOLVANE_RESET_CHART = 32789;
constexpr UINT ID_TOLVANE_FIND_MAX_MER = 32796;
constexpr UINT ID_TOLVANE_FIND_MIN_MER = 32797;
constexpr UINT ID_TOLVANE_FIND_MAX_LEVEL = 32798;
constexpr UINT ID_TOLVANE_FIND_MIN_LEVEL = 32799;
constexpr UINT ID_TOLVANE_HELP_BUTTON = 32800;
constexpr UINT ID_TOLVANE_TOGGLE_STANDARD = 32790;
constexpr UINT ID_TOLVANE_TOGGLE_MARKERS = 32791;
constexpr UINT ID_TOLVANE_ABOUT = 57664;
constexpr UINT ID_TOLVANE_EXIT = 57665;
// All of these ids open the same help. The first is the one placed in the Help menu.
constexpr UINT kTolvaneHelpCommands[] = {32781, 57666, 57667, 57669, 57670, 57671};

constexpr const char* kTolvaneBarValue = "State";

// True until the first activation of the process places the window.
bool g_bTolvaneFirstActivation = true;

// The format must contain exactly one conversion, for a double. Text beyond 63 characters is cut
// off.
std::string TolvanePrintf(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string TolvaneSettingsPath(const char* sub)
{
    return std::string(CMainFrame::kProfileKey) + "\\" + sub;
}
} // namespace

CMainFrame::CMainFrame(CDemodAnalyzerDoc& doc, QWidget* parent)
    : zp::ui::CFrameWnd(parent), m_doc(doc), m_pPost(std::make_shared<zp::ui::CPostTarget>(this))
{
    setObjectName("TolvaneMainFrame");
    resize(kWidth, kHeight);
    auto* view = new CDemodPlaceholderView(doc, this);
    setCentralWidget(view);
    m_pView = view;
    // The status bar's own small font, so that the nine panes of the Filter trigger with an overrange fit
    // the window's 800 pixels.
    QFont small = statusBar()->font();
    small.setPointSizeF(small.pointSizeF() * 0.7);
    statusBar()->setFont(small);
    statusBar()->setSizeGripEnabled(false);
    // Has to come before SetView, which refreshes the commands' state, and before RestoreBarState,
    // which needs the toolbars to exist.
    CreateCommands();
    SetView(view);
    // The target is looked up at each call, so a view installed later by SetCentralView takes part
    // in the routing without registering again.
    SetCommandRouting(
        [this]() -> zp::ui::CCmdTarget*
        {
            zp::ui::CCmdTarget* first = m_pView ? m_pView->CommandTarget() : nullptr;
            return first ? first : &m_frameCommands;
        });
    RestoreBarState();
    RefreshStatusBar();
    // The ids are kept so that timerEvent can tell the ticks apart. startTimer returns 0 on
    // failure, which TimerCount does not count.
    m_nStatusTimer = startTimer(kStatusMs);
    m_nSecurityTimer = startTimer(kSecurityMs);
    m_nPingTimer = startTimer(kPingMs);
    // Registered once the view, commands and panes are ready, because the document can reach the
    // frame from here on.
    doc.SetFrameSink(this);
    // The end of the desktop session: the close path without closing the window itself.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(gui, &QGuiApplication::commitDataRequest, this,
                         [this](QSessionManager&) { OnClose(); });
}

CMainFrame::~CMainFrame()
{
    // The post target is shared and may outlive the frame, so it is detached here. The document
    // likewise gives up its pointer to the frame.
    m_pPost->Detach();
    m_doc.SetFrameSink(nullptr);
}

// Builds the menus and toolbars from shared actions, so a button and its menu item have the same
// enabled state. Commands registered through own are handled by the frame and enabled at once; the
// others wait for a view that handles them.
void CMainFrame::CreateCommands()
{
    QToolBar* standard = AddFrameToolBar(tolvane_text::kStandardBar);
    QToolBar* markers = AddFrameToolBar(tolvane_text::kMarkersBar);
    QMenu* analyzer = AddFrameMenu("&Analyzer");
    QMenu* viewMenu = AddFrameMenu("&View");
    QMenu* helpMenu = AddFrameMenu("&Help");
    // A frame command: through the routing's last target, enabled from the start.
    const auto own = [this](UINT id, std::function<void()> handler)
    {
        m_frameCommands.Add(id, std::move(handler));
        if (QAction* action = FindCommand(id))
            action->setEnabled(true);
    };
    const auto button = [&](QToolBar* bar, UINT id, const char* text)
    {
        // The action keeps the full text for the menu, and the button gets a shorter one: "&Save
        // Snapshot...\tCtrl+S" becomes "Save Snapshot".
        QAction* action = AddCommand(id, text);
        // The button shows the menu text without its mnemonic and accelerator hint.
        QString label = QString::fromUtf8(text).section('\t', 0, 0);
        label.remove('&');
        label.remove("...");
        action->setIconText(label);
        bar->addAction(action);
        return action;
    };
    // The view's commands: enabled once the view handles them.
    analyzer->addAction(button(standard, ID_TOLVANE_RUN, "&Run"));
    analyzer->addAction(button(standard, ID_TOLVANE_PAUSE, "&Pause"));
    analyzer->addAction(button(standard, ID_TOLVANE_RESET_DATA, "Reset &Data"));
    standard->addSeparator();
    analyzer->addAction(button(standard, ID_TOLVANE_PROPERTIES, "&Properties\tAlt+Enter"));
    standard->addSeparator();
    analyzer->addAction(button(standard, ID_TOLVANE_SAVE_SNAPSHOT, "&Save Snapshot...\tCtrl+S"));
    analyzer->addAction(AddCommand(ID_TOLVANE_EXPORT, "&Export..."));
    analyzer->addAction(button(standard, ID_TOLVANE_PRINT, "&Print...\tCtrl+P"));
    analyzer->addAction(AddCommand(ID_TOLVANE_PRINT_PREVIEW, "Print Pre&view..."));
    analyzer->addSeparator();
    analyzer->addAction(AddCommand(ID_TOLVANE_SHOW_LATEST, "Show &Latest Symbols"));
    analyzer->addAction(AddCommand(ID_TOLVANE_SHOW_ALL, "Show &All Symbols"));
    analyzer->addAction(AddCommand(ID_TOLVANE_RESET_CHART, "&Reset Chart Properties"));
    button(standard, ID_TOLVANE_HELP_BUTTON, "Help");
    own(ID_TOLVANE_HELP_BUTTON, [this] { OnHelp(); });
    QMenu* marker = AddFrameMenu("&Marker");
    QAction* left = button(markers, ID_TOLVANE_MARKER_LEFT, "Move Marker &Left\tLeft Arrow");
    QAction* right = button(markers, ID_TOLVANE_MARKER_RIGHT, "Move Marker &Right\tRight Arrow");
    // The step comes from the keyboard state when the command runs (Ctrl 10, Ctrl+Shift 100).
    left->setShortcuts({QKeySequence(Qt::Key_Left), QKeySequence(Qt::CTRL | Qt::Key_Left),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left)});
    right->setShortcuts({QKeySequence(Qt::Key_Right), QKeySequence(Qt::CTRL | Qt::Key_Right),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right)});
    marker->addAction(left);
    marker->addAction(right);
    marker->addSeparator();
    marker->addAction(AddCommand(ID_TOLVANE_FIND_MAX_MER, "&Find Max MER"));
    marker->addAction(AddCommand(ID_TOLVANE_FIND_MIN_MER, "Find &Min MER"));
    marker->addAction(AddCommand(ID_TOLVANE_FIND_MAX_LEVEL, "Find Ma&x Level"));
    marker->addAction(AddCommand(ID_TOLVANE_FIND_MIN_LEVEL, "Find Mi&n Level"));
    if (QAction* properties = FindCommand(ID_TOLVANE_PROPERTIES))
        properties->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
    analyzer->addSeparator();
    analyzer->addAction(AddCommand(ID_TOLVANE_EXIT, "E&xit"));
    own(ID_TOLVANE_EXIT, [this] { close(); });

    QMenu* toolbars = viewMenu->addMenu("&Toolbars");
    for (const auto& [id, bar] :
         {std::pair{ID_TOLVANE_TOGGLE_STANDARD, standard}, std::pair{ID_TOLVANE_TOGGLE_MARKERS, markers}})
    {
        QAction* action = AddCommand(id, bar->windowTitle().toStdString());
        action->setCheckable(true);
        action->setChecked(true);
        toolbars->addAction(action);
        // Captured by value in the handler below, since the loop's variables are gone when the
        // command runs.
        const std::string title = bar->windowTitle().toStdString();
        own(id, [this, title] { OnToggleToolBar(title); });
        // The item is checked while its bar is visible, however the bar was hidden.
        QObject::connect(bar, &QToolBar::visibilityChanged, action, &QAction::setChecked);
    }
    QAction* help = AddCommand(kTolvaneHelpCommands[0], "&Help Topics");
    helpMenu->addAction(help);
    // The ids after the first get no menu entry; they are registered so that each still runs
    // OnHelp when it is routed.
    for (UINT id : kTolvaneHelpCommands)
    {
        (void)AddCommand(id, id == kTolvaneHelpCommands[0] ? "&Help Topics" : "Help");
        own(id, [this] { OnHelp(); });
    }
    helpMenu->addAction(AddCommand(ID_TOLVANE_ABOUT, "&About Lumivex Analyzer..."));
    own(ID_TOLVANE_ABOUT, [this] { ShowAbout(); });
}

// Links the frame's commands behind the view's target, so that what the view does not handle can
// still reach the frame. A null view, or one without a target, leaves the frame's commands on
// their own.
void CMainFrame::SetView(IDemodAnalyzerView* view)
{
    m_pView = view;
    zp::ui::CCmdTarget* target = view ? view->CommandTarget() : nullptr;
    if (target)
        target->SetNextCmdTarget(&m_frameCommands);
    OnIdleUpdateCmdUI();
}

void CMainFrame::SetCentralView(QWidget* widget, IDemodAnalyzerView* view)
{
    // The placeholder goes with the old central widget.
    m_pView = nullptr;
    // Qt owns the central widget and disposes of the previous one here, which is why m_pView was
    // cleared beforehand.
    setCentralWidget(widget);
    SetView(view);
}

void CMainFrame::OnHelp()
{
    (void)ShowViewerHelp(this, tolvane_text::kHelpFile);
}

void CMainFrame::ShowAbout()
{
    CViewerAboutDlg about(tolvane_text::kAboutCaption, tolvane_text::kVersionFormat, 1059, 1061, this);
    (void)about.DoModal();
}

void CMainFrame::OnToggleToolBar(const std::string& title)
{
    // Bars are matched by the window title captured in CreateCommands, so changing a bar's title
    // later would disconnect its menu item.
    for (QToolBar* bar : findChildren<QToolBar*>())
        if (bar->windowTitle().toStdString() == title)
            bar->setVisible(!bar->isVisible());
}

void CMainFrame::RunCommand(UINT id)
{
    if (zp::ui::CCmdTarget* target = GetRoutingTarget())
        (void)target->RouteCommand(id);
    // A command may change what is allowed next, so the enabled states are refreshed at once and
    // not left to the status timer.
    OnIdleUpdateCmdUI();
}

void CMainFrame::SetTitle(const std::string& text)
{
    setWindowTitle(QString::fromStdString(text));
}

// Rewrites the panes from the document's current state. There are seven fixed panes, an eighth in
// filter mode and one more once packets have overranged, so the total runs from seven to nine.
void CMainFrame::RefreshStatusBar()
{
    const CDemodCollectionState& state = m_doc.State();
    const bool filter = state.triggerMode == MER_TRIGGER_FILTER;
    const int overrange = state.overrangeCount;
    // These strings are samples that set the pane widths; the real texts are written further down.
    std::vector<std::string> sizing = {"XX/XX/XXXX",     "XX:XX AM", "TPC: -XX.X dB",        "Freq: XX.XXX ",
                                       "Sym rate: X.XX", "dBmV",     "Total Packets: XXXXXX"};
    if (filter)
        sizing.emplace_back("Filtered packets: XXXXXX (1XX%)");
    if (overrange > 0)
        sizing.emplace_back("Overrange Packets: XXXXXX");
    // The panes are rebuilt only when their number changes, so an ordinary tick just replaces the
    // texts.
    if (GetPaneCount() != static_cast<int>(sizing.size()))
        SetIndicators(sizing);
    const QDateTime now = QDateTime::currentDateTime();
    SetPaneText(0, now.toString("MM/dd/yyyy").toStdString());
    SetPaneText(1, now.toString("hh:mm AP").toStdString());
    SetPaneText(2, TolvanePrintf("TPC: %.1lf dB", m_doc.Tpc()));
    // The stored frequency is divided down for display: 603000000 is shown as 603.000. In the next
    // pane a symbol rate of 5361 is shown as 5.36.
    SetPaneText(3, TolvanePrintf("Freq: %.3f", m_doc.Qam().frequency / 1000000.0));
    SetPaneText(4, TolvanePrintf("Sym rate: %.2f", m_doc.Qam().symbolRate / 1000.0));
    SetPaneText(5, LevelUnitsName(m_doc.Units()));
    // Both counters are copied under one lock, so the percentage compares figures of the same
    // moment and the formatting runs without the lock.
    std::uint32_t packets = 0;
    std::uint32_t filtered = 0;
    {
        auto lock = m_doc.State().store.Lock();
        packets = m_doc.State().store.Statistics().packetCount;
        filtered = m_doc.State().store.Statistics().filteredPacketCount;
    }
    char text[80];
    std::snprintf(text, sizeof text, "Total Packets: %6d", static_cast<int>(packets));
    SetPaneText(6, text);
    // The product is formed in 64 bits, because filtered * 100 would overflow 32 bits above
    // 42949672 packets. The division rounds down, so 1 of 3 gives 33%.
    if (filter)
    {
        // No packet counted (after Reset Data): 0%.
        const int percent =
            packets ? static_cast<int>(static_cast<std::uint64_t>(filtered) * 100 / packets) : 0;
        std::snprintf(text, sizeof text, "Filtered packets: %6d (%d%%)", static_cast<int>(filtered), percent);
        SetPaneText(7, text);
    }
    // The overrange pane is the last one: index 7 without the filter pane and 8 with it. Its text
    // is written only while the overrange flag is set.
    if (overrange > 0 && state.overrangeFlag)
    {
        std::snprintf(text, sizeof text, "Overrange Packets: %6d", overrange);
        SetPaneText(GetPaneCount() - 1, text);
    }
}

void CMainFrame::OnSecurityTimer()
{
    // There is nothing to check without a connection, so the tick is skipped.
    if (m_doc.GetDataServer().IsConnected())
        m_doc.CheckSecurity();
}

void CMainFrame::OnPingTimer()
{
    (void)m_doc.GetDataServer().Ping();
}

// Ticks of timers the frame did not start itself are passed to the base class.
void CMainFrame::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_nStatusTimer)
    {
        RefreshStatusBar();
        OnIdleUpdateCmdUI();
    }
    else if (event->timerId() == m_nSecurityTimer)
        OnSecurityTimer();
    else if (event->timerId() == m_nPingTimer)
        OnPingTimer();
    else
        CFrameWnd::timerEvent(event);
}

int CMainFrame::TimerCount() const
{
    return (m_nStatusTimer ? 1 : 0) + (m_nSecurityTimer ? 1 : 0) + (m_nPingTimer ? 1 : 0);
}

// Clearing each id makes a second call harmless and brings TimerCount to 0.
void CMainFrame::StopTimers()
{
    for (int* id : {&m_nStatusTimer, &m_nSecurityTimer, &m_nPingTimer})
    {
        if (*id)
            killTimer(*id);
        *id = 0;
    }
}

// The zero timer runs the call from the event loop, after OnMessage has returned. With the frame
// as its context object, Qt drops the call if the frame is destroyed first.
void CMainFrame::ForwardToView(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    // The view has the message after the frame, from the queue.
    QTimer::singleShot(0, this,
                       [this, nMsg, wParam, lParam]
                       {
                           // The view is read when the call runs, not when it was queued, so a
                           // view replaced in between is not touched. With no view, the snapshot
                           // buffer is freed here, as nobody else would take it over.
                           if (m_pView)
                           {
                               m_pView->OnDocumentMessage(nMsg, wParam, lParam);
                               OnIdleUpdateCmdUI();
                           }
                           else if (nMsg == WM_DEMOD_SNAPSHOT)
                               delete[] reinterpret_cast<std::uint8_t*>(lParam);
                       });
}

LPARAM CMainFrame::OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam)
{
    switch (nMsg)
    {
    case WM_DEMOD_PACKET:
        // The hook is optional. It runs synchronously, before the view's copy of the message is
        // even queued.
        if (m_packetHook)
            m_packetHook(static_cast<int>(wParam));
        ForwardToView(nMsg, wParam, lParam);
        break;
    case WM_DEMOD_QAM_APPLIED:
    case WM_DEMOD_STRIP_APPLIED:
    case WM_DEMOD_STOPPED:
    case WM_DEMOD_IMPORTED:
    case WM_DEMOD_SNAPSHOT:
        ForwardToView(nMsg, wParam, lParam);
        break;
    case WM_DEMOD_OVERRANGE:
        // Refreshed at once so that the overrange pane appears without waiting for the next status
        // tick.
        RefreshStatusBar();
        ForwardToView(nMsg, wParam, lParam);
        break;
    case WM_DEMOD_THREAD_ERROR:
        m_doc.GetDataServer().ShowPendingError();
        break;
    case WM_DEMOD_QUIT:
    {
        // Going through the signed pointer-sized type preserves a negative exit code.
        const int code = static_cast<int>(static_cast<std::intptr_t>(wParam));
        // The first code other than 0 is kept: after 0, 3 and 5 the process exits with 3.
        if (code != 0 && m_nExitCode == 0)
            m_nExitCode = code;
        // After the session-end path OnClose has already run, so the window is not closed a second
        // time.
        if (!m_bClosed)
            close();
        QCoreApplication::exit(m_nExitCode);
        break;
    }
    default:
        break;
    }
    return 0;
}

// Can be reached by closing the window, by the quit message and by the end of the desktop session;
// the flag lets the work run once.
void CMainFrame::OnClose()
{
    if (m_bClosed)
        return;
    m_bClosed = true;
    // The timers stop before the document shuts down, so no tick reaches it during or after that
    // step.
    StopTimers();
    m_doc.Shutdown();
    (void)SaveWindowPlacement();
    SaveBarState();
}

// A showCmd of -1 leaves the window as it is. On the first activation in the process a stored
// placement replaces showCmd, even when it is -1.
void CMainFrame::ActivateFrame(int showCmd)
{
    if (showCmd != -1)
    {
        raise();
        activateWindow();
    }
    if (g_bTolvaneFirstActivation)
    {
        // Cleared before loading, so a missing or unreadable placement is not tried again on later
        // activations.
        g_bTolvaneFirstActivation = false;
        UINT stored = 0;
        if (LoadWindowPlacement(stored))
            showCmd = static_cast<int>(stored);
    }
    switch (showCmd)
    {
    case -1:
        break;
    case zp::ui::SW_HIDE:
        hide();
        break;
    case zp::ui::SW_SHOWMINIMIZED:
        showMinimized();
        break;
    case zp::ui::SW_SHOWMAXIMIZED:
        showMaximized();
        break;
    default:
        show();
        break;
    }
    if (showCmd != -1)
    {
        raise();
        activateWindow();
    }
}

// A value that fails to write turns the result to FALSE, but the remaining ones are still
// attempted.
BOOL CMainFrame::SaveWindowPlacement()
{
    zp::ui::WINDOWPLACEMENT placement;
    GetWindowPlacement(placement);
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, TolvaneSettingsPath("Settings\\Frame").c_str(), 0, nullptr,
                       REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    BOOL ok = zp::ui::WritePlacementValues(key, placement);
    const auto text = [&](const char* name, LONG value)
    {
        // Positions are stored as decimal text, and the size includes the terminating zero: -1
        // takes 3 bytes.
        const std::string s = std::to_string(value);
        if (RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                          static_cast<DWORD>(s.size() + 1)) != ERROR_SUCCESS)
            ok = FALSE;
    };
    text("MinPositionX", m_ptMinPosition.x);
    text("MinPositionY", m_ptMinPosition.y);
    text("MaxPositionX", m_ptMaxPosition.x);
    text("MaxPositionY", m_ptMaxPosition.y);
    RegCloseKey(key);
    return ok;
}

// Works as all or nothing: the members, the window and showCmd change only after every value has
// been read. On FALSE the caller's showCmd is unchanged.
BOOL CMainFrame::LoadWindowPlacement(UINT& showCmd)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, TolvaneSettingsPath("Settings\\Frame").c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return FALSE;
    zp::ui::WINDOWPLACEMENT placement;
    BOOL ok = zp::ui::ReadPlacementValues(key, placement);
    LONG positions[4] = {};
    const char* names[4] = {"MinPositionX", "MinPositionY", "MaxPositionX", "MaxPositionY"};
    for (int n = 0; ok && n < 4; ++n)
    {
        // The query may fill at most 20 of the 21 zeroed bytes, so the text is terminated even if
        // the stored one is not. A longer value makes the query fail, and the load with it.
        char text[21] = {};
        DWORD size = sizeof text - 1;
        DWORD type = 0;
        if (RegQueryValueEx(key, names[n], nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            ok = FALSE;
        else
            positions[n] = std::strtol(text, nullptr, 10);
    }
    RegCloseKey(key);
    if (!ok)
        return FALSE;
    // Follows the order of the names array: entries 0 and 1 are the minimized position, 2 and 3
    // the maximized one.
    m_ptMinPosition = {positions[0], positions[1]};
    m_ptMaxPosition = {positions[2], positions[3]};
    placement.ptMinPosition = m_ptMinPosition;
    placement.ptMaxPosition = m_ptMaxPosition;
    SetWindowPlacement(placement);
    showCmd = placement.showCmd;
    return TRUE;
}

void CMainFrame::SaveBarState()
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, TolvaneSettingsPath(tolvane_text::kBarSettings).c_str(), 0, nullptr,
                       REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // Qt's saveState covers the toolbars' placement and visibility as one opaque block, which
    // restoreState takes back in RestoreBarState.
    const QByteArray state = saveState();
    (void)RegSetValueEx(key, kTolvaneBarValue, 0, REG_BINARY,
                        reinterpret_cast<const BYTE*>(state.constData()), static_cast<DWORD>(state.size()));
    RegCloseKey(key);
}

// Without a stored state the toolbars keep the arrangement given by CreateCommands.
void CMainFrame::RestoreBarState()
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, TolvaneSettingsPath(tolvane_text::kBarSettings).c_str(), 0, KEY_READ,
                     &key) != ERROR_SUCCESS)
        return;
    DWORD size = 0;
    DWORD type = 0;
    // The first query has no buffer and asks only for the size. Empty values and those of 1048576
    // bytes or more are ignored, which bounds the allocation below.
    if (RegQueryValueEx(key, kTolvaneBarValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0 &&
        size < 1u << 20)
    {
        QByteArray state(static_cast<int>(size), '\0');
        if (RegQueryValueEx(key, kTolvaneBarValue, nullptr, &type, reinterpret_cast<BYTE*>(state.data()),
                            &size) == ERROR_SUCCESS)
            (void)restoreState(state);
    }
    RegCloseKey(key);
}
