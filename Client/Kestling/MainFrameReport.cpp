// The main window's report: Page Setup, Print and Print Preview, and the report of the graph on show handed
// to the report program.
#include "Client/Kestling/KestlingReport.h"
#include "Client/Kestling/MainFrame.h"

#include "Client/ViewerCommon/ViewerCsv.h"
#include "Client/ViewerCommon/ViewerPortReport.h"
#include "Client/ViewerCommon/ViewerReport.h"
#include "Client/ViewerCommon/ViewerReportSetup.h"

#include "Chart/Chart2D.h"
#include "Chart/Chart3D.h"
#include "Common/ZPDateTime.h"
#include "Ui/DialogCodes.h"

namespace
{
constexpr const char* kMfrBlank = " ";
constexpr const char* kMfrQuote = "\"";
// Indexed by the request's m_nIncrement, 0 to 2. GetScanSummaryText checks that range first, so a
// new entry here needs its upper bound raised too.
constexpr const char* kMfrIncrements[] = {"15 minutes", "1 hour", "1 day"};

// The local time of day without seconds.
std::string MfrTimeOfDay(const CZPDateTime& t)
{
    std::string text;
    (void)CZPDateTime::FormatTimeOf(text, &t, FALSE, TRUE);
    return text;
}

// "prefix" and the text, or nothing when the text is empty (the port data could not be had).
std::string MfrPrefixed(const char* prefix, const std::string& text)
{
    // "Slot " with "3" gives "Slot 3"; an empty number gives an empty cell instead of a bare "Slot
    // ".
    return text.empty() ? std::string() : prefix + text;
}
} // namespace

void CPSVMainFrame::MapReportCommands()
{
    // Made before the commands are mapped, because OnPageSetup uses the pointer without a null
    // check. The frame is its Qt parent and deletes it.
    m_pReportSetup =
        new CViewerReportSetup(EReportSetupBuild::Kestling, CPerformanceStatisticsViewApp::kHelpFile, this);
    OnCommand(ID_PAGE_SETUP, [this] { OnPageSetup(); });
    OnCommand(ID_PRINT_PREVIEW, [this] { OnReport(true); });
    OnCommand(ID_PRINT, [this] { OnReport(false); });
}

void CPSVMainFrame::OnPageSetup()
{
    // The dialog object outlives each use, so it is loaded from the application first. After
    // anything but OK, the second SetTitle discards what was typed.
    m_pReportSetup->SetTitle(m_app.GetPrintedLabel());
    if (m_pReportSetup->DoModal() == zp::ui::IDOK)
        m_app.SetPrintedLabel(m_pReportSetup->GetReportTitle());
    // The dialog's copy is the application's again after each use.
    m_pReportSetup->SetTitle(m_app.GetPrintedLabel());
}

void CPSVMainFrame::OnReport(bool preview)
{
    // The view is looked up by the shown type but the variant by the requested type; both must
    // exist before a report document is made.
    if (!ShownView() || !GetPSVReportVariant(m_current.m_nGraphType))
        return;
    std::unique_ptr<IViewerReport> report = m_reportFactory ? m_reportFactory() : CreateViewerReport();
    // Without the report program nothing would take the picture, which would stay in the temporary folder.
    if (!report || !report->IsAttached())
        return;
    (void)report->InitReport();
    // BuildReport detaches the document on both of its paths, so the local pointer destroys an
    // already detached object on return.
    BuildReport(*report, preview ? 0 : 1);
}

void CPSVMainFrame::BuildReport(IViewerReport& report, int mode)
{
    const PSVReportVariant* variant = GetPSVReportVariant(m_current.m_nGraphType);
    // OnReport has already checked this, but BuildReport is public and can be called directly. The
    // document is detached here too, so callers can rely on that either way.
    if (!variant)
    {
        report.Detach();
        return;
    }
    // Must come before the header and the tables, which read m_reportTexts. The time is also taken
    // once, so the page header and the "Time:" row cannot differ. Results of the Add calls are
    // dropped: a block that fails does not stop the ones after it.
    FillReportTexts();
    const std::string image = RenderChartImage();
    const std::string time = m_app.ServerTimeText();
    AddReportHeader(report, *variant, time);
    (void)report.AddImage(image);
    AddLevelTable(report, time);
    AddLocationTable(report);
    AddDateTable(report);
    AddScanTable(report);
    (void)report.AddTextBlock(variant->description);
    (void)report.EndData();
    // Any mode other than 0 prints.
    if (mode == 0)
        (void)report.PublishReport(variant->templateNumber);
    else
        report.JustPrint(variant->templateNumber);
    // Let go of, not released: the report program keeps the report open.
    report.Detach();
}

void CPSVMainFrame::FillReportTexts()
{
    PSVReportTexts& texts = m_reportTexts;
    ViewerPortReport port;
    // The level is converted to the units on show by adding the offset: a power of -12.34 with an
    // offset of 2.0 becomes "-10.3".
    if (SUCCEEDED(m_app.GetReportData(port)))
    {
        texts.qnbLabel = port.qnbLabel;
        texts.qnbLocation = port.qnbLocation;
        texts.portLocation = port.portLocation;
        texts.slot = ViewerCFormat("%d", port.slot);
        texts.port = ViewerCFormat("%d", port.port);
        texts.maxInputLevel = ViewerCFormat("%.1lf", port.maxInputPower + m_app.GetLevelOffset());
    }
    else
    {
        // The port's cells stay empty rather than showing an earlier report's port.
        texts = PSVReportTexts();
    }
    // Set after both branches, since the failure branch clears the whole struct. The revision
    // comes from the view and not from the port data, so it survives a failed GetReportData.
    const CPSVGraphView* view = View(m_current.m_nGraphType);
    texts.planRevision = view ? view->GetMPVersionText() : std::string();
}

std::string CPSVMainFrame::RenderChartImage()
{
    // Picks by the chart on show, 3D first. With neither chart the path is empty, and BuildReport
    // still passes it to AddImage.
    if (zp::chart::CChart3D* chart = GetShown3DChart())
        return PSVReportImage(*chart);
    if (zp::chart::CChart2D* chart = GetShown2DChart())
        return PSVReportImage(*chart);
    return {};
}

void CPSVMainFrame::AddReportHeader(IViewerReport& report, const PSVReportVariant& variant,
                                    const std::string& time)
{
    report.AddTitle(variant.title);
    (void)report.AddHeader(time + kMfrBlank + kMfrBlank + kMfrBlank + variant.title);
    (void)report.AddFooter(kMfrBlank);
    ViewerReportTable(report, {{m_app.GetLabel(), m_reportTexts.portLocation}});
    (void)report.AddTextBlock(m_app.GetPrintedLabel());
}

void CPSVMainFrame::AddLevelTable(IViewerReport& report, const std::string& time)
{
    // Derived from the same offset FillReportTexts added to the level, so the number and its unit
    // agree. An empty level leaves its cell empty rather than showing the unit alone.
    const std::string units = PSVLevelUnitsText(m_app.GetLevelOffset());
    const std::string& level = m_reportTexts.maxInputLevel;
    ViewerReportTable(report,
                      {{"Time:", time},
                       {"Level Units:", units},
                       {"Max Input Level:", level.empty() ? std::string() : level + kMfrBlank + units},
                       {"Monitoring Plan Rev:", m_reportTexts.planRevision}});
}

void CPSVMainFrame::AddLocationTable(IViewerReport& report)
{
    // The ID comes straight from the application, so it is filled even when the port data failed.
    // The rows with an empty label continue "Physical Location".
    ViewerReportTable(report, {{"ID Number:", ViewerCFormat("%d", static_cast<int>(m_app.GetPortUid()))},
                               {"Physical Location", m_reportTexts.qnbLabel},
                               {"", m_reportTexts.qnbLocation},
                               {"", MfrPrefixed("Slot ", m_reportTexts.slot)},
                               {"", MfrPrefixed("Port ", m_reportTexts.port)}});
}

void CPSVMainFrame::AddDateTable(IViewerReport& report)
{
    const int type = m_current.m_nGraphType;
    // A 24-hour graph gets a single date and no times.
    if (type == PSV_24_HOUR)
    {
        ViewerReportTable(report, {{"Date:", GetStartDateText()}});
        return;
    }
    // For these two types the times are the request's own, cut to the time of day; the other types
    // use the frame's start and end texts. The dates come from the shown view in both cases.
    const bool window = type == PSV_MULTI_DAY || type == PSV_MULTI_DAY_TIME_WINDOW;
    const std::string start = window ? MfrTimeOfDay(m_current.GetStartTime()) : GetStartTimeText();
    const std::string end = window ? MfrTimeOfDay(m_current.GetEndTime()) : GetEndTimeText();
    ViewerReportTable(report, {{"Start date, time:", GetStartDateText() + ", " + start},
                               {"End date, time:", GetEndDateText() + ", " + end}});
}

void CPSVMainFrame::AddScanTable(IViewerReport& report)
{
    if (m_current.m_nGraphType != PSV_TIME_WINDOW_SUMMARY)
        ViewerReportTable(report, {{"Each scan summarizes", GetScanSummaryText()}});
}

std::string CPSVMainFrame::GetScanSummaryText() const
{
    // Times that read 08:00 and 17:00 give: performance data from "08:00 to 17:00" each day. The
    // increment plays no part for this type.
    if (m_current.m_nGraphType == PSV_MULTI_DAY_TIME_WINDOW)
        return std::string("performance data from ") + kMfrQuote + MfrTimeOfDay(m_current.GetStartTime()) +
               " to " + MfrTimeOfDay(m_current.GetEndTime()) + kMfrQuote + " each day.";
    const int increment = m_current.m_nIncrement;
    // Keeps the array index in bounds; an increment outside 0 to 2 yields a single blank.
    // Increment 1 gives: "1 hour" of performance data.
    if (increment < 0 || increment > 2)
        return kMfrBlank;
    return std::string(kMfrQuote) + kMfrIncrements[increment] + kMfrQuote + " of performance data.";
}

std::string CPSVMainFrame::GetStartDateText() const
{
    // Null while no graph is shown, which gives an empty date.
    const CPSVGraphView* view = ShownView();
    return view ? view->GetStartDateText() : std::string();
}

std::string CPSVMainFrame::GetEndDateText() const
{
    const CPSVGraphView* view = ShownView();
    return view ? view->GetEndDateText() : std::string();
}
