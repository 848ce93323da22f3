/*
 * Holds its own copy of the record's frequency list; Get hands out a pointer into that copy, which
 * the next SetFrequencies overwrites. Only the step goes to the registry.
 */
#include "Client/Fellgrave/EAGraphSettings.h"

#include "Client/Fellgrave/EARegKey.h"

#include <algorithm>

namespace
{
constexpr const char* kEaRefStepName = "EAGraph_RefStep";
}

ZP_CEAGraphSettings::ZP_CEAGraphSettings()
{
    ZP_CEARegKey key;
    DWORD value = static_cast<DWORD>(m_nRefStep);
    if (key.Number(EA_REG_READ, kEaRefStepName, &value) != 0)
        m_nRefStep = static_cast<int>(value);
}

ZP_CEAGraphSettings::~ZP_CEAGraphSettings()
{
    WriteStep();
}

void ZP_CEAGraphSettings::WriteStep() const
{
    ZP_CEARegKey key;
    DWORD value = static_cast<DWORD>(m_nRefStep);
    (void)key.Number(EA_REG_WRITE, kEaRefStepName, &value);
}

void ZP_CEAGraphSettings::Get(const float*& list, int& count, float& start, float& stop, int& step) const
{
    list = m_list;
    count = m_nCount;
    start = m_fStart;
    stop = m_fStop;
    step = m_nRefStep;
}

// The range is taken from the ends of the list, without sorting: 54, 60, 66 gives 54 to 66. A
// narrower range given to Set is replaced here.
void ZP_CEAGraphSettings::SetFrequencies(const float* list, int n)
{
    m_nCount = std::clamp(n, 0, EA_MAX_FREQS);
    std::copy(list, list + m_nCount, m_list);
    m_fStart = m_nCount > 0 ? m_list[0] : 0.0f;
    m_fStop = m_nCount > 0 ? m_list[m_nCount - 1] : 0.0f;
}

bool ZP_CEAGraphSettings::Set(float start, float stop, int step)
{
    // Compared before the members are overwritten, or no change would be seen.
    const bool changed = start != m_fStart || stop != m_fStop || step != m_nRefStep;
    m_fStart = start;
    m_fStop = stop;
    m_nRefStep = step;
    WriteStep();
    return changed;
}
