// The form view's Export, Properties, Print and Print Preview commands and the report they build.
#include "Client/Tolvane/DemodAnalyzerDoc.h"
#include "Client/Tolvane/DemodAnalyzerView.h"
#include "Client/Tolvane/DemodPropertySheet.h"
#include "Client/Tolvane/Extra.h"
#include "Client/Tolvane/LevelConvert.h"
#include "Client/Tolvane/TolvaneText.h"
#include "Client/ViewerCommon/ViewerReport.h"

#include "Chart/Chart2D.h"
#include "Common/ExportsFolder.h"
#include "Common/TempFileName.h"
#include "Common/ZPDateTime.h"
#include "Common/ZPInterfaceHelper.h"
#include "Ui/UiService.h"

#include <QGroupBox>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace
{
// The report program's templates: one constellation and the strip chart, or both constellations.
constexpr short kDemodTemplateOneGraph = 32;
constexpr short kDemodTemplateTwoGraphs = 33;

// The format must take exactly one double. Text beyond 63 characters is cut, because snprintf
// counts the terminator in the 64 bytes.
std::string ReportPrintf(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The three temporary files of one chart's picture; the data and chart files go once the image is written.
struct ReportChartFiles
{
    // The three names are drawn as soon as an object is made, so each chart needs its own
    // ReportChartFiles and no two pictures share a path.
    std::string image = GetTempFileNameString("image");
    std::string data = GetTempFileNameString("chartData");
    std::string chart = GetTempFileNameString("chart");
    // Leaves the image alone, since the report still has to read it after this call.
    void RemoveWork() const
    {
        // With the error_code overloads a file that is missing or still held raises no exception,
        // so the report goes on.
        std::error_code ec;
        std::filesystem::remove(data, ec);
        std::filesystem::remove(chart, ec);
    }
};

void ReportRow(IViewerReport& report, const std::string& label, const std::string& value)
{
    report.StartRow();
    report.AddCell(label);
    report.AddCell(value);
    report.EndRow();
}

// A null chart gives false instead of a crash. The picture takes the chart's present pixel size,
// so any resizing must come before this call.
bool ReportSavePicture(zp::chart::CChart2D* chart, const std::string& path)
{
    return chart && chart->SavePng(path, chart->width(), chart->height());
}
} // namespace

std::string CDemodAnalyzerView::ExportProposedName(const std::string& clientDir)
{
    return ExportsFolderPattern(clientDir);
}

void CDemodAnalyzerView::OnExport()
{
    // The dialog starts in the site's Exports folder; the process's current directory stays as it is.
    zp::ui::FileDialogRequest request;
    request.bOpen = false;
    request.fileName = ExportProposedName(
        ZPInterfaceHelper::GetLocalMachineRegString("software\\kestrow\\yd\\client", "ZephrinClientDir"));
    request.defaultExt = "csv";
    request.filter = "Comma Delimited Format (*.csv) | *.csv ||";
    request.bOverwritePrompt = true;
    std::string path;
    if (!zp::ui::UiService().GetFileName(window(), request, path))
        return;
    m_doc.ExportRecord(path);
}

void CDemodAnalyzerView::OnProperties()
{
    // The sheet lives only for this call and works directly on the document, with the top-level
    // window as its parent.
    CDemodPropertySheet sheet(m_doc, window());
    // A sheet opened in another document mode does not use up the first opening: the flag is set
    // only here, in live mode.
    if (m_doc.DocMode() == DEMOD_DOC_LIVE && !m_bPropertiesOpened)
    {
        sheet.EnableCancel(false);
        m_bPropertiesOpened = true;
    }
    if (m_sheetRunner)
        (void)m_sheetRunner(sheet);
    else
        (void)sheet.DoModal();
}

void CDemodAnalyzerView::OnPrint()
{
    // Remembered before stopping, so that a collection the user had already stopped is not started
    // by printing.
    const bool restart = !m_doc.IsCollectionStopped();
    if (restart)
        m_doc.StopCollection();
    {
        // A report program that cannot be created leaves the report out without a word.
        // The document is released (not detached) when the report goes.
        std::unique_ptr<IViewerReport> report = CreateViewerReport();
        // The object exists even when the report program could not be created, so this test, not a
        // null check, decides whether to build.
        if (report->IsAttached())
        {
            BuildReport(*report);
            (void)report->PublishReport(m_graph2.Mode() != -1 ? kDemodTemplateTwoGraphs
                                                              : kDemodTemplateOneGraph);
        }
        // The report is let go before collection starts again.
        report.reset();
    }
    if (restart)
        m_doc.StartCollection();
}

// Works in three stages: copy the figures out of the document, render the charts to image files,
// then write header, images and tables to the report. The caller publishes the result, and must
// pick the template by the same test of the second graph that is used here.
void CDemodAnalyzerView::BuildReport(IViewerReport& report)
{
    // Mode -1 means the second graph shows nothing. The flag decides whether one or two
    // constellation images are handed over.
    const bool two = m_graph2.Mode() != -1;
    report.AddTitle(tolvane_text::kAppTitle);
    std::string date, time;
    (void)CZPDateTime::FormatDateOf(date, nullptr, TRUE, TRUE);
    (void)CZPDateTime::FormatTimeOf(time, nullptr, FALSE, TRUE);
    // This is the local clock, shown in the table below; the header takes the server's time
    // instead.
    const std::string now = date + " " + time;
    const std::string units = LevelUnitsName(m_doc.Units());
    const std::string tpc = ReportPrintf("%.1f dB", m_doc.Tpc());
    // 603000000 becomes 603.000, and a symbol rate of 5361 becomes 5.36 on the next line.
    const std::string frequency = ReportPrintf("%.3f", m_doc.Qam().frequency / 1000000.0);
    const std::string symbolRate = ReportPrintf("%.2f", m_doc.Qam().symbolRate / 1000.0);
    std::uint32_t count = 0, filteredCount = 0;
    {
        // Both counts are copied under one lock so that they belong to the same moment; the lock
        // is gone before the slow chart work starts.
        auto lock = m_doc.Store().Lock();
        count = m_doc.Store().Statistics().packetCount;
        filteredCount = m_doc.Store().Statistics().filteredPacketCount;
    }
    char text[96];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(count));
    const std::string total = text;
    // No packet counted: 0%, not a division by zero.
    const int percent = count ? static_cast<int>(static_cast<std::uint64_t>(filteredCount) * 100 / count) : 0;
    // The percentage is cut, not rounded: 50 of 400 gives "50 (12%)". Its product is formed in 64
    // bits because a 32-bit one would overflow above 42949672 filtered packets.
    std::snprintf(text, sizeof text, "%d (%d%%)", static_cast<int>(filteredCount), percent);
    const std::string filtered = text;
    const TolvaneReportData& port = m_doc.ReportData();
    const std::string identification = std::to_string(m_doc.GetDataServer().PortUid());
    std::snprintf(text, sizeof text, "JBN %d Port %d", port.slot, port.port);
    const std::string portTitle = text;

    // The pictures, from hidden copies of the charts restyled for paper.
    ReportChartFiles first, strip, second;
    {
        // Each picture takes the same steps: save the visible chart to work files, load them into
        // the hidden copy, restyle the copy, then save it as an image. The visible charts keep
        // their style. The copies are destroyed at the end of this block, before the report is
        // filled.
        CExtra extra(m_doc, this);
        (void)m_graph1.SaveImageFiles(first.data, first.chart);
        (void)extra.LoadConstellation(1, first.data, first.chart);
        extra.PrepareConstellationImage(1);
        (void)ReportSavePicture(extra.Chart(1000), first.image);
        // Only after the copy has loaded the files and been drawn may they go.
        first.RemoveWork();
        (void)m_strip.SaveImageFiles(strip.data, strip.chart);
        (void)extra.LoadStripChart(strip.data, strip.chart);
        extra.PrepareStripChartImage();
        (void)ReportSavePicture(extra.Chart(1039), strip.image);
        strip.RemoveWork();
        if (two)
        {
            (void)m_graph2.SaveImageFiles(second.data, second.chart);
            (void)extra.LoadConstellation(2, second.data, second.chart);
            extra.PrepareConstellationImage(2);
            (void)ReportSavePicture(extra.Chart(1001), second.image);
        }
        // Runs even without a second graph, because the three names were drawn either way.
        second.RemoveWork();
    }
    if (!two)
    {
        // Made with the others, not used: the report program deletes only the images it was handed.
        std::error_code ec;
        std::filesystem::remove(second.image, ec);
    }

    report.InitReport();
    // The header from the server's clock (this computer's when the server does not answer).
    double serverDate = 0.0;
    // Set first, so a failed server call leaves a usable time in place.
    CZPDateTime server = CZPDateTime::GetCurrentTime();
    if (m_doc.GetDataServer().GetServerTime(serverDate))
        server.SetOleDate(serverDate);
    std::string serverDay, serverTime;
    (void)server.FormatDate(serverDay, &server, TRUE, TRUE);
    (void)server.FormatTime(serverTime, &server, TRUE, TRUE);
    // A snapshot is headed by its own label; in other modes the application title stands there.
    const std::string label =
        m_doc.DocMode() == DEMOD_DOC_SNAPSHOT ? m_doc.SnapshotLabel() : std::string(tolvane_text::kAppTitle);
    report.AddHeader(serverDay + " " + serverTime + "  " + label);
    report.AddFooter(" ");
    report.StartTable();
    ReportRow(report, portTitle, port.portLocation);
    report.EndTable();
    // The order is first constellation, second if present, strip chart.
    report.AddImage(first.image);
    if (two)
        report.AddImage(second.image);
    report.AddImage(strip.image);

    // Takes the strings bound to the form's controls, so the report repeats the values last put
    // there. An id without a string yields an empty cell, since the map's operator[] adds one.
    const auto shown = [this](int id) { return m_strings[id]; };
    std::string markerCaption = "Marker";
    // The group box title is used as it stands at this moment; "Marker" serves only if the control
    // is missing or of another type.
    if (auto* group = qobject_cast<QGroupBox*>(Control(1026)))
        markerCaption = group->title().toStdString();
    report.StartTable();
    // Rows with a blank value serve as headings for the indented rows that follow.
    ReportRow(report, "MER (dB)", " ");
    ReportRow(report, "\tAvg:", shown(1011));
    ReportRow(report, "\tMax:", shown(1012));
    ReportRow(report, "\tMin:", shown(1013));
    ReportRow(report, "Level (dBmV):", " ");
    ReportRow(report, "\tAvg:", shown(1018));
    ReportRow(report, "\tMax:", shown(1019));
    ReportRow(report, "\tMin:", shown(1020));
    ReportRow(report, markerCaption, " ");
    ReportRow(report, "\tTime:", shown(1028));
    ReportRow(report, "\tMER (dB):", shown(1030));
    ReportRow(report, "\tLevel (dBmV):", shown(1032));
    ReportRow(report, "\tSymbols:", shown(1034));
    report.EndTable();

    report.StartTable();
    ReportRow(report, "Time:", now);
    ReportRow(report, "Level Units:", units);
    ReportRow(report, "Symbol Rate:", symbolRate);
    ReportRow(report, "Frequency:", frequency);
    ReportRow(report, "Test Point Compensation:", tpc);
    ReportRow(report, "Total Packets:", total);
    ReportRow(report, "Filtered Packets:", filtered);
    report.EndTable();

    report.StartTable();
    ReportRow(report, "ID Number:", identification);
    ReportRow(report, "Physical Location:", port.qnbLabel);
    // An empty label marks a further line of the location named in the row above.
    ReportRow(report, "", port.qnbLocation);
    ReportRow(report, "", "Slot " + std::to_string(port.slot));
    ReportRow(report, "", "Port " + std::to_string(port.port));
    report.EndTable();
    // Closes the data; everything the report should contain has to be added before this.
    report.EndData();
}
