// The report against the real servers (under Xvfb): the client's test site, a headless simulated unit on
// 127.1.106.2 taken up with port 0 keeping history, and the report program Carrowmoss registered, printing
// headless ("PdfFolder"). The window runs in this process, launched by LaunchPSVWithThreshNames through the
// front; New Graph is answered with a 24 Hour request of the card's archive; Print Preview gives a PDF, and
// the chart's picture is gone from the temporary folder afterwards.
#include "KestlingProcessViewer.h"
#include "KestlingTestTime.h"
#include "TakenUnitSite.h"

#include "Client/Kestling/MainFrame.h"
#include "Client/Kestling/TraceFetchDialogs.h"

#include "Client/ViewerCommon/tests/ViewerFileReadBack.h"
#include "Client/ViewerCommon/tests/ViewerPdfReports.h"

#include "UiTesting.h"

#include <QAbstractButton>
#include <QComboBox>

#include <chrono>
#include <filesystem>
#include <sstream>

using namespace zp::client::test;

namespace
{
namespace fs = std::filesystem;
constexpr const char* kKv3pFront = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
constexpr const char* kKv3pUnitAddress = "127.1.106.2";
constexpr const char* kKv3pLabel = "JBN 2 Port 1";

// pdftotext breaks the paragraph into lines: its words in order, blanks of any kind between them.
std::string Kv3pWords(const std::string& text)
{
    std::string words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words += (words.empty() ? "" : " ") + word;
    return words;
}
// The viewer with the summary's fetch registered.
struct CKv3pSummaryViewer : CKestlingProcessViewer
{
    CKv3pSummaryViewer() { doc.SetFetchDialog(PSV_TIME_WINDOW_SUMMARY, &summary); }
    ~CKv3pSummaryViewer() { doc.SetFetchDialog(PSV_TIME_WINDOW_SUMMARY, nullptr); }

    CTWSGetDataDialog summary{app, doc};
};
} // namespace

class KestlingViewer3Process : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_road.Start(kKv3pUnitAddress, {"history 2 0 1"}, false);
        if (QTest::currentTestFailed())
            return;
        const std::string carrowmoss = std::string("'") + ZP_CARROWMOSS_EXE + "' -Regserver";
        QCOMPARE(std::system(carrowmoss.c_str()), 0);
        m_reports.Start(m_road.Site().Path(), ZP_TEMPLATES_DIR_KV3);
    }

    void cleanupTestCase()
    {
        m_reports.Stop();
        m_road.Stop();
    }

    void The24HourGraphPrintsThroughTheReportProgram()
    {
        CKestlingProcessViewer3D viewer;
        KestlingLaunchGraph(viewer, PSV_24_HOUR, m_road.Port(), kKv3pFront, m_road.Admin().token, kKv3pLabel,
                            0);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(viewer.holders[PSV_24_HOUR]->GetTraceCount() > 0);

        const std::string words = PrintPreview(viewer, "KestlingViewer3ProcessReport");
        for (const char* expected : {"24 Hour Report", kKv3pLabel, "Each scan summarizes",
                                     "\"1 hour\" of performance data.", "Headend north",
                                     "24 Hour Report shows historical performance for a single test port "
                                     "summarized by each hour of a "
                                     "selected date."})
            QVERIFY2(words.find(expected) != std::string::npos,
                     (std::string(expected) + "\n" + words).c_str());
        viewer.frame.close();
    }

    // The Time Window Summary: template 24, no scan table; its 2D picture on paper.
    void TheSummaryGraphPrintsWithoutTheScanTable()
    {
        CKv3pSummaryViewer viewer;
        CPSVMainFrame::ResetFirstActivation();
        viewer.frame.ActivateFrame(zp::ui::SW_SHOWNORMAL);
        KestlingWhenModalShows<CPSVPropertiesDlg>(
            [](CPSVPropertiesDlg& dialog)
            {
                qobject_cast<QComboBox*>(dialog.GetDlgItem(1264))->setCurrentIndex(PSV_TIME_WINDOW_SUMMARY);
                const int checks[] = {1262, 1263, 1118, 1131, 1136, 1140, 1143};
                for (int code = 0; code < 7; ++code)
                    qobject_cast<QAbstractButton*>(dialog.GetDlgItem(checks[code]))
                        ->setChecked(code == 0 || code == 3);
                qobject_cast<QAbstractButton*>(dialog.GetDlgItem(zp::ui::IDOK))->click();
            });
        viewer.doc.LaunchPSV(m_road.Port(), kKv3pFront, "localhost", m_road.Admin().token, kKv3pLabel, 2);
        QTRY_VERIFY2_WITH_TIMEOUT(viewer.frame.GetShownGraphType() == PSV_TIME_WINDOW_SUMMARY,
                                  viewer.Message().c_str(), 60000);
        QVERIFY2(viewer.ui.messageBoxes.empty(), viewer.Message().c_str());
        const std::string words = PrintPreview(viewer, "KestlingViewer3ProcessSummaryReport");
        for (const char* expected : {"Time Window Summary Report", kKv3pLabel, "dBuV", "Headend north",
                                     "Time Window Summary Report shows historical performance for a single "
                                     "test port summarized over "
                                     "the time window selected."})
            QVERIFY2(words.find(expected) != std::string::npos,
                     (std::string(expected) + "\n" + words).c_str());
        QVERIFY2(words.find("Each scan summarizes") == std::string::npos, words.c_str());
        viewer.frame.close();
    }

private:
    // Print Preview with a printed label: the report program prints the PDF headless; the picture is gone
    // afterwards, the time is the server clock's. The PDF's words, its first page saved as shot.
    std::string PrintPreview(CKestlingProcessViewer& viewer, const std::string& shot)
    {
        for (const fs::path& old : ViewerFilesStarting(m_reports.Pdf(), "Report-"))
            fs::remove(old);
        viewer.app.SetPrintedLabel("Headend north");
        viewer.frame.UpdateCommandStates();
        viewer.frame.FindCommand(CPSVMainFrame::ID_PRINT_PREVIEW)->trigger();
        if (!viewer.ui.messageBoxes.empty())
            return "message: " + viewer.Message();
        if (!EventuallyWithEvents([&] { return !ViewerFilesStarting(m_reports.Pdf(), "Report-").empty(); },
                                  std::chrono::seconds(60)))
            return "no PDF";
        // The report's port data came from the port manager.
        if (viewer.frame.ReportTexts().qnbLabel.empty() || viewer.frame.ReportTexts().slot.empty())
            return "no port data";
        const fs::path pdf = ViewerFilesStarting(m_reports.Pdf(), "Report-").front();
        if (!EventuallyWithEvents([&] { return ViewerFilesStarting(m_reports.Temp(), "img").empty(); },
                                  std::chrono::seconds(30)))
            return "the picture is left in the temporary folder";
        const fs::path text = m_reports.Pdf() / "report.txt";
        if (std::system(("pdftotext -layout '" + pdf.string() + "' '" + text.string() + "'").c_str()) != 0)
            return "pdftotext failed";
        const std::string words = Kv3pWords(ViewerFileBytes(text.string()));
        // The time is the server clock's (its date: the day the report was made, not the zero date).
        const std::string now = viewer.app.ServerTimeText();
        if (words.find("Time: " + now.substr(0, now.find(' '))) == std::string::npos)
            return "not the server's date: " + words;
        const std::string page = std::string(ZP_SCREENSHOT_DIR_KV3) + "/" + shot;
        if (std::system(("pdftoppm -png -r 80 -f 1 -l 1 -singlefile '" + pdf.string() + "' '" + page + "'")
                            .c_str()) != 0)
            return "pdftoppm failed";
        return words;
    }

    CTakenUnitSite m_road;
    CViewerPdfReports m_reports;
};

ZP_QTEST_SUITE(KestlingViewer3Process, KestlingViewer3Process)

#include "KestlingViewer3ProcessTest.moc"
