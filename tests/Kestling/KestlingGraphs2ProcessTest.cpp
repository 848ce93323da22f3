// The Time Window Summary graph against the real servers: the client's test site, a headless simulated unit
// on 127.1.104.2 taken up with port 0 keeping history. The window runs in this process, launched through the
// front; New Graph is answered with a Time Window Summary of the default statistic, fetched from the port's
// archive and plan, shown, exported, and the export read by the plan editor's history reader.
#include "KestlingTestTime.h"
#include "TakenUnitSite.h"

#include "Client/Aldmoor/PlanEditor/HistoryPlanParser.h"
#include "Client/Kestling/MainFrame.h"
#include "Client/Kestling/RemotePSVServer.h"
#include "Client/Kestling/TimeWindowSummaryView.h"
#include "Client/Kestling/TraceFetchDialogs.h"

#include "Chart/Chart2D.h"
#include "Client/ViewerCommon/LimitLines.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <fstream>

using namespace zp::client::test;

namespace
{
constexpr const char* kKg2pFront = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
constexpr const char* kKg2pUnitAddress = "127.1.104.2";

// The New Graph dialog answered once it is up: the graph type, for One Freq. Time Window Average and Maximum
// at the frequency, OK.
void Kg2pAnswerNewGraph(int type, double frequency = 0)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout,
                     [poll, type, frequency]
                     {
                         auto* dialog = dynamic_cast<CPSVPropertiesDlg*>(QApplication::activeModalWidget());
                         if (!dialog || !dialog->isVisible())
                             return;
                         poll->stop();
                         poll->deleteLater();
                         qobject_cast<QComboBox*>(dialog->GetDlgItem(1264))->setCurrentIndex(type);
                         if (type == PSV_ONE_FREQ_TIME_WINDOW)
                         {
                             for (int id : {1262, 1263})
                                 qobject_cast<QAbstractButton*>(dialog->GetDlgItem(id))->setChecked(true);
                             qobject_cast<QLineEdit*>(dialog->GetDlgItem(1002))
                                 ->setText(QString::number(frequency, 'f', 3));
                         }
                         qobject_cast<QAbstractButton*>(dialog->GetDlgItem(zp::ui::IDOK))->click();
                     });
    poll->start(20);
}

struct CKg2pViewer
{
    CKg2pViewer()
    {
        app.SetFrame(&frame);
        doc.SetFetchDialog(PSV_TIME_WINDOW_SUMMARY, &summary);
        frame.resize(900, 700);
    }
    ~CKg2pViewer()
    {
        doc.SetFetchDialog(PSV_TIME_WINDOW_SUMMARY, nullptr);
        app.ExitInstance();
        app.SetFrame(nullptr);
    }
    std::string Message() const { return ui.messageBoxes.empty() ? std::string() : ui.messageBoxes[0].text; }

    zp::ui::CRecordingUiService ui;
    CRemotePSVServer server;
    CPerformanceStatisticsViewApp app{server};
    CPerformanceStatisticsViewDoc doc{app};
    CPSVMainFrame frame{app, doc};
    CTWSGetDataDialog summary{app, doc};
    SFGetDataDialog single{app, doc};
};
} // namespace

class KestlingGraphs2Process : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_road.Start(kKg2pUnitAddress, {"history 2 0 1"}, false); }

    void cleanupTestCase() { m_road.Stop(); }

    void TheTimeWindowSummaryOfThePortsArchive()
    {
        CKg2pViewer viewer;
        CPSVMainFrame::ResetFirstActivation();
        viewer.frame.ActivateFrame(zp::ui::SW_SHOWNORMAL);
        Kg2pAnswerNewGraph(PSV_TIME_WINDOW_SUMMARY);
        viewer.doc.LaunchPSV(m_road.Port(), kKg2pFront, "localhost", m_road.Admin().token, "JBN 2 Port 1", 0);
        QTRY_VERIFY2_WITH_TIMEOUT(viewer.frame.GetShownGraphType() == PSV_TIME_WINDOW_SUMMARY,
                                  viewer.Message().c_str(), 60000);
        QVERIFY2(viewer.ui.messageBoxes.empty(), viewer.Message().c_str());
        const StatisticTraceSet& set = viewer.doc.GetStatisticTraceSet();
        QVERIFY(set.nCount >= 1);
        QVERIFY2(set.nPoints > 0, std::to_string(set.nPoints).c_str());
        QVERIFY(viewer.summary.GetPlan() != nullptr);
        zp::chart::CChart2D& chart = *viewer.frame.GetShown2DChart();
        QCOMPARE(chart.PointCount(1, set.traces[0].nCode + 1), set.traces[0].nPoints);
        QVERIFY(viewer.frame.GetPaneText(2).rfind("MP Ver:", 0) == 0);
        QTest::qWait(300);
        (void)zp::ui::testing::SaveScreenshot(&viewer.frame, "KestlingGraphs2ProcessSummary");

        // Exported and read back by the plan editor's history reader.
        QTemporaryDir dir;
        const std::string path = dir.filePath("summary.csv").toStdString();
        viewer.ui.QueueFileName(path);
        viewer.frame.UpdateCommandStates();
        viewer.frame.FindCommand(CPSVMainFrame::ID_EXPORT)->trigger();
        CCMPFPHParser parser;
        parser.SetFreqRange(0, 1000);
        try
        {
            QVERIFY(parser.LoadFile(path));
        }
        catch (const CCMPFPHException& e)
        {
            QFAIL(e.GetText().c_str());
        }
        QCOMPARE(parser.GetCount(), set.nPoints);

        // One Freq. Time Window at a plan frequency, Average and Maximum, within the client's span.
        const double frequency = set.traces[0].x[0];
        viewer.doc.SetFreqRange(set.traces[0].x[0],
                                set.traces[0].x[static_cast<std::size_t>(set.nPoints - 1)]);
        viewer.doc.SetFetchDialog(PSV_ONE_FREQ_TIME_WINDOW, &viewer.single);
        Kg2pAnswerNewGraph(PSV_ONE_FREQ_TIME_WINDOW, frequency);
        viewer.frame.PostNewGraph();
        QTRY_VERIFY2_WITH_TIMEOUT(viewer.frame.GetShownGraphType() == PSV_ONE_FREQ_TIME_WINDOW,
                                  viewer.Message().c_str(), 60000);
        QVERIFY2(viewer.ui.messageBoxes.empty(), viewer.Message().c_str());
        QCOMPARE(set.nCount, 2);
        QCOMPARE(set.traces[0].nCode, 0);
        QCOMPARE(set.traces[1].nCode, 1);
        QVERIFY(set.nPoints > 0);
        QVERIFY(std::fabs(set.dFrequency - frequency) < 0.001);
        QTest::qWait(300);
        (void)zp::ui::testing::SaveScreenshot(&viewer.frame, "KestlingGraphs2ProcessSingleFrequency");
        const std::string single = dir.filePath("single.csv").toStdString();
        viewer.ui.QueueFileName(single);
        viewer.frame.UpdateCommandStates();
        viewer.frame.FindCommand(CPSVMainFrame::ID_EXPORT)->trigger();
        std::ifstream in(single, std::ios::binary);
        std::string first;
        std::getline(in, first);
        QCOMPARE(first, std::string("\xEF\xBB\xBFOne Freq. Time Window\r"));
        viewer.doc.SetFetchDialog(PSV_ONE_FREQ_TIME_WINDOW, nullptr);
        viewer.frame.close();
    }

private:
    CTakenUnitSite m_road;
};

ZP_QTEST_SUITE(KestlingGraphs2Process, KestlingGraphs2Process)
#include "KestlingGraphs2ProcessTest.moc"
