// The 3D view's main window.
#include "Client/Quarrin/MainFrame.h"

#include "Client/Quarrin/Wendle3DView.h"

#include "Client/ViewerCommon/ViewerAboutDlg.h"
#include "Client/ViewerCommon/ViewerHelp.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QToolBar>

namespace
{
constexpr UINT ID_QUARRIN_RESET_ORIENTATION = 32785;
constexpr UINT ID_QUARRIN_RESET_ZOOM = 32811;
constexpr UINT ID_QUARRIN_RESET_CHART_PROPERTIES = 32814;
constexpr UINT ID_QUARRIN_HELP = 32774;
constexpr UINT ID_QUARRIN_EXIT = 57665;
constexpr UINT ID_QUARRIN_ABOUT = 57664;
} // namespace

CMainFrame::CMainFrame(CWendle3DApp& app)
    : m_app(app), m_pView(new CWendle3DView(this)), m_pPost(std::make_shared<zp::ui::CPostTarget>(this))
{
    setObjectName("QuarrinMainFrame");
    resize(kWidth, kHeight);
    setCentralWidget(m_pView);
    // Date, time, units and the plan's version, each as wide as its indicator text.
    SetIndicators({std::string(17, ' '), std::string(18, ' '), std::string(16, ' '), std::string(29, ' ')});
    CreateCommands();
}

CMainFrame::~CMainFrame()
{
    m_pPost->Detach();
}

void CMainFrame::AttachApp()
{
    m_app.Attach(*m_pView, *this);
}

void CMainFrame::CreateCommands()
{
    QToolBar* bar = AddFrameToolBar("3D Monitoring View Toolbar");
    const auto add =
        [&](UINT id, const char* text, const QKeySequence& key, std::function<void()> handler, bool onBar)
    {
        QAction* action = AddCommand(id, text, key);
        SetCommandHandler(id, std::move(handler));
        if (onBar)
        {
            QString label = QString::fromUtf8(text).section('\t', 0, 0);
            label.remove('&');
            action->setIconText(label);
            bar->addAction(action);
        }
        return action;
    };
    add(
        ID_QUARRIN_EXIT, "E&xit", {}, [this] { close(); }, false);
    add(
        ID_QUARRIN_RESET_ORIENTATION, "Reset &Orientation", {}, [this] { m_app.ResetOrientation(); }, true);
    add(
        ID_QUARRIN_RESET_ZOOM, "Reset &Zoom", {}, [this] { m_app.ResetZoom(); }, false);
    add(
        ID_QUARRIN_RESET_CHART_PROPERTIES, "Reset Chart Properties", {},
        [this] { m_pView->ResetChartProperties(); }, false);
    add(
        ID_QUARRIN_HELP, "Morvane 3D Monitoring View &Help", QKeySequence(Qt::Key_F1),
        [this] { (void)ShowViewerHelp(this, kHelpFile); }, true);
    add(
        ID_QUARRIN_ABOUT, "&About Morvane 3D Monitoring View", {}, [this] { ShowAbout(); }, false);
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction(FindCommand(ID_QUARRIN_EXIT));
    QMenu* view = menuBar()->addMenu("&View");
    for (UINT id : {ID_QUARRIN_RESET_ORIENTATION, ID_QUARRIN_RESET_ZOOM, ID_QUARRIN_RESET_CHART_PROPERTIES})
        view->addAction(FindCommand(id));
    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction(FindCommand(ID_QUARRIN_HELP));
    help->addAction(FindCommand(ID_QUARRIN_ABOUT));
}

void CMainFrame::ShowAbout()
{
    CViewerAboutDlg about("About Morvane 3D Monitoring View", "Version %d.%d", 1016, 1008, this);
    (void)about.DoModal();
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
    (void)m_pPost->Post(WM_VIEWER_WAKE);
}

bool CMainFrame::PostUpdate()
{
    return m_pPost->Post(WM_TIMER, 0, 0) != FALSE;
}

LPARAM CMainFrame::OnMessage(UINT nMsg, WPARAM, LPARAM)
{
    // Any WM_TIMER is the raw store's new-data notice.
    if (nMsg == WM_TIMER && !m_bClosed)
        m_app.OnNewData();
    else if (nMsg == WM_VIEWER_QUIT)
        close();
    return 0;
}

void CMainFrame::OnClose()
{
    if (m_bClosed)
        return;
    m_bClosed = true;
    // The style as the user left it on the chart, then the application's exit.
    m_pView->SaveChartStyle();
    m_app.ExitInstance();
    QCoreApplication::quit();
}
