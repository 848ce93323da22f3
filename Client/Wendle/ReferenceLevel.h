// The amplitude axis of the live view: the reference level (its top, in the level units on show), moved by
// a step of 2, 5 or 10 dB, and the scale of 2, 5 or 10 dB per division (ten divisions). The step and the
// scale are kept under "Settings"; the level starts at 40 every time. GUI thread only.
#pragma once

#include "Registry/Registry.h"

#include <array>
#include <functional>

class IWendleChart;
class CMVScale;

class CMVReferenceLevel
{
public:
    static constexpr double kTop = 220.0;
    static constexpr double kNoValue = -220.0;

    CMVReferenceLevel(IWendleChart& chart, const CMVScale& scale) : m_chart(chart), m_scale(scale) {}

    // Clamped to [10 x scale - 220, 220]; the y axis follows.
    void SetLevel(double level);
    void Increase() { SetLevel(m_dLevel + m_dStep); }
    void Decrease() { SetLevel(m_dLevel - m_dStep); }
    // The highest shown value of the average, normal and maximum-hold traces (kNoValue for none).
    void SetMaximaSource(std::function<std::array<double, 3>()> source) { m_maxima = std::move(source); }
    // Just above the highest visible trace value; nothing when no shown trace has a value.
    void AutoLevel();
    // The level AutoLevel sets for a best value and a scale (best kNoValue: none, the level as given).
    static double AutoLevelFor(double best, int scale, double current);

    double GetLevel() const { return m_dLevel; }
    double GetStep() const { return m_dStep; }
    // 2, 5 or 10; anything else is ignored.
    void SetStep(double step);
    bool CanIncrease() const { return m_dLevel != kTop; }
    bool CanDecrease() const;

    // "Reference Level" under the open "Settings" key: "Step Size" as "%lf" text.
    void Load(HKEY settings);
    void Save(HKEY settings) const;

private:
    IWendleChart& m_chart;
    const CMVScale& m_scale;
    double m_dLevel = 40.0;
    double m_dStep = 10.0;
    std::function<std::array<double, 3>()> m_maxima;
};

class CMVScale
{
public:
    explicit CMVScale(IWendleChart& chart) : m_chart(chart) {}
    void SetLevelObject(CMVReferenceLevel* level) { m_pLevel = level; }

    // 2, 5 or 10 dB per division; the level is clamped again and the y axis redivided.
    void SetScale(int scale);
    int GetScale() const { return m_nScale; }

    // "Scale" under the open "Settings" key: value "Scale" (REG_DWORD).
    void Load(HKEY settings);
    void Save(HKEY settings) const;

private:
    IWendleChart& m_chart;
    CMVReferenceLevel* m_pLevel = nullptr;
    int m_nScale = 10;
};
