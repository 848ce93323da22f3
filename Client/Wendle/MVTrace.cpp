// The live view's trace series.
#include "Client/Wendle/MVTrace.h"

#include "Client/Wendle/ChartZoom.h"
#include "Client/Wendle/WendleChart.h"

#include "Chart/Chart2D.h"
#include "Common/RegistryUtil.h"

#include <algorithm>

namespace
{
// Start value of the search in MaxInView, and its answer when nothing was found.
constexpr double kTraceNoValue = -220.0;
// Gives a single point an axis of some width: a point at 55.25 is shown from 55.247 to 55.253.
constexpr double kSinglePointHalfWidth = 0.003;
} // namespace

// The series number is not the kind's number: Normal (2) draws in series 1, MaximumHold (3) in
// series 2 and Average (1) in series 3. Only the normal trace starts out shown.
CMVTrace::CMVTrace(int kind, IWendleChart& chart)
    : m_chart(chart), m_nKind(kind), m_nSeries(kind == Normal        ? 1
                                               : kind == MaximumHold ? 2
                                                                     : 3),
      m_bShown(kind == Normal)
{
}

// Showing only prepares the series; the restart flag makes the next Update lay it out and fill it,
// and that Update also sets the trace active. Hiding shrinks the series to one point and clears
// the active flag before the marker hook runs.
void CMVTrace::Show(bool shown)
{
    m_bShown = shown;
    m_chart.SetBatch(true);
    if (shown)
    {
        m_chart.SetSeriesPointCount(m_nSeries, m_nPoints);
        m_chart.SetSeriesDisplay(m_nSeries, 1);
        m_bRestart = true;
    }
    else
    {
        m_chart.SetSeriesPointCount(m_nSeries, 1);
        m_chart.SetSeriesDisplay(m_nSeries, 2);
        m_bActive = false;
        if (m_markerOff)
            m_markerOff(m_nKind);
    }
    m_chart.SetBatch(false);
}

// Sets the point count and frequencies for each call, but the chart's axis only for the first
// record or a new plan revision, so a mere change of the point count keeps the user's zoom. The
// record must hold at least numPoints frequencies in values[0].
void CMVTrace::LayOut(const TraceRecord& rec)
{
    m_nPoints = rec.numPoints;
    m_chart.SetSeriesPointCount(m_nSeries, m_nPoints);
    if (m_styles)
        m_styles(m_nPoints == 1);
    const WendlePlanRevision revision = rec.info[1].monPlanRev;
    m_freqs.assign(rec.values[0].begin(), rec.values[0].begin() + m_nPoints);
    if (!m_bLaidOut || !(revision == m_revision))
    {
        // The first record lays the axis out whatever its revision.
        m_bLaidOut = true;
        m_revision = revision;
        // A record without points leaves the axis as it is, as there is no first or last frequency
        // to read.
        if (m_nPoints > 0)
        {
            if (m_nPoints < 2)
                m_chart.SetXData(m_freqs[0] - kSinglePointHalfWidth, m_freqs[0] + kSinglePointHalfWidth);
            else
                m_chart.SetXData(m_freqs.front(), m_freqs.back());
        }
        // The zoom is reset after SetXData, when the chart already has its new range.
        if (m_pZoom)
            m_pZoom->ResetZoom();
    }
    m_chart.SetSeriesX(m_nSeries, m_freqs);
}

// Takes one record into the trace. A pending restart, a new revision or another point count lays
// the series out again and drops the held maxima. The offset is read once per call, so a held
// maximum keeps the offset it was stored with until a restart.
void CMVTrace::Update(const TraceRecord& rec)
{
    const double offset = m_offset ? m_offset() : 0.0;
    const auto& normal = rec.values[1];
    // Values at or above the missing mark pass unshifted; a negative offset could otherwise turn a
    // missing point into a measured one.
    const auto shift = [offset](double v) { return v >= kWendleMissingValue ? v : v + offset; };
    if (m_bRestart || !(rec.info[1].monPlanRev == m_revision) || rec.numPoints != m_nPoints)
    {
        LayOut(rec);
        m_bRestart = true;
        m_values.assign(m_nPoints, 0.0);
        m_chartY.assign(m_nPoints, 0.0);
        for (int p = 0; p < m_nPoints; ++p)
            m_values[p] = m_chartY[p] = shift(normal[p]);
    }
    m_bActive = true;
    for (int p = 0; p < m_nPoints; ++p)
    {
        const double v = shift(normal[p]);
        if (m_nKind == MaximumHold)
        {
            // A point without a value never holds the maximum over a measured one.
            const bool higher =
                v < kWendleMissingValue && (m_values[p] >= kWendleMissingValue || v > m_values[p]);
            if (higher || m_bRestart)
                m_values[p] = m_chartY[p] = v;
        }
        else
            m_values[p] = m_chartY[p] = v;
    }
    m_bRestart = false;
    m_chart.SetSeriesY(m_nSeries, m_chartY);
}

// Takes the trace back from the chart. A series that is absent or not displayed clears both flags
// but leaves the old values in the vectors.
void CMVTrace::ReloadFromChart()
{
    const zp::chart::CChart2D* chart = m_chart.Chart2D();
    if (!chart)
        return;
    const auto& series = chart->GroupOf(1).series;
    const bool shown = static_cast<int>(series.size()) >= m_nSeries &&
                       series[static_cast<std::size_t>(m_nSeries - 1)].display == 1;
    if (shown)
    {
        const zp::chart::Series2D& s = series[static_cast<std::size_t>(m_nSeries - 1)];
        // The shortest of the three counts wins, so the copies stay inside both vectors: 400
        // points with 400 x and 380 y values give 380.
        const std::size_t n =
            std::min({static_cast<std::size_t>(std::max(s.points, 0)), s.x.size(), s.y.size()});
        m_nPoints = static_cast<int>(n);
        m_freqs.assign(s.x.begin(), s.x.begin() + static_cast<std::ptrdiff_t>(n));
        m_values.assign(s.y.begin(), s.y.begin() + static_cast<std::ptrdiff_t>(n));
        m_chartY = m_values;
    }
    m_bShown = shown;
    m_bActive = shown;
}

// Relies on ascending frequencies: left ends as the last point below the shown range and right is
// the first one above it. The index is -1 when no value was found.
int CMVTrace::MaxInView(double& max) const
{
    max = kTraceNoValue;
    // While a new layout is under way the values may not have their new size yet.
    const int points = static_cast<int>(
        std::min({static_cast<std::size_t>(std::max(m_nPoints, 0)), m_freqs.size(), m_values.size()}));
    if (!m_bShown || points <= 0)
        return -1;
    const WendleRange shown = m_chart.XShown();
    int index = -1;
    int left = -1;
    int right = -1;
    for (int p = 0; p < points; ++p)
    {
        const double f = m_freqs[p];
        const double v = m_values[p];
        if (f < shown.lo)
            left = p;
        else if (f > shown.hi)
        {
            if (right < 0)
                right = p;
        }
        else if (v < kWendleMissingValue && v > max)
        {
            max = v;
            index = p;
        }
    }
    // With no measured value in view, the line between the two neighbours is used. From 10 at 50
    // to 20 at 60, a view of 52 to 54 gives 12 and 14 at its edges, so the maximum is 14 and the
    // index is the right neighbour's.
    if (max == kTraceNoValue && left >= 0 && right >= 0)
    {
        const double f0 = m_freqs[left];
        const double f1 = m_freqs[right];
        const double v0 = m_values[left];
        const double v1 = m_values[right];
        // Both neighbours must be measured, and f1 > f0 keeps the division below from a zero
        // divisor.
        if (v0 < kWendleMissingValue && v1 < kWendleMissingValue && f1 > f0)
        {
            const auto at = [&](double f) { return v0 + (v1 - v0) * (f - f0) / (f1 - f0); };
            max = std::max(at(shown.lo), at(shown.hi));
            index = at(shown.lo) >= at(shown.hi) ? left : right;
        }
    }
    return index;
}

double CMVTrace::ValueAtPoint(int& index, double& frequency) const
{
    const int points = static_cast<int>(
        std::min({static_cast<std::size_t>(std::max(m_nPoints, 0)), m_freqs.size(), m_values.size()}));
    frequency = 0.0;
    // Leaves the caller's index untouched, unlike the ways out below.
    if (points <= 0)
        return kWendleMissingValue;
    if (index < 0)
    {
        const WendleRange shown = m_chart.XShown();
        const double middle = (shown.lo + shown.hi) / 2.0;
        // The last point stands in when no frequency reaches the middle. With points at 50, 52 and
        // 54 and that range shown, the middle is 52 and the index becomes 1.
        index = points - 1;
        for (int p = 0; p < points; ++p)
            if (m_freqs[p] >= middle)
            {
                index = p;
                break;
            }
    }
    index = std::min(index, points - 1);
    frequency = m_freqs[index];
    return m_values[index];
}

// Load and Save share these names; changing one loses the setting already stored under it.
const char* CMVTrace::ValueName() const
{
    return m_nKind == Normal ? "Normal" : m_nKind == MaximumHold ? "Maximum" : "Average";
}

// A missing key or an empty text keeps the constructor's default. Only the flag changes here; the
// chart's series is not touched until Show runs.
void CMVTrace::Load(HKEY settings)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(settings, "Trace", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    const std::string text = CRegistryUtil::ReadString(key, ValueName());
    RegCloseKey(key);
    if (!text.empty())
        m_bShown = text[0] == '1';
}

// When the key cannot be created or opened, the setting is not stored and the caller is not told.
void CMVTrace::Save(HKEY settings) const
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(settings, "Trace", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return;
    (void)CRegistryUtil::WriteString(key, ValueName(), m_bShown ? "1" : "0");
    RegCloseKey(key);
}
