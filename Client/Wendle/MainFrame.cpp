// The live viewer's main window.
#include "Client/Wendle/MainFrame.h"

#include "Client/Wendle/MVTrace.h"
#include "Client/Wendle/WendleView.h"

#include "Client/ViewerCommon/ViewerAboutDlg.h"
#include "Client/ViewerCommon/ViewerHelp.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QTimerEvent>
#include <QToolBar>

namespace
{
// Command ids of the menus and the tool bar.
constexpr UINT ID_WENDLE_RUN = 32771;
constexpr UINT ID_WENDLE_PAUSE = 32772;
constexpr UINT ID_WENDLE_ZOOM_IN = 32775;
constexpr UINT ID_WENDLE_ZOOM_OUT = 32776;
constexpr UINT ID_WENDLE_LEVEL_UP = 32777;
constexpr UINT ID_WENDLE_LEVEL_DOWN = 32778;
constexpr UINT ID_WENDLE_AUTO_LEVEL = 32779;
constexpr UINT ID_WENDLE_RESET = 32800;
constexpr UINT ID_WENDLE_RESET_CHART_PROPERTIES = 32823;
constexpr UINT ID_WENDLE_EXIT = 57665;
constexpr UINT ID_WENDLE_ABOUT = 57664;
constexpr UINT ID_WENDLE_HELP = 57670; // F1
} // namespace

CMainFrame::CMainFrame(CWendleApp& app)
    : m_app(app), m_pView(new CWendleView(this)), m_pPost(std::make_shared<zp::ui::CPostTarget>(this))
{
    setObjectName("WendleMainFrame");
    resize(kWidth, kHeight);
    setCentralWidget(m_pView);
    // Panes sized by their indicator texts.
    SetIndicators({std::string(18, ' '), std::string(18, ' '), "TPC: -XX.X dB", "dBmV", "MP Ver.: XXX.XXX"});
    CreateCommands();
    m_nKeepAliveTimer = startTimer(kKeepAliveMs);
}

CMainFrame::~CMainFrame()
{
    m_pPost->Detach();
}

void CMainFrame::AttachApp()
{
    m_app.Attach(*m_pView, *this);
    m_pView->SetZoom(&m_app.Zoom());
    // Each trace layout gives the chart its styles (the stored ones, or the built-in ones the first time).
    for (CMVTrace* trace : {&m_app.NormalTrace(), &m_app.MaxHoldTrace(), &m_app.AverageTrace()})
        trace->SetStyleHook([this](bool singlePoint) { m_pView->ApplyChartStyles(singlePoint); });
    UpdateCommands();
}

void CMainFrame::CreateCommands()
{
    QToolBar* bar = AddFrameToolBar("Standard");
    const auto add =
        [&](UINT id, const char* text, const QKeySequence& key, std::function<void()> handler, bool onBar)
    {
        QAction* action = AddCommand(id, text, key);
        SetCommandHandler(id,
                          [this, handler]
                          {
                              handler();
                              UpdateCommands();
                          });
        if (onBar)
        {
            // The button shows the menu text without its mnemonic and accelerator hint.
            QString label = QString::fromUtf8(text).section('\t', 0, 0);
            label.remove('&');
            action->setIconText(label);
            bar->addAction(action);
        }
        return action;
    };
    add(
        ID_WENDLE_RUN, "Ru&n", {}, [this] { OnRun(); }, true);
    add(
        ID_WENDLE_PAUSE, "P&ause", {}, [this] { OnPause(); }, true);
    bar->addSeparator();
    add(
        ID_WENDLE_ZOOM_IN, "&Increase Zoom\tCtrl+I", QKeySequence(Qt::CTRL | Qt::Key_I),
        [this] { m_app.Zoom().ZoomIn(); }, true);
    add(
        ID_WENDLE_ZOOM_OUT, "&Decrease Zoom\tCtrl+D", QKeySequence(Qt::CTRL | Qt::Key_D),
        [this] { m_app.Zoom().ZoomOut(); }, true);
    add(
        ID_WENDLE_LEVEL_DOWN, "De&crease Ref Level\tCtrl+Up Arrow", QKeySequence(Qt::CTRL | Qt::Key_Up),
        [this] { m_app.Level().Decrease(); }, true);
    add(
        ID_WENDLE_LEVEL_UP, "I&ncrease Ref Level\tCtrl+Down Arrow", QKeySequence(Qt::CTRL | Qt::Key_Down),
        [this] { m_app.Level().Increase(); }, true);
    add(
        ID_WENDLE_AUTO_LEVEL, "&Auto Reference", {}, [this] { m_app.Level().AutoLevel(); }, true);
    add(
        ID_WENDLE_RESET, "&Reset", {}, [this] { m_app.Zoom().ResetZoom(); }, false);
    add(
        ID_WENDLE_RESET_CHART_PROPERTIES, "Reset &Chart Properties", {},
        [this] { m_pView->ResetChartProperties(); }, false);
    add(
        ID_WENDLE_EXIT, "E&xit", {}, [this] { close(); }, false);
    add(
        ID_WENDLE_HELP, "&Help Topics", QKeySequence(Qt::Key_F1),
        [this] { (void)ShowViewerHelp(this, kWendleHelpFile); }, false);
    add(
        ID_WENDLE_ABOUT, "&About Monitoring View...", {}, [this] { ShowAbout(); }, false);
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction(FindCommand(ID_WENDLE_EXIT));
    QMenu* view = menuBar()->addMenu("&View");
    for (UINT id :
         {ID_WENDLE_RUN, ID_WENDLE_PAUSE, ID_WENDLE_ZOOM_IN, ID_WENDLE_ZOOM_OUT, ID_WENDLE_LEVEL_UP,
          ID_WENDLE_LEVEL_DOWN, ID_WENDLE_AUTO_LEVEL, ID_WENDLE_RESET, ID_WENDLE_RESET_CHART_PROPERTIES})
        view->addAction(FindCommand(id));
    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction(FindCommand(ID_WENDLE_HELP));
    help->addAction(FindCommand(ID_WENDLE_ABOUT));
}

void CMainFrame::ShowAbout()
{
    CViewerAboutDlg about("About Monitoring View", "Version %d.%d", 1011, 1007, this);
    (void)about.DoModal();
}

void CMainFrame::UpdateCommands()
{
    if (!FindCommand(ID_WENDLE_RUN))
        return;
    FindCommand(ID_WENDLE_RUN)->setEnabled(!m_bRunning);
    FindCommand(ID_WENDLE_PAUSE)->setEnabled(m_bRunning);
    FindCommand(ID_WENDLE_ZOOM_IN)->setEnabled(!m_app.Zoom().IsZoomInLimit());
    FindCommand(ID_WENDLE_ZOOM_OUT)->setEnabled(!m_app.Zoom().IsFullRange());
    FindCommand(ID_WENDLE_LEVEL_UP)->setEnabled(m_app.Level().CanIncrease());
    FindCommand(ID_WENDLE_LEVEL_DOWN)->setEnabled(m_app.Level().CanDecrease());
    FindCommand(ID_WENDLE_AUTO_LEVEL)->setEnabled(!m_app.IsFirstTracePending());
}

void CMainFrame::OnRun()
{
    if (m_app.Run())
        m_bRunning = true;
}

void CMainFrame::OnPause()
{
    m_bRunning = false;
    (void)m_app.Pause();
}

void CMainFrame::SetPaneText(int pane, const std::string& text)
{
    (void)zp::ui::CFrameWnd::SetPaneText(pane, text);
}

void CMainFrame::SetTitle(const std::string& text)
{
    setWindowTitle(QString::fromStdString(text));
}

void CMainFrame::PostQuit()
{
    (void)m_pPost->Post(WM_VIEWER_QUIT);
}

void CMainFrame::WakeIdle()
{
    // Handling the message is all: the loop then runs its idle step before it waits again.
    (void)m_pPost->Post(WM_VIEWER_WAKE);
}

bool CMainFrame::PostTraceReady()
{
    return m_pPost->Post(TRACE_READY) != FALSE;
}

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
    if (event->type() == QEvent::ActivationChange && m_pView)
        m_pView->KeepChartStyles();
    zp::ui::CFrameWnd::changeEvent(event);
}

void CMainFrame::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_nKeepAliveTimer)
        m_app.PingServer();
    else
        zp::ui::CFrameWnd::timerEvent(event);
}

void CMainFrame::OnClose()
{
    if (m_bClosed)
        return;
    m_bClosed = true;
    killTimer(m_nKeepAliveTimer);
    m_app.ExitInstance();
    QCoreApplication::quit();
}
