// The 3D view's reference level and scale.
#include "Client/Quarrin/ReferenceLevel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
std::string RefLevelText(int v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d", v);
    return text;
}
} // namespace

// The pair is maximum first. Without a source the ends are inverted, as for empty data: with step
// 10 Auto starts at top -190 and bottom 190, and Apply widens that to 20 and -20.
std::pair<double, double> CReferenceLevel::Levels() const
{
    return m_levels ? m_levels() : std::pair<double, double>{-200.0, 200.0};
}

bool CReferenceLevel::SetStep(int step)
{
    // A step of 0 or less would never reach a multiple (and divides by zero).
    if (step != 2 && step != 5 && step != 10)
        return false;
    m_nStep = step;
    return true;
}

std::string CReferenceLevel::GetStepText() const
{
    return RefLevelText(m_nStep);
}

// Reads a leading number, so "5 dB" sets 5; text without one leaves the step as it is.
void CReferenceLevel::SetStepFromText(const std::string& text)
{
    int step = 0;
    if (std::sscanf(text.c_str(), "%d", &step) == 1)
        (void)SetStep(step);
}

// A key or value that cannot be read, or a step that is not supported, leaves the current step in
// force.
void CReferenceLevel::Load(HKEY settings)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(settings, "Reference Level", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    // Type and size are checked as well, since a value of another kind would not fill the DWORD as
    // a number.
    if (RegQueryValueEx(key, "Reference Level", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value)
        (void)SetStep(static_cast<int>(value));
    RegCloseKey(key);
}

void CReferenceLevel::Save(HKEY settings) const
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(settings, "Reference Level", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                       &key, nullptr) != ERROR_SUCCESS)
        return;
    const DWORD value = static_cast<DWORD>(m_nStep);
    (void)RegSetValueEx(key, "Reference Level", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value);
    RegCloseKey(key);
}

// Leaves one step of room on both sides. Data from -3.5 to 22.7 with step 10 gives 32 and -13,
// which Apply settles at 30 and -10.
void CReferenceLevel::Auto()
{
    const auto [maximum, minimum] = Levels();
    m_nTop = static_cast<int>(m_nStep + maximum);
    m_nBottom = static_cast<int>(minimum - m_nStep);
    Apply();
}

// Both ends move by one step, so the span stays the same.
void CReferenceLevel::Raise()
{
    m_nTop += m_nStep;
    m_nBottom += m_nStep;
    Apply();
}

void CReferenceLevel::Lower()
{
    m_nTop -= m_nStep;
    m_nBottom -= m_nStep;
    Apply();
}

// Brings the ends onto the grid, widens the span and redraws the chart's scale; needed after any
// change of step, range or ends.
void CReferenceLevel::Apply()
{
    const auto [maximum, minimum] = Levels();
    const int step = m_nStep;
    // 1. Top onto the step grid: down while it stays above the data, else up to the next multiple.
    if (m_nTop % step != 0)
    {
        // Top 27 over a maximum of 25.5 goes down to 26, stops there and then climbs to 30.
        while (m_nTop % step != 0 && m_nTop - 1 > maximum)
            --m_nTop;
        while (m_nTop % step != 0)
            ++m_nTop;
    }
    // 2. Bottom: up while it stays below the data, else down to the next multiple.
    if (m_nBottom % step != 0)
    {
        while (m_nBottom % step != 0 && m_nBottom + 1 < minimum)
            ++m_nBottom;
        while (m_nBottom % step != 0)
            --m_nBottom;
    }
    // 3, 4.
    while (m_nTop - m_nBottom < kMinRange)
    {
        // Whole steps at both ends keep the multiples reached above.
        m_nBottom -= step;
        m_nTop += step;
    }
    // Grows one end at a time, bottom first: -10 to 30 with a range of 60 becomes -20 to 30, then
    // -20 to 40.
    for (bool atBottom = true; m_nTop - m_nBottom < m_nRange; atBottom = !atBottom)
        (atBottom ? m_nBottom : m_nTop) += atBottom ? -step : step;
    // 5.
    m_nRange = m_nTop - m_nBottom;
    // Without a chart the ends and the range are still settled.
    if (!m_pChart)
        return;
    // 6. The bands stop at the chart's 200.
    for (int level : m_bands)
        (void)m_pChart->RemoveLevel(level);
    m_bands.clear();
    // Only levels the chart accepted are remembered, as these are the ones to remove next time.
    for (int v = m_nBottom; v <= m_nTop && static_cast<int>(m_bands.size()) < kMaxBands; v += step)
        if (m_pChart->AddLevel(v))
            m_bands.push_back(v);
    // 7.
    m_pChart->SetAxisMax(3, m_nTop);
    m_pChart->SetAxisMin(3, m_nBottom);
    // 8.
    m_pChart->ClearValueLabels(3);
    // Smallest gap between two labels, in level units. Font size 18 and span 100 give 2.5, so with
    // step 2 every second level is labelled.
    const double spacing = (m_pChart->AxisFontSize(3) + 7) * m_nRange * 0.001;
    int labelled = m_nTop;
    // Stops above the bottom, which gets no label.
    for (int v = m_nTop; v > m_nBottom; v -= step)
    {
        if (v == m_nTop)
            m_pChart->AddValueLabel(3, v, RefLevelText(v));
        else if (std::abs(v - labelled) > spacing && std::abs(m_nBottom - labelled) > spacing)
        {
            m_pChart->AddValueLabel(3, v, RefLevelText(v));
            labelled = v;
        }
        else
            m_pChart->AddValueLabel(3, v, " ");
    }
}
