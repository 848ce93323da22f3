/*
 * Builds the client's main window, routes its commands and keeps its layout in the registry from
 * one run to the next. Creation makes the status bar, commands, toolbar and menus first, then the
 * splitter with its two panes, and starts the ping timer last. The first activation in the process
 * reads the saved placement before the window is shown, and closing stops the timer and writes the
 * placement back. The string table supplies pane texts and registry value names alike, so saving
 * and restoring must use the same string ids. The controls inside the panes have no Qt layout
 * here, so each size change of the frame or a pane places them again.
 */
#include "Client/Aldmoor/MainFrame.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/PaneFactory.h"
#include "Common/FormatMessageText.h"
#include "Registry/RegistryKey.h"
#include "Ui/StringTable.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace
{
// Shared by all frames of the process: the first ActivateFrame clears it, so a second frame opens
// without reading the saved placement unless ResetFirstActivation was called in between.
bool g_bFirstActivation = true;

// The toolbar's slots: a command (0: a separator), its name (the tool tip) and the letters of its icon.
struct ToolSlot
{
    UINT nID;
    const char* name;
    const char* letters;
    QRgb colour;
};
constexpr ToolSlot kToolSlots[19] = {
    {ID_MONITORING_VIEW, "Monitoring View", "MV", 0x1f6fb2},
    {ID_MONITORING_VIEW_3D, "3D Monitoring View", "3D", 0x1f6fb2},
    {ID_SPECTRUM_ANALYZER, "Spectrum Analyzer", "SA", 0x2e8b57},
    {ID_QAM_ANALYZER, "QAM analyzer", "QA", 0x2e8b57},
    {0, nullptr, nullptr, 0},
    {ID_PERFORMANCE_HISTORY, "Performance History", "PH", 0x6a5acd},
    {ID_SNAPSHOTS, "Snapshots", "SN", 0x6a5acd},
    {ID_EVENT_LOG, "Event Log", "EL", 0x8b5a2b},
    {ID_PROPERTIES, "Properties", "PR", 0x555555},
    {ID_LOCATE_DEVICE, "Locate Device", "LD", 0x555555},
    {ID_LOCATE_DEVICE_BY_NAME, "Locate Device By Name", "LN", 0x555555},
    {0, nullptr, nullptr, 0},
    {ID_ADD_TO_BROADCAST, "Add to Broadcast", "BC", 0xb8860b},
    {0, nullptr, nullptr, 0},
    {ID_CONFIGURE_ALARMS, "Configure Alarms", "CA", 0xb22222},
    {ID_ACKNOWLEDGE, "Acknowledge", "AK", 0xb22222},
    {ID_SILENCE_ALARMS, "Silence Alarms", "SI", 0xb22222},
    {0, nullptr, nullptr, 0},
    {ID_HELP_CONTENTS, "Help", "?", 0x1f6fb2},
};

// The commands whose update is the router's, with their menu texts (the tree's menus place them).
struct RouterCommand
{
    UINT nID;
    const char* text;
};
// These are registered with AddCommand before the toolbar and the frame menus, and this table puts
// none of them in a menu itself. The part after the tab in a text is the shortcut.
constexpr RouterCommand kRouterCommands[] = {
    {32787, "&Monitoring View\tCtrl+M"},
    {32788, "&3D Monitoring View\tCtrl+3"},
    {32789, "Spectrum &Analyzer\tCtrl+A"},
    {32793, "Device/Port Configuration Report"},
    {32801, "&New Headend Controller..."},
    {32802, "&Delete"},
    {32803, "&Copy Monitoring Plan\tCtrl+C"},
    {32804, "&Paste Monitoring Plan\tCtrl+V"},
    {32805, "&Open Snapshots\tCtrl+O"},
    {32806, "Update Firmware"},
    {32807, "Monitoring P&lan\tCtrl+L"},
    {32808, "&Properties\tAlt+Enter"},
    {32809, "&Event Log\tCtrl+E"},
    {32811, "Performance His&tory\tCtrl+T"},
    {32816, "&New JBN Card"},
    {32825, "Enable &All Ports"},
    {32827, "Plan Report"},
    {32829, "&View History"},
    {32830, "Reboot Device"},
    {32832, "New &Corrant Modem"},
    {32834, "Locate Device"},
    {32836, "E&dit Broadcast Properties"},
    {32837, "Remo&ve from Broadcast"},
    {32838, "Default Properties"},
    {32839, "&Broadcast List"},
    {32846, "Add to &Broadcast"},
    {32847, "En&hanced Alarm View"},
    {32848, "Enhanced Alarms View"},
    {32855, "&Import Monitoring Plan \tCtrl+I"},
    {32856, "E&xport Monitoring Plan \tCtrl+X"},
    {32858, "Locate Device By Name"},
    {32863, "Lumivex Analyzer\tCtrl+Z"},
    {32866, "Restore QNB"},
    {32869, "New &Virtual Corrant Modem"},
};

// The menus of the frame: a title and its commands (0: a separator). The device tree's commands come
// with its menus.
struct FrameMenuItem
{
    UINT nID;
    const char* text;
};
struct FrameMenu
{
    const char* title;
    std::vector<FrameMenuItem> items;
};
const FrameMenu kFrameMenus[] = {
    {"&File",
     {{ID_LOGOUT, "&Logout"}, {ID_PAGE_SETUP, "Page Set&up..."}, {0, nullptr}, {ID_APP_EXIT, "E&xit"}}},
    {"&Tools",
     {{ID_OPTIONS, "&Options..."},
      {ID_ADMINISTRATION, "A&dministration..."},
      {ID_USER_PROFILE, "&User Profile..."},
      {0, nullptr},
      {ID_EVENT_LOG, "&Event Log\tCtrl+E"},
      {ID_SNAPSHOTS, "&Open Snapshots\tCtrl+O"},
      {ID_CONFIGURE_ALARMS, "&Configure Alarms"},
      {ID_DEFAULT_BROADCAST_PROPERTIES, "Default &Properties..."},
      {0, nullptr},
      {ID_LOCATE_DEVICE, "&Locate Device..."},
      {ID_LOCATE_DEVICE_BY_NAME, "Locate Device By &Name..."},
      {ID_IMPORT_QAM_DATA, "&Import QAM Data..."}}},
    // The alarm list's commands; they act while the alarm pane is the active view.
    {"&Alarm",
     {{32810, "&Locate Source"}, {32829, "&View History"}, {32783, "Clear &Alarm"}, {32849, "Clear &Node"}}},
    {"&Reports",
     {{ID_SYSTEM_CONFIG_REPORT, "&System Configuration Report"},
      {ID_ALARMS_REPORT, "&Alarms Report"},
      {ID_CONFIG_REPORT, "&Device/Port Configuration Report"}}},
    {"&Help", {{ID_HELP_INDEX, "&Help"}, {0, nullptr}, {ID_APP_ABOUT, "&About Morvane Zephrin..."}}},
};

// The client's own toolbar pictures: the command's letters on a tile of its group's colour.
QIcon ToolIcon(const ToolSlot& slot)
{
    QPixmap picture(24, 24);
    // A new pixmap has undefined content, so it is cleared first; the one-pixel border around the
    // tile and its rounded corners stay transparent.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // QColor built from a QRgb ignores the alpha byte, so table values such as 0x1f6fb2, whose top
    // byte is zero, still paint opaque.
    painter.setBrush(QColor(slot.colour));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(1, 1, 22, 22), 4, 4);
    QFont font("Arial");
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, QString::fromLatin1(slot.letters));
    return QIcon(picture);
}

std::string Name(UINT nID)
{
    return zp::ui::LoadResString(nID);
}

// Gives "x,y" without spaces, for example "-8,31", which is the form ParsePoint accepts.
std::string PointText(const zp::ui::WindowPoint& point)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ld,%ld", static_cast<long>(point.x), static_cast<long>(point.y));
    return text;
}

// The text form of PointText; FALSE when it does not hold one.
bool ParsePoint(const std::string& text, zp::ui::WindowPoint& point)
{
    long x = 0;
    long y = 0;
    char end = 0;
    // The trailing %c catches anything after the second number: "10,20" converts two items and
    // passes, "10,20x" converts three and "10" only one, and both fail. The point is written only
    // on success.
    if (std::sscanf(text.c_str(), "%ld,%ld%c", &x, &y, &end) != 2)
        return false;
    point.x = x;
    point.y = y;
    return true;
}
} // namespace

CMainFrame::CMainFrame(CAldmoorApp& app, CAldmoorDoc& doc) : m_app(app), m_doc(doc)
{
    setObjectName("MainFrame");
    resize(1024, 700); // the default size of a first start
    m_pingTimer.setInterval(static_cast<int>(PING_PERIOD_MS));
    // Connected here but not started; OnCreateClient starts the timer once both panes exist.
    connect(&m_pingTimer, &QTimer::timeout, this, [this] { OnTimer(ID_PING_TIMER); });
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::ResetFirstActivation()
{
    g_bFirstActivation = true;
}

BOOL CMainFrame::Create()
{
    // The order matters: the client part is tried only when the frame part succeeded, and it takes
    // the keyboard focus and starts the pings, which should not happen for a half-made frame.
    return OnCreate() && OnCreateClient();
}

BOOL CMainFrame::OnCreate()
{
    // The status bar: the message pane, the user name, the alarm counts.
    SetIndicators({"", "", ""});
    // Panes 1 and 2 are filled by index further down and in SetAlarmCountsText, so creation stops
    // here if they are not there.
    if (GetPaneCount() != 3)
        return FALSE;
    statusBar()->setVisible(true);

    // The command routing: the active pane (or the router behind the tree), the document, the application.
    for (const RouterCommand& command : kRouterCommands)
        (void)AddCommand(command.nID, command.text);
    // The targets form a chain: router, then document, then application. A command that starts at
    // the document skips the router.
    if (CCommandRouter* router = m_app.GetCommandRouter())
        router->SetNextCmdTarget(&m_doc);
    m_doc.SetNextCmdTarget(&m_app);
    // The start is worked out anew at each routing because it depends on where the focus is at
    // that moment; the splitter does not exist yet when this is set.
    SetCommandRouting([this] { return GetRoutingStart(); });

    m_pToolBar = AddFrameToolBar(Name(IDS_MAIN_TOOLBAR));
    m_pToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    m_pToolBar->setIconSize(QSize(24, 24));
    for (const ToolSlot& slot : kToolSlots)
    {
        if (slot.nID == 0)
        {
            m_pToolBar->addSeparator();
            continue;
        }
        // The same id can also stand in a frame menu, where AddCommand is called for it again with
        // the menu's text.
        QAction* action = AddCommand(slot.nID, slot.name);
        action->setIcon(ToolIcon(slot));
        action->setToolTip(QString::fromLatin1(slot.name));
        m_pToolBar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, m_pToolBar);
    // Qt's restoreState can only arrange toolbars that already exist, so this has to follow
    // addToolBar.
    RestoreToolBars();

    for (const FrameMenu& frameMenu : kFrameMenus)
    {
        QMenu* menu = AddFrameMenu(frameMenu.title);
        menu->setObjectName(QString::fromUtf8(frameMenu.title).remove('&'));
        for (const FrameMenuItem& item : frameMenu.items)
        {
            if (item.nID == 0)
                menu->addSeparator();
            else
                // The status-bar prompt is the string of the command's id, as far as the table has one.
                menu->addAction(
                    AddCommand(item.nID, item.text,
                               item.nID == ID_HELP_INDEX ? QKeySequence(Qt::Key_F1) : QKeySequence(),
                               zp::ui::LoadResString(item.nID)));
        }
    }

    SetPaneText(1, FormatMessageText(Name(IDS_USERNAME_PANE), {m_app.GetUserName()}));
    // The width is measured from the text just set, plus 15 pixels, so a long user name gets a
    // wider pane.
    SetPaneWidth(1,
                 statusBar()->fontMetrics().horizontalAdvance(QString::fromStdString(GetPaneText(1))) + 15);
    // Gives the third pane its text and width before any alarm has been counted.
    SetAlarmCountsText(0, 0, 0, 0);
    return TRUE;
}

BOOL CMainFrame::OnCreateClient()
{
    m_pSplitter = new QSplitter(Qt::Horizontal, this);
    m_pSplitter->setObjectName("Splitter");
    m_pSplitter->setHandleWidth(7);
    m_pSplitter->setChildrenCollapsible(false);
    QWidget* tree = GetPaneFactory().CreateHierarchyPane(*this, m_doc, m_pSplitter);
    // The alarm pane is not attempted when the tree could not be made, so one check below covers
    // both.
    QWidget* alarms = tree ? GetPaneFactory().CreateAlarmPane(*this, m_doc, m_pSplitter) : nullptr;
    if (tree == nullptr || alarms == nullptr)
    {
        // The pointer is cleared along with the deletion because GetRoutingStart, WritePlacement
        // and ResizePaneControls take null to mean that there is no splitter.
        delete m_pSplitter;
        m_pSplitter = nullptr;
        return FALSE;
    }
    m_pSplitter->addWidget(tree);
    m_pSplitter->addWidget(alarms);
    for (QWidget* pane : {tree, alarms})
        pane->installEventFilter(this);
    setCentralWidget(m_pSplitter);
    // The tree column keeps its width when the window is resized; the alarm column takes the rest. The
    // splitter gets the client's width first, so that the widths are not scaled to a splitter not yet laid
    // out.
    m_pSplitter->setStretchFactor(0, 0);
    m_pSplitter->setStretchFactor(1, 1);
    m_pSplitter->resize(width(), m_pSplitter->height());
    // 225 for the tree plus the 7-pixel handle make the 232 taken off for the alarm column: a
    // frame 1024 wide gives 225 and 792. The maximum keeps the second width from going negative in
    // a very narrow frame.
    m_pSplitter->setSizes({225, std::max(0, width() - 232)});
    // The document learns of the panes only now that both exist; GetRoutingStart compares against
    // m_pAlarmView to recognise the alarm column.
    m_doc.m_pHierarchyView = tree;
    m_doc.m_pAlarmView = alarms;
    tree->setFocus();
    m_pingTimer.start();
    return TRUE;
}

// The saved show state replaces the argument only when RestorePlacement succeeds, and later calls
// use the argument as it is. A show state that is neither maximized nor minimized ends in a plain
// show().
void CMainFrame::ActivateFrame(UINT nCmdShow)
{
    if (g_bFirstActivation)
    {
        g_bFirstActivation = false;
        UINT nShowCmd = nCmdShow;
        if (RestorePlacement(nShowCmd))
            nCmdShow = nShowCmd;
    }
    switch (nCmdShow)
    {
    case zp::ui::SW_SHOWMAXIMIZED:
        showMaximized();
        break;
    case zp::ui::SW_SHOWMINIMIZED:
        showMinimized();
        break;
    default:
        show();
        break;
    }
    activateWindow();
    // Needed even if showing caused no resize, so that the controls fit the panes as they now are.
    ResizePaneControls();
}

void CMainFrame::OnTimer(UINT nIDEvent)
{
    if (nIDEvent == ID_PING_TIMER)
        m_app.PingServers();
}

void CMainFrame::OnClose()
{
    // The pings stop before anything is saved.
    m_pingTimer.stop();
    // The sizes are read from the live window and splitter, so this must run while both still
    // exist.
    SavePlacement();
}

// Finds the splitter column that holds the focus. A pane that is a command target itself comes
// first; an alarm pane that is not one leads to the document. Focus in a tree that is not a
// target, focus outside the splitter or no focus at all leads to the router, or to the document
// when there is no router.
zp::ui::CCmdTarget* CMainFrame::GetRoutingStart() const
{
    QWidget* focus = QApplication::focusWidget();
    if (m_pSplitter != nullptr && focus != nullptr)
        for (int column = 0; column < m_pSplitter->count(); ++column)
        {
            QWidget* pane = m_pSplitter->widget(column);
            // The focus is usually on a control inside the pane, not on the pane itself, so
            // descendants count too.
            if (pane != focus && !pane->isAncestorOf(focus))
                continue;
            if (auto* target = dynamic_cast<zp::ui::CCmdTarget*>(pane))
                return target;
            if (pane == m_doc.m_pAlarmView)
                return &m_doc;
        }
    if (CCommandRouter* router = m_app.GetCommandRouter())
        return router;
    return &m_doc;
}

// Rewrites the whole pane on each call. The text is cut at 255 bytes if the severity names are
// very long, and the pane width follows the text, so it grows when a count gains a digit.
void CMainFrame::SetAlarmCountsText(int nCritical, int nMajor, int nMinor, int nWarning)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s:%d         %s:%d         %s:%d         %s:%d",
                  Name(IDS_CRITICAL).c_str(), nCritical, Name(IDS_MAJOR).c_str(), nMajor,
                  Name(IDS_MINOR).c_str(), nMinor, Name(IDS_WARNING).c_str(), nWarning);
    SetPaneText(2, text);
    SetPaneWidth(2, statusBar()->fontMetrics().horizontalAdvance(QString::fromUtf8(text)) + 15);
}

BOOL CMainFrame::IsStatusBarVisible() const
{
    // Qt reports a child as visible only while its window is shown, so this is FALSE before the
    // first activation even if the bar is switched on.
    return statusBar()->isVisible() ? TRUE : FALSE;
}

void CMainFrame::ShowStatusBar(BOOL bShow)
{
    statusBar()->setVisible(bShow != FALSE);
}

// Looks the toolbar up by its window title instead of using m_pToolBar, so any toolbar of the
// frame with that title counts. Like the status bar, it reads as hidden while the frame is not
// shown.
BOOL CMainFrame::IsToolBarVisible() const
{
    const QString title = QString::fromStdString(Name(IDS_TOOLBAR_TITLE));
    for (QToolBar* bar : findChildren<QToolBar*>())
        if (bar->windowTitle() == title && bar->isVisible())
            return TRUE;
    return FALSE;
}

// Applies to each toolbar with the title, the same set IsToolBarVisible looks at.
void CMainFrame::ShowToolBar(BOOL bShow)
{
    const QString title = QString::fromStdString(Name(IDS_TOOLBAR_TITLE));
    for (QToolBar* bar : findChildren<QToolBar*>())
        if (bar->windowTitle() == title)
            bar->setVisible(bShow != FALSE);
}

// Without the key or the saved value the toolbar stays at the top, where OnCreate put it.
void CMainFrame::RestoreToolBars()
{
    zp::reg::CRegistryKey key;
    if (m_app.GetAppSectionKey("", key) != ERROR_SUCCESS)
        return;
    if (const auto state = key.ReadBinary(Name(IDS_TOOLBAR_STATE)))
        restoreState(
            QByteArray(reinterpret_cast<const char*>(state->data()), static_cast<int>(state->size())));
}

void CMainFrame::SaveToolBars()
{
    zp::reg::CRegistryKey key;
    if (m_app.GetAppSectionKey("", key) != ERROR_SUCCESS)
        return;
    // The state is Qt's own binary form; it is stored unchanged and handed back to restoreState as
    // it was.
    const QByteArray state = saveState();
    (void)key.WriteBinary(Name(IDS_TOOLBAR_STATE), std::vector<BYTE>(state.begin(), state.end()));
}

void CMainFrame::SavePlacement()
{
    // The toolbar layout has its own key and value, so a failure there does not keep the placement
    // from being written.
    SaveToolBars();
    WritePlacement();
}

// Each of the four point values holds a whole point as text. The first two both carry the
// minimized position and the last two both the maximized one; the reader takes x from the first of
// a pair and y from the second.
void CMainFrame::WritePlacement()
{
    zp::ui::WINDOWPLACEMENT placement;
    GetWindowPlacement(placement);
    zp::reg::CRegistryKey key;
    if (m_app.GetAppSectionKey(Name(IDS_PLACEMENT_SECTION) + "\\" + Name(IDS_PLACEMENT_MAINFRAME), key) !=
        ERROR_SUCCESS)
        return;
    (void)zp::ui::WritePlacementValues(key.Handle(), placement);
    (void)key.WriteString(Name(46176), PointText(placement.ptMinPosition));
    (void)key.WriteString(Name(46177), PointText(placement.ptMinPosition));
    (void)key.WriteString(Name(46178), PointText(placement.ptMaxPosition));
    (void)key.WriteString(Name(46179), PointText(placement.ptMaxPosition));
    // The window values are already written by now; without two columns only the widths are left
    // out.
    if (m_pSplitter == nullptr || m_pSplitter->count() < 2)
        return;
    const QList<int> sizes = m_pSplitter->sizes();
    // Each column takes two consecutive ids, its width and then its minimum: 46180 and 46181 for
    // the tree, 46182 and 46183 for the alarm list.
    for (int column = 0; column < 2; ++column)
    {
        (void)key.WriteDword(Name(46180 + 2 * column), static_cast<DWORD>(sizes[column]));
        (void)key.WriteDword(Name(46181 + 2 * column),
                             static_cast<DWORD>(m_pSplitter->widget(column)->minimumWidth()));
    }
}

// Reads window values, points and column widths in that order. The window itself is moved only at
// the end, when everything was read, but the columns are set during the reading: if a value of the
// second column is missing, the first column keeps its restored width although the result is
// FALSE.
BOOL CMainFrame::RestorePlacement(UINT& nShowCmd)
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER,
                                    "Software\\" + m_app.GetRegistryKey() + "\\" + m_app.GetProfileName() +
                                        "\\" + Name(IDS_PLACEMENT_SECTION) + "\\" +
                                        Name(IDS_PLACEMENT_MAINFRAME),
                                    KEY_READ, key) != ERROR_SUCCESS)
        return FALSE;
    // The reads stop at the first missing value.
    zp::ui::WINDOWPLACEMENT placement;
    // The order here fixes the index in values: right comes before top, so 3 is right and 4 is
    // top.
    const UINT names[6] = {46169, 46170, 46171,
                           46173, 46172, 46174}; // Flags, ShowCmd, Left, Right, Top, Bottom
    DWORD values[6] = {};
    for (int i = 0; i < 6; ++i)
    {
        const auto value = key.ReadDword(Name(names[i]));
        if (!value)
            return FALSE;
        values[i] = *value;
    }
    placement.flags = values[0];
    placement.showCmd = values[1];
    // The rectangle wants left, top, right, bottom, hence the indexes 2, 4, 3, 5. The casts bring
    // back negative coordinates, which occur on a monitor left of the main one: 0xFFFFFFF8 becomes
    // -8.
    placement.rcNormalPosition = {static_cast<LONG>(values[2]), static_cast<LONG>(values[4]),
                                  static_cast<LONG>(values[3]), static_cast<LONG>(values[5])};
    zp::ui::WindowPoint minX, minY, maxX, maxY;
    zp::ui::WindowPoint* points[4] = {&minX, &minY, &maxX, &maxY};
    for (int i = 0; i < 4; ++i)
    {
        const auto text = key.ReadString(Name(46176 + static_cast<UINT>(i)));
        // Text longer than 20 characters is refused before it is parsed; a usual value such as
        // "-32000,-32000" has 13.
        if (!text || text->size() > 20 || !ParsePoint(*text, *points[i]))
            return FALSE;
    }
    // From "5,7" and "5,7" this takes 5 from the first and 7 from the second, which undoes the
    // doubled writing in WritePlacement.
    placement.ptMinPosition = {minX.x, minY.y};
    placement.ptMaxPosition = {maxX.x, maxY.y};
    for (int column = 0; column < 2; ++column)
    {
        const auto current = key.ReadDword(Name(46180 + 2 * static_cast<UINT>(column)));
        if (!current)
            return FALSE;
        const auto minimum = key.ReadDword(Name(46181 + 2 * static_cast<UINT>(column)));
        if (!minimum)
            return FALSE;
        // The values are read even when there is no splitter to apply them to, so the result
        // depends only on what is stored.
        if (m_pSplitter != nullptr && m_pSplitter->count() == 2)
        {
            // Set before the sizes, because the splitter does not make a column narrower than its
            // minimum.
            m_pSplitter->widget(column)->setMinimumWidth(static_cast<int>(*minimum));
            QList<int> sizes = m_pSplitter->sizes();
            const int total = sizes[0] + sizes[1];
            sizes[column] = static_cast<int>(*current);
            // When the tree column changes, the alarm column gets the rest, so the sum stays the
            // same: with 225 and 792, a stored 300 gives 300 and 717. The pass for the second
            // column then sets its own stored width and leaves the first entry alone.
            if (column == 0 && total > sizes[0])
                sizes[1] = total - sizes[0];
            m_pSplitter->setSizes(sizes);
        }
    }
    SetWindowPlacement(placement);
    // Handed out only on success, so the caller's own show command survives a failed restore.
    nShowCmd = placement.showCmd;
    return TRUE;
}

// Fits the control of each pane into it with a 5-pixel margin, so a pane 225 wide gets a control
// 215 wide. Does nothing before the splitter exists, which matters because resize events can come
// earlier.
void CMainFrame::ResizePaneControls()
{
    if (m_pSplitter == nullptr)
        return;
    for (int column = 0; column < m_pSplitter->count(); ++column)
    {
        QWidget* pane = m_pSplitter->widget(column);
        // The controls are found by object name, so a control renamed in its pane would no longer
        // be placed. A pane without such a direct child is skipped.
        const char* controlName = column == 0 ? "1042" : "1009";
        if (auto* control = pane->findChild<QWidget*>(controlName, Qt::FindDirectChildrenOnly))
            control->setGeometry(pane->rect().adjusted(5, 5, -5, -5));
    }
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    // The base class goes first so that the control placement follows its own handling of the new
    // size.
    CFrameWnd::resizeEvent(event);
    ResizePaneControls();
}

void CMainFrame::showEvent(QShowEvent* event)
{
    CFrameWnd::showEvent(event);
    ResizePaneControls();
}

// Installed on the two panes but not on their controls, so placing a control does not bring the
// filter back here. The event is passed on and not consumed.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // A pane that changes its size (the splitter moved) places its control again.
    if (event->type() == QEvent::Resize)
        ResizePaneControls();
    return CFrameWnd::eventFilter(watched, event);
}
