// Reference level and scale of the amplitude axis.
#include "Client/Wendle/ReferenceLevel.h"

#include "Client/Wendle/WendleChart.h"

#include "Common/RegistryUtil.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// Exact comparison is enough here: 2, 5 and 10 are whole numbers that a double holds exactly, so
// "5.000000" read back from the registry still matches.
bool RefLevelAllowedStep(double v)
{
    return v == 2.0 || v == 5.0 || v == 10.0;
}
} // namespace

// The lower bound keeps the bottom of the axis at -220 or above. With scale 10 the lowest level is
// 100 - 220 = -120, where the axis runs from -220 to -120. The range goes to the chart even for an
// unchanged level, which CMVScale::SetScale relies on.
void CMVReferenceLevel::SetLevel(double level)
{
    const int scale = m_scale.GetScale();
    if (level >= kTop)
        level = kTop;
    else if (const double lower = 10.0 * scale - kTop; lower > level)
        level = lower;
    m_dLevel = level;
    m_chart.SetYRange(level - 10.0 * scale, level);
}

bool CMVReferenceLevel::CanDecrease() const
{
    return m_dLevel > 10.0 * m_scale.GetScale() - kTop;
}

double CMVReferenceLevel::AutoLevelFor(double best, int scale, double current)
{
    if (best == kNoValue || scale <= 0)
        return current;
    double v = best;
    if (best > 0)
        v += scale;
    // Both the cast and the integer division cut toward zero, which is why positive values get one
    // scale added first. With scale 10, best 33.4 gives 43, then 40 + 10 = 50, and best -33.4
    // gives -33, then -30 + 10 = -20.
    const long whole = static_cast<long>(std::trunc(v));
    return static_cast<double>((whole / scale) * scale + scale);
}

void CMVReferenceLevel::AutoLevel()
{
    if (!m_maxima)
        return;
    const std::array<double, 3> maxima = m_maxima(); // average, normal, maximum hold
    double best = std::max(maxima[1], maxima[2]);
    if (maxima[0] > best)
        best = maxima[0];
    if (best == kNoValue)
        return;
    m_chart.SetBatch(true);
    SetLevel(AutoLevelFor(best, m_scale.GetScale(), m_dLevel));
    m_chart.SetBatch(false);
}

void CMVReferenceLevel::SetStep(double step)
{
    if (RefLevelAllowedStep(step))
        m_dStep = step;
}

void CMVReferenceLevel::Load(HKEY settings)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(settings, "Reference Level", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    const std::string text = CRegistryUtil::ReadString(key, "Step Size");
    RegCloseKey(key);
    double step = 0;
    // A text that is too long or does not parse leaves the step as it was, and SetStep drops a
    // number other than 2, 5 or 10.
    if (text.size() <= 20 && std::sscanf(text.c_str(), "%lf", &step) == 1)
        SetStep(step);
}

void CMVReferenceLevel::Save(HKEY settings) const
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(settings, "Reference Level", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                       &key, nullptr) != ERROR_SUCCESS)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%lf", m_dStep);
    (void)CRegistryUtil::WriteString(key, "Step Size", text);
    RegCloseKey(key);
}

void CMVScale::SetScale(int scale)
{
    if (scale != 2 && scale != 5 && scale != 10)
        return;
    // The new scale must be stored before SetLevel runs, because SetLevel reads it for its clamp.
    // A level of -200, allowed at scale 2, becomes -120 at scale 10.
    m_nScale = scale;
    m_chart.SetBatch(true);
    if (m_pLevel)
        m_pLevel->SetLevel(m_pLevel->GetLevel());
    m_chart.SetYDivisions(scale);
    m_chart.SetBatch(false);
}

void CMVScale::Load(HKEY settings)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(settings, "Scale", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    const DWORD value = CRegistryUtil::ReadDword(key, "Scale");
    RegCloseKey(key);
    // This changes the stored number and leaves the chart alone; the axis takes it up with the
    // next SetScale.
    if (value == 2 || value == 5 || value == 10)
        m_nScale = static_cast<int>(value);
}

void CMVScale::Save(HKEY settings) const
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(settings, "Scale", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return;
    (void)CRegistryUtil::WriteDword(key, "Scale", static_cast<DWORD>(m_nScale));
    RegCloseKey(key);
}
