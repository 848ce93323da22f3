// The average trace: the point-by-point mean of the last N live traces (N from 2 to 100, 8 at first),
// drawn as series 3. The received level arrays are kept in a ring of N + 1 slots and the mean is kept
// incrementally. A point without a value leaves its point out of the window's mean: each point counts the
// values its window holds, and shows as a gap while that count is 0. GUI thread only.
#pragma once

#include "Client/Wendle/MVTrace.h"

#include <array>
#include <vector>

class CMVAverageTrace final : public CMVTrace
{
public:
    static constexpr int kSlots = 101;
    static constexpr int kDefaultCount = 8;

    explicit CMVAverageTrace(IWendleChart& chart);

    static bool IsValidCount(int n) { return n >= 2 && n <= 100; }
    int GetCount() const { return m_nCount; }
    // N = n (not checked: the dialog keeps it from 2 to 100), then a new average with the next trace.
    void SetCount(int n);
    void Reset();
    // The averaging step of one live trace.
    void Update(const TraceRecord& rec);

    // "Trace Count" (REG_DWORD) under "Trace" of the open "Settings" key, then the shown flag.
    void LoadSettings(HKEY settings);
    void SaveSettings(HKEY settings) const;

    int Head() const { return m_nHead; }
    int Next() const { return m_nNext; }
    int Fill() const { return m_nFill; }

private:
    std::vector<std::array<double, kWendleMaxPoints>> m_history; // received levels in dBmV
    std::vector<double> m_mean;                                  // per point, dBmV, over its valid values
    std::vector<int> m_valid;                                    // per point, the valid values in the window
    int m_nCount = kDefaultCount;
    int m_nHead = 0;
    int m_nNext = 0;
    int m_nFill = 0;
};
