/*
 * Builds the printable report of the view on show: a title, a header with date and time, a picture
 * of the chart and tables about the ports. BuildQuarrinReport sets the order and calls one body
 * for the view over time and another for the view across ports. For a live view the body first
 * asks the server for each port's data and stores it in the app's QuarrinReportPorts; a historical
 * report prints what is already stored there. The picture comes from a second chart in a
 * CExtraDialog, so the chart on screen is not altered.
 */
#include "Client/Quarrin/QuarrinReport.h"

#include "Client/Quarrin/QuarrinServer.h"
#include "Client/Quarrin/QuarrinText.h"
#include "Client/Quarrin/Wendle3DApp.h"

#include "Client/ViewerCommon/ViewerCsv.h"
#include "Client/ViewerCommon/ViewerPortReport.h"
#include "Client/ViewerCommon/ViewerReport.h"

#include "Chart/Chart3D.h"
#include "Common/ZPServerDateTime.h"

#include <mutex>

namespace
{
constexpr zp::chart::Colorref kReportWhite = 0x00FFFFFF;
constexpr zp::chart::Colorref kReportBlack = 0;
// Characters dropped from the front of the frame's title before it is printed.
constexpr std::size_t kReportTitleCut = 20;
constexpr std::size_t kReportRevisionCut = 9; // "MP Ver.: "

// Drops the first cut characters: "MP Ver.: 3.2" cut by 9 gives "3.2". The size test matters
// because substr throws when the start lies beyond the end of the text.
std::string ReportCut(const std::string& text, std::size_t cut)
{
    return text.size() > cut ? text.substr(cut) : std::string();
}

// Without a frame the pane's cell is empty. The callers use panes 0 and 1 for the time, 2 for the
// units and 3 for the plan revision.
std::string ReportPane(const IWendle3DFrameSink* frame, int pane)
{
    return frame ? frame->PaneText(pane) : std::string();
}

void ReportBlocks(CWendle3DApp& app, IViewerReport& report, const std::string& image)
{
    // A live report still adds both text blocks, empty, so the picture is the third block in
    // either case.
    const bool historical = app.IsHistorical();
    (void)report.AddTextBlock(historical ? app.m_strSnapshotLabel : std::string());
    (void)report.AddTextBlock(historical ? app.m_strSnapshotUser : std::string());
    (void)report.AddImage(image);
}

void ReportFATBody(CWendle3DApp& app, IViewerReport& report, const std::string& image)
{
    const IWendle3DFrameSink* frame = app.Frame();
    const std::string units = ReportPane(frame, 2);
    // 1. A live report whose port data cannot be had shows empty cells.
    QuarrinReportPorts& keep = app.ReportPorts();
    // Stays true for a historical report, whose cells come from the stored values. On a failed
    // live call keep still holds older values, and cell() below keeps them off the page.
    bool havePort = true;
    if (!app.IsHistorical())
    {
        ViewerPortReport port;
        if (SUCCEEDED(app.ServerSide().GetReportData(app.GetToken(), app.GetUid(), port)))
        {
            keep.qnbLabel = port.qnbLabel;
            keep.qnbLocation = port.qnbLocation;
            keep.portLocation = port.portLocation;
            keep.slot[0] = port.slot;
            keep.port[0] = port.port;
            keep.tpc[0] = port.testPointComp;
            // Stored with the units offset already added, so it is printed as it stands; adding
            // the offset again would count it twice. The test point compensation gets no offset,
            // as it is printed in dB.
            keep.maxInput[0] = port.maxInputPower + app.GetUnitsOffset();
        }
        else
            havePort = false;
        // Set whether or not the call succeeded, because the ID number is printed without cell().
        keep.uid[0] = app.GetUid();
    }
    const auto cell = [havePort](const std::string& text) { return havePort ? text : std::string(); };
    // 2, 3.
    ViewerReportTable(report, {{ReportCut(frame ? frame->Title() : std::string(), kReportTitleCut),
                                cell(keep.portLocation)}});
    // 4.
    ReportBlocks(app, report, image);
    // 5.
    ViewerReportTable(report,
                      {{"Time:", ReportPane(frame, 0) + " " + ReportPane(frame, 1)},
                       {"Level Units:", units},
                       {"Test Point Compensation:", cell(ViewerCFormat("%.1lf", keep.tpc[0]) + " dB")},
                       {"Max Input Level:", cell(ViewerCFormat("%.1lf", keep.maxInput[0]) + " " + units)},
                       {"Monitoring Plan Rev:", ReportCut(ReportPane(frame, 3), kReportRevisionCut)}});
    // 6.
    ViewerReportTable(report, {{"ID Number:", ViewerCFormat("%ld", keep.uid[0])},
                               {"Physical Location:", cell(keep.qnbLabel)},
                               {"", cell(keep.qnbLocation)},
                               {"", cell("Slot " + ViewerCFormat("%d", keep.slot[0]))},
                               {"", cell("Port " + ViewerCFormat("%d", keep.port[0]))}});
}

void ReportFAPBody(CWendle3DApp& app, IViewerReport& report, const std::string& image)
{
    const IWendle3DFrameSink* frame = app.Frame();
    QuarrinReportPorts& keep = app.ReportPorts();
    // The count is bounded because it indexes arrays of kQuarrinMaxPorts entries.
    const int ports = std::clamp(app.GetNumTraces(), 0, static_cast<int>(kQuarrinMaxPorts));
    // True for each port at first, so that a historical report shows its stored values; only a
    // failed live call clears an entry.
    std::array<bool, kQuarrinMaxPorts> have{};
    have.fill(true);
    // 1.
    if (!app.IsHistorical())
    {
        // The revisions are copied first so that the raw store's lock is not held during the
        // server calls below. Port i has its entry at info[i + 1], as info[0] belongs to the
        // frequencies.
        std::array<QuarrinPlanRevision, kQuarrinMaxPorts> revisions{};
        {
            std::lock_guard lock(app.RawData().Lock());
            for (int i = 0; i < ports; ++i)
                revisions[static_cast<std::size_t>(i)] =
                    app.RawData().FAPRecord().info[static_cast<std::size_t>(i) + 1].monPlanRev;
        }
        for (int i = 0; i < ports; ++i)
        {
            const auto k = static_cast<std::size_t>(i);
            ViewerPortReport port;
            // The ID and the plan text do not depend on the server's answer. They are set before
            // the call, and a port whose data cannot be had still shows them in its row.
            keep.uid[k] = app.Ports().portID[k];
            keep.planText[k] = ViewerCFormat("%d.%d", revisions[k].major, revisions[k].minor);
            if (FAILED(app.ServerSide().GetReportData(app.GetToken(), keep.uid[k], port)))
            {
                have[k] = false;
                continue;
            }
            // The report has one physical location for all ports: the last port that answers sets
            // it.
            keep.qnbLabel = port.qnbLabel;
            keep.qnbLocation = port.qnbLocation;
            keep.slot[k] = port.slot;
            keep.port[k] = port.port;
            keep.tpc[k] = port.testPointComp;
            keep.maxInput[k] = port.maxInputPower + app.GetUnitsOffset();
        }
    }
    // 2.
    ReportBlocks(app, report, image);
    // 3.
    ViewerReportTable(report, {{"Time:", ReportPane(frame, 0) + " " + ReportPane(frame, 1)},
                               {"Level Units:", ReportPane(frame, 2)},
                               {"Physical Location:", keep.qnbLabel},
                               {"", keep.qnbLocation}});
    // 4. One row per port, no heading.
    (void)report.StartTable();
    for (int i = 0; i < ports; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        // Blanks only the values that come from the server. The port's name, plan text and ID are
        // added without it.
        const auto cell = [&](const std::string& text) { return have[k] ? text : std::string(); };
        (void)report.StartRow();
        (void)report.AddCell(app.PortNames()[k]);
        (void)report.AddCell(cell(ViewerCFormat("%d", keep.slot[k])));
        (void)report.AddCell(cell(ViewerCFormat("%d", keep.port[k])));
        (void)report.AddCell(keep.planText[k]);
        (void)report.AddCell(cell(ViewerCFormat("%.1lf", keep.tpc[k])));
        (void)report.AddCell(cell(ViewerCFormat("%.1lf", keep.maxInput[k])));
        (void)report.AddCell(ViewerCFormat("%d", static_cast<int>(keep.uid[k])));
        (void)report.EndRow();
    }
    (void)report.EndTable();
}
} // namespace

CExtraDialog::CExtraDialog()
    : CViewerReportChart("QuarrinExtraDialog", "QuarrinExtraChart", kImageWidth, kImageHeight)
{
}

// Copies the view's chart into this dialog's own chart and adapts the copy to paper. The result
// tells whether the state could be loaded; the remaining steps run either way, so that the batch
// begun here is also ended.
bool CExtraDialog::FillFrom(const zp::chart::CChart3D& view)
{
    zp::chart::CChart3D& chart = *m_pChart;
    chart.SetBatch(true);
    // The view's state goes in first, so that the size, box and colours set below apply on top of
    // it.
    const bool loaded = chart.LoadState(view.SaveState());
    // The dialog, its chart and the dialog again at 600 x 400; the chart area's box inside.
    resize(kImageWidth, kImageHeight);
    chart.setGeometry(0, 0, kImageWidth, kImageHeight);
    resize(kImageWidth, kImageHeight);
    // Indexes 0 and 1 take the box's origin, 2 and 3 its width and height.
    chart.SetLocation(0, 0, true);
    chart.SetLocation(1, 0, true);
    chart.SetLocation(2, kAreaWidth, false);
    chart.SetLocation(3, kAreaHeight, false);
    // Paper.
    chart.SetBorderType(0);
    // Only the background turns white; the foreground colour copied from the view is passed back
    // unchanged.
    chart.SetInterior(kReportWhite, chart.Model().interiorFg);
    chart.SetChartAreaInterior(kReportWhite, kReportBlack);
    chart.SetPlotCubeBackground(kReportWhite);
    chart.SetBatch(false);
    return loaded;
}

std::string QuarrinReportImage(const zp::chart::CChart3D& view)
{
    return ViewerReportImage("image",
                             [&view](const std::string& path)
                             {
                                 CExtraDialog dialog;
                                 // If the state does not load, no image is written and the
                                 // callback answers false.
                                 return dialog.FillFrom(view) && dialog.WriteImage(path);
                             });
}

// Any mode other than 1 gets 26, an unknown one included.
short QuarrinReportTemplate(int viewMode)
{
    return viewMode == 1 ? 23 : 26;
}

// Must run on the GUI thread, since the picture needs a Qt dialog. A null view gives an empty
// image name, which the body still passes to AddImage. With a mode other than 0 or 1 the report
// has its title, header and footer but no body.
void BuildQuarrinReport(CWendle3DApp& app, IViewerReport& report, const std::string& printedLabel,
                        const zp::chart::CChart3D* view)
{
    // 1.
    CZPServerDateTime clock(app.GetServerName());
    // 2.
    report.AddTitle(quarrin_text::kReportTitle);
    // 3.
    const std::string image = view ? QuarrinReportImage(*view) : std::string();
    // 4.
    (void)report.InitReport();
    // 5.
    std::string date;
    std::string time;
    (void)clock.FormatLocalDate(date, nullptr, TRUE);
    (void)clock.FormatLocalTime(time, nullptr, TRUE);
    (void)report.AddHeader(date + " " + time + "  " + printedLabel);
    (void)report.AddFooter(" ");
    // 6.
    if (app.GetViewMode() == 1)
        ReportFAPBody(app, report, image);
    else if (app.GetViewMode() == 0)
        ReportFATBody(app, report, image);
    // 7.
    (void)report.EndData();
}
