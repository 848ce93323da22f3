// The level scale of the 3D chart's value axis: a top and a bottom on multiples of the step (10, 5 or 2 dB),
// a span of at least 40 dB grown to what the scale needs, the level bands from bottom to top and thinned
// axis labels; it can follow the data (Auto). The data's highest and lowest level come from the
// application. GUI thread only.
#pragma once

#include "Client/Quarrin/QuarrinChart.h"

#include "Registry/Registry.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class CReferenceLevel
{
public:
    static constexpr int kMinRange = 40;
    static constexpr int kMaxBands = 200;

    virtual ~CReferenceLevel() = default;

    void SetChart(IQuarrinChart* chart) { m_pChart = chart; }
    // The data's (maximum, minimum) level.
    void SetLevelSource(std::function<std::pair<double, double>()> source) { m_levels = std::move(source); }

    // "Reference Level\Reference Level" (REG_DWORD) of the settings key: the step; only 2, 5 and 10 are
    // taken.
    void Load(HKEY settings);
    void Save(HKEY settings) const;

    void Auto();
    void Raise();
    void Lower();
    void Apply();

    int GetStep() const { return m_nStep; }
    // 2, 5 or 10; any other value keeps the step.
    bool SetStep(int step);
    std::string GetStepText() const;
    void SetStepFromText(const std::string& text);
    int GetRange() const { return m_nRange; }
    void SetRange(int range) { m_nRange = range; }
    double GetRangeValue() const { return m_dRangeValue; }
    int GetTop() const { return m_nTop; }
    int GetBottom() const { return m_nBottom; }
    void SetTop(int v) { m_nTop = v; }
    void SetBottom(int v) { m_nBottom = v; }
    int GetDataSpan() const { return m_nDataSpan; }
    void SetDataSpan(int span) { m_nDataSpan = span; }
    int GetLastDirection() const { return m_nLastDirection; }
    void SetLastDirection(int d) { m_nLastDirection = d; }
    const std::vector<int>& Bands() const { return m_bands; }

private:
    std::pair<double, double> Levels() const;

    IQuarrinChart* m_pChart = nullptr;
    std::function<std::pair<double, double>()> m_levels;
    int m_nStep = 10;
    double m_dRangeValue = 40.0;
    int m_nBottom = 0;
    int m_nTop = 0;
    int m_nDataSpan = 0;
    int m_nRange = kMinRange;
    int m_nLastDirection = 0;
    std::vector<int> m_bands; // the levels added last time (at most kMaxBands)
};
