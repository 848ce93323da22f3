#include "Client/Kestling/MainFrame.h"

#include "Client/Kestling/PerformanceStatisticsViewDoc.h"
#include "Client/Kestling/PerformanceStatisticsViewView.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QTimerEvent>

namespace
{
constexpr UINT ID_PSV_EXIT = 57665;
constexpr UINT ID_PSV_ABOUT = 57664;
constexpr UINT ID_PSV_HELP_CONTENTS = 32774;
constexpr UINT kPSVViewThresholdIds[4] = {32802, 32803, 32804, 32805};
constexpr UINT kPSVMarkerThresholdIds[4] = {32789, 32790, 32791, 32793};
} // namespace

CPSVMainFrame::CPSVMainFrame(CPerformanceStatisticsViewApp& app, CPerformanceStatisticsViewDoc& doc)
    : m_app(app), m_doc(doc), m_pView(new CPerformanceStatisticsViewView(this)),
      m_pDialog(std::make_unique<CPSVPropertiesDlg>(app, doc, this)), m_current(&app.LaunchState()),
      m_pPost(std::make_shared<zp::ui::CPostTarget>(this))
{
    setObjectName("KestlingMainFrame");
    setWindowTitle("Performance History");
    resize(640, 480);
    setCentralWidget(m_pView);
    SetIndicators({std::string(18, ' '), std::string(18, ' '), std::string(18, ' ')});
    CreateCommands();
    m_nKeepAliveTimer = startTimer(kKeepAliveMs);
}

CPSVMainFrame::~CPSVMainFrame()
{
    m_pPost->Detach();
}

void CPSVMainFrame::CreateCommands()
{
    const auto add = [this](UINT id, const char* text, const QKeySequence& key, std::function<void()> handler)
    {
        QAction* action = AddCommand(id, text, key);
        if (handler)
            (void)SetCommandHandler(id, std::move(handler));
        return action;
    };
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction(add(ID_FILE_NEW_GRAPH, "&New Graph...\tCtrl+N", QKeySequence(Qt::CTRL | Qt::Key_N),
                        [this] { OnNewGraph(); }));
    file->addSeparator();
    file->addAction(add(ID_PSV_EXIT, "E&xit", {}, [this] { close(); }));
    // The threshold items: the launch with names retitles them; their commands join with the graphs.
    QMenu* view = menuBar()->addMenu("&View");
    QMenu* thresholds = view->addMenu("T&hresholds");
    QMenu* marker = menuBar()->addMenu("&Marker");
    for (int i = 0; i < 4; ++i)
    {
        const std::string text = "Threshold &" + std::to_string(i + 1);
        thresholds->addAction(add(kPSVViewThresholdIds[i], text.c_str(), {}, nullptr));
        marker->addAction(add(kPSVMarkerThresholdIds[i], text.c_str(), {}, nullptr));
    }
    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction(add(ID_PSV_HELP_CONTENTS, "&Help Topics", QKeySequence(Qt::Key_F1),
                        [this] { m_app.ShowHelpContents(); }));
    help->addAction(add(ID_PSV_ABOUT, "&About Performance History...", {}, [this] { m_app.OnAppAbout(); }));
}

void CPSVMainFrame::OnNewGraph()
{
    const CGraphRequest kept = m_current;
    m_pDialog->SetFrequencyLimits(m_doc.GetFreqRangeStart(), m_doc.GetFreqRangeStop());
    m_pDialog->ResetCancelled();
    const int result = m_pDialog->DoModal();
    m_current = m_pDialog->Request();
    // A dialog ended otherwise than by OK (its loop ended under it) counts as cancelled.
    if (m_pDialog->IsCancelled() || result != zp::ui::IDOK)
    {
        if (m_app.IsFirstGraph())
            Quit();
        return;
    }
    if (m_doc.RunGraph(m_current))
        m_app.SetFirstGraph(false);
    else if (m_app.IsFirstGraph())
        Quit();
    else
        m_current = kept;
}

void CPSVMainFrame::SetTitle(const std::string& text)
{
    setWindowTitle(QString::fromStdString(text));
}

void CPSVMainFrame::PostNewGraph()
{
    (void)m_pPost->Post(zp::ui::WM_USER + ID_FILE_NEW_GRAPH);
}

void CPSVMainFrame::Quit()
{
    m_bQuitPosted = true;
    (void)m_pPost->Post(WM_VIEWER_QUIT);
}

QMenuBar* CPSVMainFrame::MenuBar()
{
    return menuBar();
}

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

void CPSVMainFrame::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_nKeepAliveTimer)
        m_app.PingServer();
    else
        zp::ui::CFrameWnd::timerEvent(event);
}

void CPSVMainFrame::OnClose()
{
    if (m_bClosed)
        return;
    m_bClosed = true;
    killTimer(m_nKeepAliveTimer);
    m_app.ExitInstance();
    QCoreApplication::quit();
}
