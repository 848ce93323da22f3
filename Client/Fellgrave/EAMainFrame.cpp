/*
 * Builds the alarm window round one document and passes menu, key and tool bar triggers through
 * OnCommand to the first part that handles them. The placement record makes a round trip: the
 * constructor reads it into m_placement, ApplyPlacement puts it on the window when the owner calls
 * it, OnClose copies the window's state back, and the destructor writes it out. The document is
 * held by reference and is called again in the destructor, so it must outlive the window.
 */
#include "Client/Fellgrave/EAMainFrame.h"

#include "Client/Fellgrave/EARegKey.h"
#include "Client/Fellgrave/EAViews.h"

#include "Client/ViewerCommon/ViewerAboutDlg.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTimerEvent>
#include <QToolBar>

namespace
{
constexpr int kEaCmdCopy = 32796;
constexpr int kEaCmdHelp = 32829;
constexpr int kEaCmdAbout = 57664;
constexpr int kEaCmdExit = 57665;
constexpr int kEaCmdToolbar = 59392;

// A prompt is "status-bar text\ntool tip".
void EaSplitPrompt(QAction* action, const std::string& prompt)
{
    // A prompt without a newline leaves both texts as they were, which covers the items with an
    // empty prompt. "Performance mode \nPerformance (Alt+P)" gives the status tip "Performance
    // mode " and the tool tip "Performance (Alt+P)".
    const std::size_t newline = prompt.find('\n');
    if (newline == std::string::npos)
        return;
    action->setStatusTip(QString::fromStdString(prompt.substr(0, newline)));
    action->setToolTip(QString::fromStdString(prompt.substr(newline + 1)));
}
} // namespace

ZP_CEAMainFrame::ZP_CEAMainFrame(ZP_CEADoc& doc, QWidget* graphPane, std::function<bool(int)> graphCommands)
    : m_doc(doc), m_graphCommands(std::move(graphCommands))
{
    {
        ZP_CEARegKey key;
        EAStoredPlacement stored;
        DWORD size = sizeof stored;
        // Reading into a local copy means that a failed read or a record of another length leaves
        // the defaults in m_placement intact; only a block of exactly 44 bytes is taken over.
        if (key.Block(EA_REG_READ, "Window Placement", &stored, &size) != 0 && size == sizeof stored)
            m_placement = stored;
    }
    setWindowTitle("Fellgrave");
    BuildMenus();
    SetIndicators({"Ready", "CAP", "NUM", "SCRL"});
    m_pSplitter = new QSplitter(Qt::Horizontal, this);
    m_pLists = new ZP_CEA2Views(doc, m_pSplitter);
    // A supplied pane is reparented by addWidget below, so the splitter then owns it; without one
    // an empty widget holds the right-hand place.
    m_pGraph = graphPane != nullptr ? graphPane : new QWidget(m_pSplitter);
    m_pSplitter->addWidget(m_pLists);
    m_pSplitter->addWidget(m_pGraph);
    // The list pane keeps its stored width; the graph pane takes the rest.
    m_pSplitter->setStretchFactor(0, 0);
    m_pSplitter->setStretchFactor(1, 1);
    m_pSplitter->setSizes({m_pLists->List()->m_nPaneWidth, 100});
    setCentralWidget(m_pSplitter);
    m_timer.start(EA_PING_PERIOD_MS, this);
    // The first hook captures this, so the destructor has to clear it. The quit request is posted,
    // not carried out in place, so the document's current call can finish first; Qt's event queue
    // takes ownership of the QEvent.
    m_doc.SetFrameHooks([this](const std::string& title) { setWindowTitle(QString::fromStdString(title)); },
                        [] { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); });
}

ZP_CEAMainFrame::~ZP_CEAMainFrame()
{
    // Clearing comes first so that the document can't call into a window that is being destroyed.
    // m_placement then holds what OnClose captured, or what the constructor left there if OnClose
    // never ran.
    m_doc.SetFrameHooks({}, {});
    ZP_CEARegKey key;
    DWORD size = sizeof m_placement;
    (void)key.Block(EA_REG_WRITE, "Window Placement", &m_placement, &size);
}

void ZP_CEAMainFrame::BuildMenus()
{
    struct Item
    {
        int id;
        const char* text;
        QKeySequence keys;
        const char* prompt;
    };
    auto add = [this](QMenu* menu, const Item& item)
    {
        if (item.id == 0)
        {
            menu->addSeparator();
            return;
        }
        QAction* action = AddCommand(static_cast<UINT>(item.id), item.text, item.keys, item.prompt);
        EaSplitPrompt(action, item.prompt);
        // The property marks an action whose trigger is already connected. If AddCommand hands
        // back the same action for a repeated id, a second connection would make one click run
        // OnCommand twice.
        if (action->property("eaRouted").isNull())
        {
            action->setProperty("eaRouted", true);
            action->setShortcutContext(Qt::WindowShortcut);
            connect(action, &QAction::triggered, this, [this, id = item.id] { OnCommand(id); });
        }
        action->setEnabled(true);
        menu->addAction(action);
    };
    const QKeySequence none;
    QMenu* graph = menuBar()->addMenu("&Graph");
    for (const Item& item :
         {Item{kEaCmdCopy, "&Copy \tCtrl+C", QKeySequence("Ctrl+C"),
               "Allows the user to copy data to clipboard \nCopy to Clipboard (Ctrl+C)"},
          Item{32797, "&Export...", none, "Allows the user to export the data to a file \nExport "},
          Item{0, "", none, ""}, Item{kEaCmdExit, "E&xit", none, ""}})
        add(graph, item);
    QMenu* view = menuBar()->addMenu("&View");
    for (const Item& item : {Item{32802, "T&hreshold", none, ""}, Item{0, "", none, ""},
                             Item{32828, "Reset &Chart Properties", none, ""}, Item{0, "", none, ""},
                             Item{kEaCmdToolbar, "&Toolbar", none, ""}, Item{0, "", none, ""},
                             Item{32826, "&Properties... \tAlt+Enter", QKeySequence("Alt+Return"),
                                  "Edits the graph's properties\nProperties(Alt+Enter)"}})
        add(view, item);
    QMenu* trace = menuBar()->addMenu("&Trace");
    for (const Item& item :
         {Item{32806, "&Average", none, ""}, Item{32805, "&Maximum", none, ""},
          Item{32804, "Mi&nimum", none, ""}, Item{0, "", none, ""},
          Item{32807, "&Relative To Threshold", none, ""}, Item{32808, "% &Exceeded", none, ""},
          Item{32809, "% &Triggered", none, ""}, Item{32810, "% &Severity", none, ""}})
        add(trace, item);
    QMenu* marker = menuBar()->addMenu("&Marker");
    for (const Item& item :
         {Item{32814, "&Average", none, ""}, Item{32812, "&Maximum", none, ""},
          Item{32811, "Mi&nimum", none, ""}, Item{0, "", none, ""},
          Item{32815, "&Relative To Threshold", none, ""}, Item{32816, "%& Exceeded", none, ""},
          Item{32819, "% &Triggered", none, ""}, Item{32820, "% &Severity", none, ""}})
        add(marker, item);
    QMenu* mode = menuBar()->addMenu("M&ode");
    for (const Item& item :
         {Item{32822, "&Performance \tAlt+P", QKeySequence("Alt+P"),
               "Performance mode \nPerformance (Alt+P)"},
          Item{32823, "&Analysis \tAlt+A", QKeySequence("Alt+A"), "Analysis Mode \nAnalysis (Alt+A)"}})
        add(mode, item);
    QMenu* tools = menuBar()->addMenu("Too&ls");
    for (const Item& item :
         {Item{EA_CMD_PERFORMANCE_HISTORY, "Performance His&tory \tCtrl+T", QKeySequence("Ctrl+T"), ""},
          Item{EA_CMD_SPECTRUM_ANALYZER, "Spectrum &Analyzer\tCtrl+A", QKeySequence("Ctrl+A"), ""}})
        add(tools, item);
    QMenu* help = menuBar()->addMenu("&Help");
    for (const Item& item : {Item{kEaCmdHelp, "Morvane Enhanced Alarm View &Help", none, ""},
                             Item{0, "", none, ""}, Item{kEaCmdAbout, "About Enhanced Alarm...", none, ""}})
        add(help, item);
    // The reference-level steps have keys but no menu item.
    for (const Item& item : {Item{32799, "", QKeySequence("Ctrl+Alt+Shift+Down"),
                                  "Lowers the reference level\nIncrease Reference Level (Ctrl+Down Arrow)"},
                             Item{32800, "", QKeySequence("Ctrl+Alt+Shift+Up"),
                                  "Raises the reference level\nDecrease Reference Level (Ctrl+Up Arrow)"}})
    {
        QAction* action = AddCommand(static_cast<UINT>(item.id), item.text, item.keys, item.prompt);
        EaSplitPrompt(action, item.prompt);
        connect(action, &QAction::triggered, this, [this, id = item.id] { OnCommand(id); });
        action->setEnabled(true);
        // Qt honours a shortcut only while its action belongs to a widget; as no menu carries
        // these two, the frame itself does.
        addAction(action);
    }
    // The bar looks up the actions made above through FindCommand, so it has to be built after the
    // menus. A change of an action's enabled state shows in both places.
    QToolBar* bar = AddFrameToolBar("Toolbar");
    bar->setMovable(true);
    for (int id : {kEaCmdCopy, 32797, 32826, 0, 32822, 32823})
        if (id == 0)
            bar->addSeparator();
        else
        {
            // The buttons show the item's name without its key and mnemonic (no pictures yet).
            QAction* action = FindCommand(static_cast<UINT>(id));
            // "&Properties... \tAlt+Enter" is cut at the tab, loses the ampersand and the dots,
            // and is trimmed to "Properties".
            QString name = action->text().section('\t', 0, 0).remove('&').remove("...").trimmed();
            action->setIconText(name);
            bar->addAction(action);
        }
}

// Each handler gets the command only if the ones before it declined, so a graph pane that returns
// true hides it from the lists, the document and the frame. Once the lists exist, a delete command
// ends there and never reaches the document.
void ZP_CEAMainFrame::OnCommand(int command)
{
    if (m_graphCommands && m_graphCommands(command))
        return;
    if (command == EA_CMD_DELETE && m_pLists != nullptr)
    {
        m_pLists->List()->OnDelete();
        return;
    }
    if (m_doc.OnCommand(command))
        return;
    switch (command)
    {
    case kEaCmdAbout:
        ShowAboutBox();
        break;
    case kEaCmdExit:
        close();
        break;
    case kEaCmdToolbar:
        for (QToolBar* bar : findChildren<QToolBar*>())
            bar->setVisible(!bar->isVisible());
        break;
    default:
        break; // help: nothing
    }
}

// Hands over only the show command and the normal rectangle. With no stored record that is show
// command 5 and a rectangle from 50, 50 to 900, 650, so 850 wide and 600 high.
void ZP_CEAMainFrame::ApplyPlacement()
{
    zp::ui::WINDOWPLACEMENT placement;
    placement.showCmd = m_placement.showCmd;
    placement.rcNormalPosition = {m_placement.left, m_placement.top, m_placement.right, m_placement.bottom};
    SetWindowPlacement(placement);
}

void ZP_CEAMainFrame::StorePlacement()
{
    zp::ui::WINDOWPLACEMENT placement;
    GetWindowPlacement(placement);
    m_placement.flags = placement.flags;
    m_placement.showCmd = placement.showCmd;
    m_placement.left = placement.rcNormalPosition.left;
    m_placement.top = placement.rcNormalPosition.top;
    m_placement.right = placement.rcNormalPosition.right;
    m_placement.bottom = placement.rcNormalPosition.bottom;
}

void ZP_CEAMainFrame::ShowAboutBox()
{
    CViewerAboutDlg about("About Fellgrave", "Version %d.%d", 1011, 1014, this);
    about.DoModal();
}

void ZP_CEAMainFrame::timerEvent(QTimerEvent* event)
{
    // Other timers of the window can arrive here too, so the id is compared before the ping, and
    // the base class still sees each event.
    if (event->timerId() == m_timer.timerId())
        m_doc.Ping();
    CFrameWnd::timerEvent(event);
}

// The placement is read while the window still exists. Stopping the timer ends the pings, which
// come every 120000 ms or two minutes, even if the object lives on after closing.
void ZP_CEAMainFrame::OnClose()
{
    StorePlacement();
    m_timer.stop();
}

void ZP_CEAMainFrame::changeEvent(QEvent* event)
{
    // ActivationChange is sent on losing activation as well as on gaining it, hence the
    // isActiveWindow test below.
    CFrameWnd::changeEvent(event);
    // A window started by another program's automation call comes to the front.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        raise();
}
