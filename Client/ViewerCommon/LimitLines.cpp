// The limit lines of the 2D spectrum charts.
#include "Client/ViewerCommon/LimitLines.h"

#include "Chart/Chart2D.h"
#include "Registry/RegistryKey.h"

#include <algorithm>
#include <string>

namespace
{
constexpr int kLimitGroup = 1;
constexpr int kLimitFirstSeries = 5;
// Covers the ten limit series, 5 to 14, and the one after them.
constexpr int kLimitSeriesCount = 15;
constexpr const char* kLimitsKey = "Limits";
constexpr const char* kLimitsOnValue = "Limits on";
// A plan of one point is drawn as a short segment around it.
constexpr double kLimitHalfSegment = 0.00025;

std::string LimitValueName(int i)
{
    return "Limit " + std::to_string(i);
}
} // namespace

CLimitLines::CLimitLines(EChartBuild build, zp::chart::CChart2D& chart, std::function<void(bool on)> batch)
    : m_build(build), m_chart(chart), m_batch(std::move(batch))
{
    // Makes sure m_batch can be called without a test later on. The fallback captures this, so a
    // copy of the object would still go through the original.
    if (!m_batch)
        m_batch = [this](bool on) { m_chart.SetBatch(on); };
}

bool CLimitLines::AllLinesOn() const
{
    return std::all_of(m_bLine.begin(), m_bLine.end(), [](std::int32_t on) { return on != 0; });
}

// Looks at the chart rather than at the switches, and checks the series count first because a
// chart may hold fewer than 14 series.
bool CLimitLines::AnySeriesShown() const
{
    const auto& series = m_chart.GroupOf(kLimitGroup).series;
    for (int s = kLimitFirstSeries; s < kLimitFirstSeries + 2 * kLines; ++s)
        if (s <= static_cast<int>(series.size()) && series[s - 1].display == 1)
            return true;
    return false;
}

void CLimitLines::ShowLimitLineSeries(int i, bool on)
{
    if (i < 1 || i > kLines)
        return;
    m_bLine[i - 1] = on ? 1 : 0;
    m_chart.SetDisplay(kLimitGroup, 2 * i + 3, on ? 1 : 3);
    m_chart.SetDisplay(kLimitGroup, 2 * i + 4, on ? 1 : 3);
}

void CLimitLines::SetSeriesDisplays()
{
    for (int i = 1; i <= kLines; ++i)
    {
        // A line shows only when both the common switch and its own are on, so turning the common
        // switch off does not lose the choice of lines.
        const int display = m_bDisplay != 0 && m_bLine[i - 1] != 0 ? 1 : 3;
        m_chart.SetDisplay(kLimitGroup, 2 * i + 3, display);
        m_chart.SetDisplay(kLimitGroup, 2 * i + 4, display);
    }
}

void CLimitLines::SetLimitsVisible(bool on)
{
    m_bDisplay = on ? 1 : 0;
    m_batch(true);
    if (m_build == EChartBuild::History)
    {
        const std::vector<LimitPlanPoint> plan =
            m_documentPlan ? m_documentPlan() : std::vector<LimitPlanPoint>{};
        for (int k = 0; k < kLines; ++k)
            DrawHistoryLine(plan, k, kLimitFirstSeries + 2 * k);
        m_chart.SetBatch(true); // the data's own batch
        SetSeriesDisplays();
        m_chart.SetBatch(false);
        return; // the caller ends the batch
    }
    LimitPlanRevision held;
    // The plan is fetched only when switching on with a trace at hand. Otherwise the series are
    // shown or hidden with the points they already have.
    if (on && m_heldTrace && m_heldTrace(held))
    {
        m_cached = kNoRevision; // switching the display on fetches the plan again
        if (const HRESULT hr = UpdateLimitLines(held); FAILED(hr))
        {
            if (m_report)
                m_report(hr);
            // The batch opened at the top has to be closed on this early return too.
            m_batch(false);
            return;
        }
    }
    SetSeriesDisplays();
    m_batch(false);
}

HRESULT CLimitLines::UpdateLimitLines(LimitPlanRevision revision)
{
    if (revision == m_cached)
        return S_OK;
    // Set before the fetch, so a revision that failed is not asked for again on the next call;
    // SetLimitsVisible clears it to force a new try.
    m_cached = revision;
    std::vector<LimitPlanPoint> plan;
    const HRESULT hr = m_planSource ? m_planSource(revision, plan) : E_POINTER;
    if (FAILED(hr))
        return kPlanFailed;
    if (plan.size() > static_cast<std::size_t>(kPlanCapacity))
        plan.resize(kPlanCapacity);
    for (int k = 0; k < kLines; ++k)
        DrawLimitLine(plan, static_cast<int>(plan.size()), k, kLimitFirstSeries + 2 * k);
    return S_OK;
}

// Both series get the same frequencies, and at each point one holds the level and the other the
// chart's hole value. The line therefore passes from one series to the other as the threshold's
// state changes along the frequency axis.
void CLimitLines::DrawLimitLine(const std::vector<LimitPlanPoint>& plan, int n, int k, int s)
{
    // Keeps the index inside the plan whatever n the caller passes; an empty plan gives both
    // series zero points.
    n = std::clamp(n, 0, static_cast<int>(plan.size()));
    const double hole = m_chart.GroupOf(kLimitGroup).hole;
    // One point alone becomes two at the same level: a frequency of 100 is drawn from 99.99975 to
    // 100.00025.
    const int m = n == 1 ? 2 : n;
    m_chart.SetPointCount(kLimitGroup, s, m);
    m_chart.SetPointCount(kLimitGroup, s + 1, m);
    std::vector<double> x(m);
    std::vector<double> active(m);
    std::vector<double> inactive(m);
    const double offset = m_offset ? m_offset() : 0.0;
    for (int j = 0; j < m; ++j)
    {
        const LimitPlanPoint& point = plan[n == 1 ? 0 : j];
        x[j] = n == 1 ? point.freq + (j == 0 ? -kLimitHalfSegment : kLimitHalfSegment) : point.freq;
        const double level = offset + point.level[k];
        // A bitwise test, so the two words must share a set bit: enabled 1 with state 3 is on,
        // enabled 1 with state 2 is not.
        const bool on = (point.enabled & point.state[k]) != 0;
        active[j] = on ? level : hole;
        inactive[j] = on ? hole : level;
    }
    m_chart.SetXArray(kLimitGroup, s, x);
    m_chart.SetXArray(kLimitGroup, s + 1, x);
    m_chart.SetYArray(kLimitGroup, s, active);
    m_chart.SetYArray(kLimitGroup, s + 1, inactive);
}

void CLimitLines::DrawHistoryLine(const std::vector<LimitPlanPoint>& plan, int k, int s)
{
    m_chart.SetBatch(true);
    // The series must exist before their points are set, and the hole and symbol reads below rely
    // on them as well.
    m_chart.SetSeriesCount(kLimitGroup, kLimitSeriesCount);
    // The points are the records present or with a state set, in slot order: a plan's slots need not be
    // filled from the first one on, so counting them and taking that many from the start would drop some.
    const auto used = [](const LimitPlanPoint& p)
    { return p.present == 1 || std::any_of(p.state.begin(), p.state.end(), [](auto v) { return v != 0; }); };
    const double hole = m_chart.GroupOf(kLimitGroup).hole;
    const double offset = m_offset ? m_offset() : 0.0;
    std::vector<double> x;
    std::vector<double> active;
    std::vector<double> inactive;
    for (const LimitPlanPoint& point : plan)
    {
        if (!used(point))
            continue;
        // The comparison is exact and the first record of a frequency wins; later ones are
        // dropped, even if their levels differ.
        if (std::find(x.begin(), x.end(), point.freq) != x.end())
            continue; // one point per frequency
        x.push_back(point.freq);
        const double level = offset + point.level[k];
        // A record that is not present but has a state set keeps its place on the frequency axis
        // with a hole in both series, which leaves a gap there.
        if (point.present == 0)
        {
            active.push_back(hole);
            inactive.push_back(hole);
            continue;
        }
        const bool on = (point.enabled & point.state[k]) != 0;
        active.push_back(on ? level : hole);
        inactive.push_back(on ? hole : level);
    }
    const int m = static_cast<int>(x.size());
    m_chart.SetPointCount(kLimitGroup, s, m);
    m_chart.SetPointCount(kLimitGroup, s + 1, m);
    m_chart.SetXArray(kLimitGroup, s, x);
    m_chart.SetXArray(kLimitGroup, s + 1, x);
    m_chart.SetYArray(kLimitGroup, s, active);
    m_chart.SetYArray(kLimitGroup, s + 1, inactive);
    // Only the shape is changed, on a copy of the current symbol, so size and colour stay.
    for (int series : {s, s + 1})
    {
        zp::chart::SymbolStyle symbol = m_chart.GroupOf(kLimitGroup).series[series - 1].symbol;
        symbol.shape = zp::chart::kShapeNone;
        m_chart.SetSymbolStyle(kLimitGroup, series, symbol);
    }
    m_chart.SetBatch(false);
}

void CLimitLines::LoadLimits(HKEY settings)
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(settings, kLimitsKey, KEY_READ, key) != ERROR_SUCCESS)
        return;
    const auto read = [&key](const std::string& name, std::int32_t& flag)
    {
        // A missing value leaves the flag as it was, while an empty one switches it off. Only the
        // first character counts, so "10" also reads as on.
        if (const auto text = key.ReadString(name))
            flag = !text->empty() && (*text)[0] == '1' ? 1 : 0;
    };
    read(kLimitsOnValue, m_bDisplay);
    for (int i = 1; i <= kLines; ++i)
        read(LimitValueName(i), m_bLine[i - 1]);
}

void CLimitLines::SaveLimits(HKEY settings) const
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Create(settings, kLimitsKey, KEY_READ | KEY_WRITE, key) != ERROR_SUCCESS)
        return;
    // One character each, without a terminating zero, as the viewers have always written them.
    (void)key.WriteString(kLimitsOnValue, m_bDisplay ? "1" : "0", false);
    for (int i = 1; i <= kLines; ++i)
        (void)key.WriteString(LimitValueName(i), m_bLine[i - 1] ? "1" : "0", false);
}

void CLimitLines::CopyToSnapshot(std::array<std::int32_t, 6>& limits)
{
    // Series 5 can stand for all ten, because each drawing pass gives every pair the same number
    // of points.
    if (m_chart.PointCount(kLimitGroup, kLimitFirstSeries) == 0)
    {
        if (m_hold)
            m_hold(true);
        SetLimitsVisible(true);
        SetLimitsVisible(false);
        if (m_hold)
            m_hold(false);
    }
    limits[0] = m_bDisplay;
    for (int i = 0; i < kLines; ++i)
        limits[i + 1] = m_bLine[i];
}

void CLimitLines::CopyFromSnapshot(const std::array<std::int32_t, 6>& limits)
{
    // Only the switches are restored and the series shown or hidden to match. No plan is fetched
    // and no points are drawn, so those must already be on the chart.
    m_bDisplay = limits[0];
    for (int i = 0; i < kLines; ++i)
        m_bLine[i] = limits[i + 1];
    SetSeriesDisplays();
}
