/*
 * Draws the symbols of one modulation mode on a chart, scaled by a divisor that depends on the
 * mode. Attach prepares the chart and must come first; SetMode then chooses the title and decision
 * lines. Update holds the store's lock while it picks a packet, and draws the accumulated set and
 * the packet's symbols only when the packet has the graph's mode. Everything lies in chart group
 * 1, whose series numbers are fixed across the methods.
 */
#include "Client/Tolvane/ConstellationGraph.h"

#include "Client/Tolvane/DemodAnalyzerDoc.h"

#include "Chart/Chart2D.h"

#include <span>

namespace
{
using zp::chart::Axis;

// One unbroken line through all the points. Its turns lie at 200, beyond the axis limits of 127,
// so only the lines at -64 and 64 cross the plot. The slanted piece from (-200, 64) to (-64, 200)
// stays outside too: at x = -127 it is already at y = 137.
constexpr double kGraph16QamLines[8][2] = {{-200, -64}, {200, -64},  {200, 64},  {-200, 64},
                                           {-64, 200},  {-64, -200}, {64, -200}, {64, 200}};
// Drawn in the same way, with lines at -96, -32, 32 and 96 in both directions.
constexpr double kGraph64QamLines[16][2] = {
    {-200, 96},  {200, 96},  {200, 32},  {-200, 32},  {-200, -32}, {200, -32}, {200, -96}, {-200, -96},
    {-96, -200}, {-96, 200}, {-32, 200}, {-32, -200}, {32, -200},  {32, 200},  {96, 200},  {96, -200}};

template <std::size_t N>
void GraphSetLines(zp::chart::CChart2D& c, int series, const double (&points)[N][2], bool on)
{
    if (!on)
    {
        // Switching off changes the display alone; the coordinates are set again at the next
        // switching on.
        c.SetDisplay(1, series, 2);
        return;
    }
    std::vector<double> x(N), y(N);
    for (std::size_t i = 0; i < N; ++i)
    {
        x[i] = points[i][0];
        y[i] = points[i][1];
    }
    c.SetXArray(1, series, std::span<const double>(x));
    c.SetYArray(1, series, std::span<const double>(y));
    c.SetDisplay(1, series, 1);
}

const std::vector<std::int16_t>& GraphHoles()
{
    // Static, so that the reference returned stays valid for DrawAccumulated and the holes are
    // built once.
    static const std::vector<std::int16_t> holes(CConstellationPoints::kPoints, CConstellationPoints::kHole);
    return holes;
}
} // namespace

void CActivePoints::Set(const DemodPacket& packet, int mode)
{
    // The count is capped before it serves as an index, whatever the packet says.
    const int n = std::min<int>(packet.symbolCount, kDemodMaxSymbols);
    const int divisor = CConstellationPoints::Divisor(mode);
    m_x.resize(static_cast<size_t>(n));
    m_y.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        // The quotient is cut toward zero: with a divisor of 8, 100 becomes 12 and -100 becomes
        // -12.
        m_x[static_cast<size_t>(i)] = static_cast<std::int16_t>(packet.i[static_cast<size_t>(i)] / divisor);
        m_y[static_cast<size_t>(i)] = static_cast<std::int16_t>(packet.q[static_cast<size_t>(i)] / divisor);
    }
}

void CConstellationGraph::ApplyDesign(zp::chart::CChart2D& c)
{
    c.SetBatch(true);
    for (Axis a : {Axis::X, Axis::Y})
    {
        c.SetAxisMin(a, -127);
        c.SetAxisMax(a, 127);
        c.SetTickSpacing(a, 32);
        c.SetDecimals(a, 0);
        c.ClearValueLabels(a);
        // Seven labels, from -96 to 96 in steps equal to the tick spacing, each a single space
        // instead of a number.
        for (int v = -96; v <= 96; v += 32)
            c.AddValueLabel(a, v, " ");
    }
    c.SetAxisShown(Axis::Y2, false);
    // The chart area keeps its width, which fits a graph beside another at the form's first size; the
    // alignment moves it within the control.
    c.SetChartArea({0, 0, CConstellationGraph::kAreaWidth, std::max(c.height(), 1)});
    c.SetPlotMargins({8, 20, 8, 8});
    // The title is a label over the chart area, so that it moves with the plot.
    c.SetLabelText(CConstellationGraph::kTitleLabel, "QPSK");
    // Half the area's width, 112, is its middle while its left edge is 0; Place repeats this sum
    // for other positions.
    c.SetLabelPosition(CConstellationGraph::kTitleLabel, CConstellationGraph::kAreaWidth / 2, 3, 1);
    c.SetSeriesCount(1, 4);
    c.SetSeriesCount(2, 0);
    c.SetHoleValue(1, kHole);
    for (int s = 1; s <= 4; ++s)
    {
        c.SetPointCount(1, s, 0);
        c.SetDisplay(1, s, 2);
    }
    // The symbols are points only; the decision lines are lines only.
    c.SetLineStyle(1, 1, {zp::chart::kPatternNone, 1, 0x0000C000});
    c.SetSymbolStyle(1, 1, {3, 2, 0x0000C000});
    c.SetLineStyle(1, 2, {zp::chart::kPatternNone, 1, 0x00FFFFFF});
    c.SetSymbolStyle(1, 2, {3, 2, 0x00FFFFFF});
    c.SetBatch(false);
}

void CConstellationGraph::Attach(zp::chart::CChart2D* chart)
{
    if (chart)
        ApplyDesign(*chart);
    C2DChartBase::Attach(chart);
    // Comes last because it works through m_pChart, which the base call sets. With a null chart it
    // still resets the mode.
    SetMode(-1);
}

void CConstellationGraph::SetMode(int mode)
{
    m_nMode = mode;
    if (!m_pChart)
        return;
    std::string title = "QPSK";
    bool axisSwitch = true, lines16 = false, lines64 = false;
    switch (mode)
    {
    case DEMOD_64QAM:
        title = "64QAM";
        // 64QAM uses both line sets, which together give lines at 32, 64 and 96 on either side of
        // zero.
        lines16 = lines64 = true;
        break;
    case DEMOD_32QAM:
        title = "32QAM";
        axisSwitch = false;
        break;
    case DEMOD_16QAM:
        title = "16QAM";
        lines16 = true;
        break;
    // Any other value, -1 included, keeps the QPSK title and shows no lines.
    default:
        break;
    }
    zp::chart::CChart2D& c = *m_pChart;
    c.SetBatch(true);
    c.SetAxisSwitch(Axis::X, axisSwitch);
    c.SetAxisSwitch(Axis::Y, axisSwitch);
    GraphSetLines(c, 3, kGraph16QamLines, lines16);
    GraphSetLines(c, 4, kGraph64QamLines, lines64);
    c.SetLabelText(kTitleLabel, title);
    // Every series has its own X values here (the chart's only layout); holes at 32767 are not drawn.
    c.SetHoleValue(1, kHole);
    c.SetBatch(false);
}

const std::string& CConstellationGraph::Title() const
{
    // Gives the returned reference something lasting to refer to when there is no chart or label.
    static const std::string none;
    const zp::chart::Label2D* l = m_pChart ? m_pChart->LabelOf(kTitleLabel) : nullptr;
    return l ? l->text : none;
}

void CConstellationGraph::SetShowAll(bool show)
{
    m_bShowAll = show;
    if (m_pChart)
        m_pChart->SetDisplay(1, 1, show ? 1 : 2);
}

void CConstellationGraph::SetAlignment(int alignment)
{
    m_nAlignment = alignment;
    Place();
}

void CConstellationGraph::Place()
{
    if (!m_pChart)
        return;
    zp::chart::Rect area = m_pChart->ChartArea();
    const int w = m_pChart->width();
    // Fills the control below the area's top, but never less than 1 high.
    area.height = std::max(m_pChart->height() - area.top, 1);
    // With a control 500 wide and an area of 224, centring gives 250 - 112 = 138, alignment 0
    // gives 10 and alignment 2 gives 266. A control narrower than the area makes the centred edge
    // negative: 200 wide gives -12.
    int left = w / 2 - area.width / 2;
    if (m_nAlignment == 0)
        left = 10;
    else if (m_nAlignment == 2)
        left = w - area.width - 10;
    area.left = left;
    m_pChart->SetBatch(true);
    m_pChart->SetChartArea(area);
    m_pChart->SetLabelPosition(kTitleLabel, left + area.width / 2, area.top + 3, 1);
    m_pChart->SetBatch(false);
}

const DemodPacket* CConstellationGraph::PacketToShow() const
{
    // While collection runs, packet 0 is shown; once stopped, the one at the marker. Callers hold
    // the store's lock for as long as they use the pointer, and must expect null.
    const int index = m_doc.IsCollectionStopped() ? m_doc.State().marker.load() : 0;
    return m_doc.Store().GetPacket(index);
}

void CConstellationGraph::Update()
{
    // DrawAccumulated and DrawLatest take this lock again on the same thread, so it has to allow
    // nesting. Holding it here keeps both drawings on the same state of the store.
    auto lock = m_doc.Store().Lock();
    const DemodPacket* p = PacketToShow();
    if (p && p->mode == m_nMode && m_bShowAll)
        DrawAccumulated();
    // Called even when the packet does not match, since DrawLatest then changes the display of
    // series 2 itself.
    DrawLatest();
}

void CConstellationGraph::DrawLatest()
{
    if (!m_pChart)
        return;
    auto lock = m_doc.Store().Lock();
    const DemodPacket* p = PacketToShow();
    if (p && p->mode == m_nMode)
    {
        m_latest.Set(*p, m_nMode);
        m_pChart->SetBatch(true);
        m_pChart->SetXArray(1, 2, std::span<const std::int16_t>(m_latest.X()));
        m_pChart->SetYArray(1, 2, std::span<const std::int16_t>(m_latest.Y()));
        m_pChart->SetDisplay(1, 2, 1);
        m_pChart->SetBatch(false);
    }
    else
        m_pChart->SetDisplay(1, 2, 3);
}

void CConstellationGraph::DrawAccumulated()
{
    if (!m_pChart)
        return;
    auto lock = m_doc.Store().Lock();
    // Needs a real mode: Update gets here only after a packet's mode matched, and Reset leaves out
    // -1 by a test.
    const CConstellationPoints& set = m_doc.Store().Points(m_nMode);
    // An empty set is replaced by a full array of holes, so the series gets data but draws no
    // points.
    const std::vector<std::int16_t>& x = set.X().empty() ? GraphHoles() : set.X();
    const std::vector<std::int16_t>& y = set.Y().empty() ? GraphHoles() : set.Y();
    m_pChart->SetBatch(true);
    m_pChart->SetDisplay(1, 1, 1);
    m_pChart->SetXArray(1, 1, std::span<const std::int16_t>(x));
    m_pChart->SetYArray(1, 1, std::span<const std::int16_t>(y));
    m_pChart->SetBatch(false);
}

void CConstellationGraph::Reset()
{
    if (m_nMode != -1)
    {
        // The lock covers just the clearing. The set belongs to the store, so whatever else draws
        // this mode starts afresh as well.
        auto lock = m_doc.Store().Lock();
        m_doc.Store().Points(m_nMode).Clear();
    }
    if (!m_pChart)
        return;
    m_pChart->SetBatch(true);
    m_pChart->SetDisplay(1, 1, 2);
    m_pChart->SetDisplay(1, 2, 2);
    m_pChart->SetBatch(false);
}

void CConstellationGraph::CopyStyleFrom(const zp::chart::CChart2D& strip)
{
    if (!m_pChart)
        return;
    const zp::chart::Chart2DModel& s = strip.Model();
    // Looks up a series of the strip's group 2, counted from 1, and gives null if it is absent;
    // the graph then keeps its own style for that part.
    const auto style = [&s](int n) -> const zp::chart::Series2D*
    {
        return n <= static_cast<int>(s.groups[1].series.size())
                   ? &s.groups[1].series[static_cast<size_t>(n - 1)]
                   : nullptr;
    };
    zp::chart::CChart2D& c = *m_pChart;
    c.SetBatch(true);
    c.SetBorderWidth(s.borderWidth);
    c.SetBorderType(s.borderType);
    c.SetInterior(s.interiorBg, s.interiorFg);
    c.SetChartAreaInterior(s.chartAreaBg, s.chartAreaFg);
    c.SetPlotAreaInterior(s.plotAreaBg, s.plotAreaFg);
    c.SetLabelColor(kTitleLabel, s.chartAreaFg);
    // The numbers differ between the charts: strip series 2 styles the packet's symbols (series
    // 2), 3 the accumulated points (series 1), 4 the grid, and 5 and 6 the decision lines (series
    // 3 and 4).
    if (const auto* latest = style(2))
        c.SetSymbolStyle(1, 2, latest->symbol);
    if (const auto* all = style(3))
        c.SetSymbolStyle(1, 1, all->symbol);
    if (const auto* grid = style(4))
    {
        c.SetGridLine(Axis::X, grid->line);
        c.SetGridLine(Axis::Y, grid->line);
    }
    if (const auto* l16 = style(5))
        c.SetLineStyle(1, 3, l16->line);
    if (const auto* l64 = style(6))
        c.SetLineStyle(1, 4, l64->line);
    c.SetBatch(false);
}

bool CConstellationGraph::SaveImageFiles(const std::string& dataFile, const std::string& chartFile) const
{
    if (!m_pChart)
        return false;
    // Both results are stored before they are combined, so a failure of the first file does not
    // stop the second from being written. False can therefore mean that one of the two was saved.
    const bool chart = m_pChart->SaveStateFile(chartFile);
    const bool data = m_pChart->SaveGroupFile(1, dataFile);
    return chart && data;
}
