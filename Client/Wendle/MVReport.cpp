/*
 * Fills a report document with the data of one view, live or historical, and draws the view's
 * chart into an image for it. Texts come from the frame's panes and title; port data come from the
 * server for a live view and from the snapshot object for a historical one. The chart's saved
 * state is loaded into a hidden second chart, so the restyling for paper leaves the chart on
 * screen as it is. The image is made before InitReport, and the records then follow in a fixed
 * order up to EndData.
 */
#include "Client/Wendle/MVReport.h"

#include "Client/ViewerCommon/ViewerCsv.h"
#include "Client/Wendle/MVSnapshot.h"
#include "Client/Wendle/WendleApp.h"
#include "Client/Wendle/WendleServer.h"
#include "Client/Wendle/WendleText.h"

#include "Client/ViewerCommon/ViewerReport.h"

#include "Chart/Chart2D.h"
#include "Common/ZPServerDateTime.h"

#include <QResizeEvent>

namespace
{
constexpr zp::chart::Colorref kPaperWhite = 0x00FFFFFF;
constexpr zp::chart::Colorref kPaperBlack = 0;
constexpr int kFirstLimitSeries = 5;
constexpr int kLastLimitSeries = 14;
constexpr std::size_t kReportTitlePrefix = 18; // "Monitoring View - "

// Gives a pane's text without its first cut characters. A text of cut characters or fewer gives an
// empty string: with cut 5, "abcdefg" gives "fg" and "abc" gives nothing.
std::string ReportPane(IWendleFrameSink* frame, int pane, std::size_t cut)
{
    if (!frame)
        return {};
    const std::string text = frame->PaneText(pane);
    return text.size() > cut ? text.substr(cut) : std::string();
}
} // namespace

CExtraDialog::CExtraDialog() : CViewerReportChart("ExtraDialog", nullptr, kImageWidth, kImageHeight)
{
    resize(kImageWidth, kImageHeight);
}

void CExtraDialog::resizeEvent(QResizeEvent* event)
{
    // The chart fills the dialog, as the view's does.
    m_pChart->setGeometry(0, 0, event->size().width(), event->size().height());
    QWidget::resizeEvent(event);
}

// The paper styling is laid over the loaded state, so it must follow LoadState. The batch is
// closed whether or not the load succeeded, and the result is LoadState's alone.
bool CExtraDialog::FillFrom(const zp::chart::CChart2D& view)
{
    zp::chart::CChart2D& chart = *m_pChart;
    chart.SetBatch(true);
    const bool loaded = chart.LoadState(view.SaveState());
    // The limit lines show as the view shows them.
    const auto& series = view.GroupOf(1).series;
    // Series count from 1 and the vector from 0, hence s - 1. Both charts bound the loop: a view
    // with 7 series passes on the display of 5, 6 and 7 only.
    for (int s = kFirstLimitSeries; s <= kLastLimitSeries && s <= static_cast<int>(series.size()); ++s)
        if (s <= chart.SeriesCount(1))
            chart.SetDisplay(1, s, series[static_cast<std::size_t>(s - 1)].display);
    chart.SetBorderType(0);
    chart.SetInterior(kPaperWhite, chart.Model().interiorFg);
    chart.SetChartAreaInterior(kPaperWhite, kPaperBlack);
    chart.SetPlotAreaInterior(kPaperWhite, chart.Model().plotAreaFg);
    for (int label = 1; label <= 3; ++label)
        if (chart.LabelOf(label))
            chart.SetLabelColor(label, kPaperBlack);
    m_pChart->setGeometry(0, 0, kImageWidth, kImageHeight);
    chart.SetChartArea({0, 0, kImageWidth, kImageHeight});
    resize(kImageWidth, kImageHeight);
    chart.SetBatch(false);
    return loaded;
}

std::string WendleReportImage(const zp::chart::CChart2D& view)
{
    // The dialog lives only inside the callback, so the hidden chart is gone as soon as the file
    // is written. When FillFrom fails, WriteImage is not called and the callback returns false.
    return ViewerReportImage("image",
                             [&view](const std::string& path)
                             {
                                 CExtraDialog dialog;
                                 return dialog.FillFrom(view) && dialog.WriteImage(path);
                             });
}

void BuildWendleReport(CWendleApp& app, IViewerReport& report, const std::string& printedLabel)
{
    IWendleFrameSink* frame = app.Frame();
    // 1.
    CZPServerDateTime clock(app.ServerName());
    // 2.
    report.AddTitle(wendle_text::kReportTitle);
    // 3.
    const std::string date = frame ? frame->PaneText(0) : std::string();
    const std::string time = frame ? frame->PaneText(1) : std::string();
    const std::string tpc = ReportPane(frame, 2, 5);
    const std::string units = frame ? frame->PaneText(3) : std::string();
    const std::string revision = ReportPane(frame, 4, 9);
    const std::string uid = ViewerCFormat("%ld", app.PortUid());
    // 4. A live report whose port data cannot be had shows empty cells.
    bool havePort = true;
    WendlePortReport port;
    CMVSnapshot& snapshot = app.Snapshot();
    double maxInput = 0.0;
    if (app.IsHistorical())
    {
        port.qnbLabel = snapshot.QnbLabel();
        port.qnbLocation = snapshot.QnbLocation();
        port.portLocation = snapshot.PortLocation();
        port.slot = snapshot.Slot();
        port.port = snapshot.Port();
        // The snapshot's level already contains the units' offset, so nothing is added here. The
        // live branch adds it: 10.0 from the server with an offset of 2.0 prints as 12.0.
        maxInput = snapshot.MaxInputLevel();
    }
    else if (SUCCEEDED(app.ServerSide().GetReportData(app.Token(), app.PortUid(), port)))
        maxInput = port.maxInputPower + app.Units().GetOffset();
    else
    {
        // The flag blanks the cells that would otherwise print a number, such as "Slot 0". The
        // record is reset so that nothing a failed call left in it reaches the report.
        havePort = false;
        port = WendlePortReport();
    }
    // 5.
    const std::string image =
        app.Chart() && app.Chart()->Chart2D() ? WendleReportImage(*app.Chart()->Chart2D()) : std::string();
    // 6.
    (void)report.InitReport();
    // 7.
    std::string headerDate;
    std::string headerTime;
    (void)clock.FormatLocalDate(headerDate, nullptr, TRUE);
    (void)clock.FormatLocalTime(headerTime, nullptr, TRUE);
    (void)report.AddHeader(headerDate + " " + headerTime + "  " + printedLabel);
    (void)report.AddFooter(" ");
    // 8.
    const std::string title = frame ? frame->Title() : std::string();
    // "Monitoring View - Port A" gives "Port A"; a title of 18 characters or fewer gives an empty
    // label.
    const std::string portLabel =
        title.size() > kReportTitlePrefix ? title.substr(kReportTitlePrefix) : std::string();
    // 9.
    ViewerReportTable(report, {{portLabel, port.portLocation}});
    // 10.
    const bool historical = app.IsHistorical();
    (void)report.AddTextBlock(historical ? snapshot.Label() : std::string());
    (void)report.AddTextBlock(historical ? snapshot.User() : std::string());
    (void)report.AddImage(image);
    // 11.
    const std::string maxText = havePort ? ViewerCFormat("%.1lf", maxInput) + " " + units : std::string();
    // The maximum level is printed with one decimal and the text of pane 3 as its unit, so 12.04
    // becomes "12.0" before the unit.
    ViewerReportTable(report, {{"Time:", date + " " + time},
                               {"Level Units:", units},
                               {"Test Point Compensation:", tpc},
                               {"Max Input Level:", maxText},
                               {"Monitoring Plan Rev:", revision}});
    // 12.
    const std::string slot = havePort ? "Slot " + ViewerCFormat("%d", port.slot) : std::string();
    const std::string portNumber = havePort ? "Port " + ViewerCFormat("%d", port.port) : std::string();
    // Rows with an empty first cell continue the location begun in the row above them.
    ViewerReportTable(report, {{"ID Number:", uid},
                               {"Physical Location:", port.qnbLabel},
                               {"", port.qnbLocation},
                               {"", slot},
                               {"", portNumber}});
    // 13.
    (void)report.EndData();
}
