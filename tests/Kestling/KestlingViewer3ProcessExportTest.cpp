// The export of a 3D graph against the real servers (under Xvfb): the client's test site, a headless
// simulated unit on 127.1.106.10 taken up with port 0 keeping history and monitoring on. The window runs in
// this process, launched by LaunchPSVWithThreshNames through the front in dBuV; New Graph is answered with a
// 24 Hour request of 1 hour steps, fetched from the card's archive and shown; Export from the menu writes the
// file, which reads back as the grid the view holds.
#include "KestlingProcessViewer.h"
#include "KestlingViewer2Shot.h"
#include "KestlingViewer3Csv.h"
#include "TakenUnitSite.h"

#include "Client/Kestling/GetDataDialog.h"
#include "Client/Kestling/MainFrame.h"

#include "Chart/Chart3D.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QTemporaryDir>

using namespace zp::client::test;

namespace
{
constexpr const char* kKv3xpFront = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
constexpr const char* kKv3xpUnitAddress = "127.1.106.10";
constexpr const char* kKv3xpLabel = "JBN 2 Port 1";
constexpr short kKv3xpDbuv = 2;
} // namespace

class KestlingViewer3ProcessExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_road.Start(kKv3xpUnitAddress, {"history 2 0 1"}, false); }

    void cleanupTestCase() { m_road.Stop(); }

    void The24HourGraphOfThePortsArchiveExportsAsTheViewHoldsIt()
    {
        CKestlingProcessViewer3D viewer;
        KestlingLaunchGraph(viewer, PSV_24_HOUR, m_road.Port(), kKv3xpFront, m_road.Admin().token,
                            kKv3xpLabel, kKv3xpDbuv);
        if (QTest::currentTestFailed())
            return;
        const CGetDataDialog& day = *viewer.holders[PSV_24_HOUR];
        const int n = day.GetTraceCount();
        const int m = day.GetPointCount();
        QVERIFY2(n >= 20 && n <= 25 && m > 0, (std::to_string(n) + " traces, " + std::to_string(m)).c_str());
        zp::chart::CChart3D& chart = *viewer.frame.GetShown3DChart();
        QCOMPARE(chart.Model().group.rows, 3 * n);
        QCOMPARE(chart.Model().axes[2].title, std::string("dBuV"));

        // Export from the menu, as a person gives it.
        QTemporaryDir dir;
        const std::string path = dir.filePath("24hour.csv").toStdString();
        viewer.ui.QueueFileName(path);
        viewer.frame.UpdateCommandStates();
        QVERIFY(viewer.frame.FindCommand(CPSVMainFrame::ID_EXPORT)->isEnabled());
        viewer.frame.FindCommand(CPSVMainFrame::ID_EXPORT)->trigger();
        QCOMPARE(viewer.ui.fileDialogs.size(), std::size_t{1});
        QVERIFY2(viewer.ui.messageBoxes.empty(), viewer.Message().c_str());

        const CViewerCsvReadBack csv = ViewerReadCsv(path);
        QVERIFY(csv.bom);
        QVERIFY(csv.crlfOnly);
        QVERIFY(csv.lines.size() >= 5);
        QCOMPARE(csv.lines[0], std::string(kKv3xpLabel));
        QCOMPARE(csv.lines[1], "UID: " + std::to_string(m_road.Port()));
        QCOMPARE(csv.lines[2], std::string("24 Hour"));
        QCOMPARE(csv.rows[3].size(), std::size_t(m + 1));
        QCOMPARE(csv.rows[3][0], std::string(" "));
        for (int j = 0; j < m; ++j)
            QCOMPARE(Kv3Number(csv.rows[3][std::size_t(j + 1)]),
                     std::optional<double>(Kv3AsWritten(day.Trace(0)->freq[std::size_t(j)])));
        // The rows: the view's ribbons from the oldest (slot n - 1) to the newest, each value as drawn (in
        // dBuV), a ribbon without any value left out.
        std::size_t line = 4;
        int rowsWritten = 0;
        for (int k = n - 1; k >= 0; --k)
        {
            bool any = false;
            for (int j = 0; j < m; ++j)
                any = any || chart.Value(3 * k + 1, j + 1) < kPSVMissingValue;
            if (!any)
                continue;
            QVERIFY2(line < csv.rows.size(), std::to_string(k).c_str());
            const std::vector<std::string>& row = csv.rows[line++];
            ++rowsWritten;
            QCOMPARE(row.size(), std::size_t(m + 1));
            QCOMPARE(row[0], day.FirstLabel(k));
            for (int j = 0; j < m; ++j)
            {
                const double shown = chart.Value(3 * k + 1, j + 1);
                const std::string& cell = row[std::size_t(j + 1)];
                if (shown >= kPSVMissingValue)
                    QVERIFY2(cell.empty(), cell.c_str());
                else
                    QVERIFY2(Kv3Number(cell) == std::optional<double>(Kv3AsWritten(shown)),
                             (std::to_string(k) + "," + std::to_string(j) + ": " + cell + " shown " +
                              ViewerCFormat("%.17g", shown))
                                 .c_str());
            }
        }
        QVERIFY(rowsWritten > 0);
        QCOMPARE(csv.rows.size(), line + 1);
        QCOMPARE(csv.lines[line], std::string());
        QTest::qWait(300);
        Kv2SaveWindowShot(viewer.frame, "KestlingViewer3ProcessExport24Hour");
        viewer.frame.close();
    }

private:
    CTakenUnitSite m_road;
};

ZP_QTEST_SUITE(KestlingViewer3ProcessExport, KestlingViewer3ProcessExport)
#include "KestlingViewer3ProcessExportTest.moc"
