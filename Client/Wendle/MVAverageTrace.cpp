// The average trace of the live view.
#include "Client/Wendle/MVAverageTrace.h"

#include "Client/Wendle/WendleChart.h"

#include "Registry/RegistryKey.h"

#include <algorithm>

namespace
{
constexpr const char* kAverageKey = "Trace";
constexpr const char* kAverageCountValue = "Trace Count";

bool AverageHasValue(double v)
{
    return v < kWendleMissingValue;
}
} // namespace

// The ring is allocated once for the largest count: 100 traces and one spare slot.
CMVAverageTrace::CMVAverageTrace(IWendleChart& chart) : CMVTrace(Average, chart), m_history(kSlots) {}

void CMVAverageTrace::SetCount(int n)
{
    m_nCount = n;
    Reset();
}

void CMVAverageTrace::Reset()
{
    // Old levels may stay in the ring: with m_nFill at 0 each slot is written again before it is
    // read.
    m_nHead = 0;
    m_nNext = 0;
    m_nFill = 0;
    // The window is empty: no point holds a value.
    std::fill(m_valid.begin(), m_valid.end(), 0);
    std::fill(m_mean.begin(), m_mean.end(), 0.0);
}

void CMVAverageTrace::Update(const TraceRecord& rec)
{
    const double offset = m_offset ? m_offset() : 0.0;
    // A count outside the ring would write past it; such a count only comes from a stored snapshot.
    const int n = std::clamp(m_nCount, 1, kSlots - 1);
    // After a new plan revision or point count the old levels no longer belong to the same points,
    // so the window starts afresh.
    if (m_bRestart || !(rec.info[1].monPlanRev == m_revision) || rec.numPoints != m_nPoints)
    {
        LayOut(rec);
        Reset();
        m_bRestart = false;
        m_values.assign(m_nPoints, kWendleMissingValue);
        m_chartY.assign(m_nPoints, kWendleMissingValue);
        m_mean.assign(m_nPoints, 0.0);
        m_valid.assign(m_nPoints, 0);
    }
    m_bActive = true;
    // The spare slot keeps the oldest trace readable while the newest is stored. With n = 2,
    // traces fill slots 0 and 1; the third goes to slot 2 as slot 0 leaves, then head is 1 and
    // next wraps to 0.
    const bool full = m_nFill >= n;
    for (int p = 0; p < m_nPoints; ++p)
    {
        const double v = rec.values[1][p];
        m_history[m_nNext][p] = v;
        double a = m_mean[p];
        int c = m_valid[p];
        if (full)
        {
            // The oldest trace leaves the window.
            const double old = m_history[m_nHead][p];
            if (AverageHasValue(old) && c > 0)
            {
                // Mean 4 over 3 values, with 1 leaving, gives (12 - 1) / 2 = 5.5; a new 7 then
                // gives (11 + 7) / 3 = 6. The last value leaving yields 0 instead of a division by
                // zero.
                a = c > 1 ? (a * c - old) / (c - 1) : 0.0;
                --c;
            }
        }
        if (AverageHasValue(v))
        {
            a = (a * c + v) / (c + 1);
            ++c;
        }
        m_mean[p] = a;
        m_valid[p] = c;
        // The offset is added on output only, so the mean stays in dBmV and a changed offset needs
        // no new average.
        m_values[p] = m_chartY[p] = c > 0 ? a + offset : kWendleMissingValue;
    }
    ++m_nNext;
    if (full)
    {
        m_nHead = (m_nHead + 1) % (n + 1);
        m_nNext %= n + 1;
    }
    else
        ++m_nFill;
    m_chart.SetSeriesY(m_nSeries, m_chartY);
}

void CMVAverageTrace::LoadSettings(HKEY settings)
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(settings, kAverageKey, KEY_READ, key) == ERROR_SUCCESS)
    {
        // A missing or out-of-range stored count leaves m_nCount as it was.
        if (const auto count = key.ReadDword(kAverageCountValue);
            count && IsValidCount(static_cast<int>(*count)))
            m_nCount = static_cast<int>(*count);
    }
    Load(settings);
}

void CMVAverageTrace::SaveSettings(HKEY settings) const
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Create(settings, kAverageKey, KEY_READ | KEY_WRITE, key) == ERROR_SUCCESS)
        (void)key.WriteDword(kAverageCountValue, static_cast<DWORD>(m_nCount));
    Save(settings);
}
