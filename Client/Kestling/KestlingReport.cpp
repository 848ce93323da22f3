/*
 * Supplies the texts and pictures of the graph reports. For a picture, PSVReportImage picks the
 * hidden dialog that fits the chart, and KrImage has it load the view's saved state, recolour that
 * copy for paper and write it to a file. The view itself is only read, so the graph on the screen
 * keeps its colours. The report texts and the unit name are plain lookups by graph type and by
 * level offset.
 */
#include "Client/Kestling/KestlingReport.h"

#include "Chart/Chart2D.h"
#include "Chart/Chart3D.h"

#include <iterator>
#include <utility>

namespace
{
constexpr zp::chart::Colorref kKrWhite = 0x00FFFFFF;
constexpr zp::chart::Colorref kKrBlack = 0;
// The series whose labels and display states the 2D picture takes from the view: the traces of group 1 and
// the percentages of group 2.
constexpr int kKrGroup1Series = 3;
constexpr int kKrGroup2Series = 4;

// Indexed directly by graph type, so the order of the rows is fixed: row 0 is the time window
// summary and row 3 the 24 hour report. A new type needs its row at its own number.
constexpr PSVReportVariant kKrVariants[] = {
    {"Time Window Summary Report",
     "Time Window Summary Report shows historical performance for a single test port summarized over the "
     "time "
     "window selected.",
     24},
    {"One Frequency Time Window Report",
     "One Frequency Time Window Summary Report shows historical performance for a single test port for a "
     "single frequency summarized over the time window selected. Each point on the time axis is summarized "
     "over the time increment selected.",
     25},
    {"Time Window Detail Report",
     "Time Window Detail Report shows historical performance for a single test port over the time window "
     "selected. Each point summarizes data over the time increment selected.",
     25},
    {"24 Hour Report",
     "24 Hour Report shows historical performance for a single test port summarized by each hour of a "
     "selected "
     "date.",
     25},
    {"Multi-Day Report",
     "Multi-Day Report shows historical performance for a single test port summarized by day for the "
     "selected "
     "dates.",
     25},
    {"Multi-Day Time Window Report",
     "Multi-Day Time Window Report shows historical performance for a single test port summarized for a "
     "selected time period within a day and displayed for comparison to the same time period over multiple "
     "days.",
     25},
};

// The picture of a hidden chart in a new "img" file.
template <typename Dialog, typename Chart> std::string KrImage(const Chart& view)
{
    return ViewerReportImage("img",
                             [&view](const std::string& path)
                             {
                                 // The dialog lives only inside the callback, one for each
                                 // picture. If the state does not load, the && stops before
                                 // anything is written and the callback reports false.
                                 Dialog dialog;
                                 return dialog.FillFrom(view) && dialog.WriteImage(path);
                             });
}
} // namespace

const PSVReportVariant* GetPSVReportVariant(int graphType)
{
    // With six rows, types 0 to 5 give a row, while -1 or 6 gives null, which the caller has to
    // check for. The pointer is into a static table and never needs freeing.
    return graphType >= 0 && graphType < static_cast<int>(std::size(kKrVariants)) ? &kKrVariants[graphType]
                                                                                  : nullptr;
}

std::string PSVLevelUnitsText(double offset)
{
    // Comparing doubles exactly works here because 0, -48.75 and 60 all have exact binary forms.
    // An offset that is off by even a rounding error matches none of them and gives the empty
    // text.
    if (offset == 0.0)
        return "dBmV";
    if (offset == -48.75)
        return "dBm";
    if (offset == 60.0)
        return "dBuV";
    return {};
}

CExtraDialog::CExtraDialog()
    : CViewerReportChart("KestlingExtraDialog", "KestlingExtraChart3D", kPSVReportImageWidth,
                         kPSVReportImageHeight)
{
}

bool CExtraDialog::FillFrom(const zp::chart::CChart3D& view)
{
    zp::chart::CChart3D& chart = *m_pChart;
    chart.SetBatch(true);
    // The result is kept instead of returned at once, so that the batch is closed on failure too.
    // The load has to come before the paper settings, since it brings in the view's own colours.
    const bool loaded = chart.LoadState(view.SaveState());
    resize(kPSVReportImageWidth, kPSVReportImageHeight);
    chart.setGeometry(0, 0, kPSVReportImageWidth, kPSVReportImageHeight);
    // Paper: white grounds, black texts; the surface keeps the view's colours. The surface's place is the
    // chart's own layout for the picture's size.
    chart.SetBorderType(0);
    // The call sets both colours, so the foreground just loaded is passed back to keep it.
    chart.SetInterior(kKrWhite, chart.Model().interiorFg);
    chart.SetChartAreaInterior(kKrWhite, kKrBlack);
    chart.SetPlotCubeBackground(kKrWhite);
    chart.SetHeaderColor(kKrBlack);
    // Parts 0 to 3 pass their stored value back unchanged. The last argument leaves the placing to
    // the chart, as positions made for the view's window need not suit the picture's size.
    for (int part = 0; part < 4; ++part)
        chart.SetLocation(part, chart.Model().location[part].value, true);
    chart.SetBatch(false);
    return loaded;
}

CExtraDialog1::CExtraDialog1()
    : CViewerReportChart("KestlingExtraDialog1", "KestlingExtraChart2D", kPSVReportImageWidth,
                         kPSVReportImageHeight)
{
}

bool CExtraDialog1::FillFrom(const zp::chart::CChart2D& view)
{
    zp::chart::CChart2D& chart = *m_pChart;
    chart.SetBatch(true);
    // The state holds both groups' data; nothing is to be recomputed after the load.
    const bool loaded = chart.LoadState(view.SaveState());
    for (const auto& [group, count] : {std::pair{1, kKrGroup1Series}, std::pair{2, kKrGroup2Series}})
    {
        const auto& series = view.GroupOf(group).series;
        // Series count from 1 but the vector from 0, hence s - 1 below. The smallest of the three
        // limits ends the loop: for group 1 with two series in the view and three in the copy,
        // only series 1 and 2 are set.
        for (int s = 1; s <= count && s <= static_cast<int>(series.size()) && s <= chart.SeriesCount(group);
             ++s)
        {
            chart.SetLegendText(group, s, series[static_cast<std::size_t>(s - 1)].legend);
            chart.SetDisplay(group, s, series[static_cast<std::size_t>(s - 1)].display);
        }
    }
    // The widget, its chart area and the dialog all get the same size, so that the chart fills the
    // whole picture.
    m_pChart->setGeometry(0, 0, kPSVReportImageWidth, kPSVReportImageHeight);
    chart.SetChartAreaSize(kPSVReportImageWidth, kPSVReportImageHeight);
    resize(kPSVReportImageWidth, kPSVReportImageHeight);
    // Paper: white grounds, black texts and axes. The view's margins stay.
    chart.SetBorderType(0);
    chart.SetInterior(kKrWhite, kKrBlack);
    chart.SetChartAreaInterior(kKrWhite, kKrBlack);
    chart.SetPlotAreaInterior(kKrWhite, chart.Model().plotAreaFg);
    chart.SetHeaderColor(kKrBlack);
    chart.SetFooterColor(kKrBlack);
    for (const zp::chart::Axis axis : {zp::chart::Axis::X, zp::chart::Axis::Y, zp::chart::Axis::Y2})
    {
        // Changed as a copy of the axis' present style, so that everything but the colour is kept.
        zp::chart::LineStyle line = chart.AxisOf(axis).line;
        line.color = kKrBlack;
        chart.SetAxisLine(axis, line);
    }
    // The numbers come from the view but are used on the copy, which relies on the loaded state
    // holding the same labels.
    for (const auto& [number, label] : view.Model().labels)
        chart.SetLabelColor(number, kKrBlack);
    // What the view draws in white would vanish on the paper: it is drawn in black there.
    for (int group = 1; group <= 2; ++group)
        for (int s = 1; s <= chart.SeriesCount(group); ++s)
        {
            const zp::chart::Series2D& series = chart.GroupOf(group).series[static_cast<std::size_t>(s - 1)];
            // Only exact white is replaced, and line and symbol are tested separately: a red line
            // with white symbols keeps its red and gets black symbols. Pattern, width, shape and
            // size are passed back unchanged.
            if (series.line.color == kKrWhite)
                chart.SetLineStyle(group, s, {series.line.pattern, series.line.width, kKrBlack});
            if (series.symbol.color == kKrWhite)
                chart.SetSymbolStyle(group, s, {series.symbol.shape, series.symbol.size, kKrBlack});
        }
    // The marker belongs to the chart and not to a series, so the loops above do not reach it.
    if (chart.Model().marker.line.color == kKrWhite)
    {
        zp::chart::LineStyle line = chart.Model().marker.line;
        line.color = kKrBlack;
        chart.SetMarkerLine(line);
    }
    chart.SetBatch(false);
    // After a failed load the paper settings have still been applied, but false keeps KrImage from
    // writing the picture.
    return loaded;
}

std::string PSVReportImage(const zp::chart::CChart2D& view)
{
    // The overload decides the dialog by the chart's type: CExtraDialog1 takes 2D charts and
    // CExtraDialog 3D ones.
    return KrImage<CExtraDialog1>(view);
}

std::string PSVReportImage(const zp::chart::CChart3D& view)
{
    return KrImage<CExtraDialog>(view);
}
