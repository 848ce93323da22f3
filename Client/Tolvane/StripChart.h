// The analyzer's strip chart: MER (group 1 series 1, axis y) and carrier level (group 2 series 1, axis y2)
// of the stored packets from -599 (oldest) to 0 (newest), the MER trigger line (group 1 series 2) with its
// status (label 1), the marker line (group 1 series 3) with its status (label 2), the scale labels and the
// overrange notice (label 34). Group 2's styles 2 to 6 carry the constellation graphs' colours.
#pragma once

#include "Client/Tolvane/ChartBase.h"

#include <cstdint>
#include <string>
#include <vector>

class CDemodAnalyzerDoc;

// A packet's time stamp as the user's locale shows it: short date, a space, the time with seconds (local).
std::string DemodLocalDateTime(std::uint32_t timeStamp);

// The two points of the trigger line: x (0, -600), y (level, level) in dB.
class CTriggerLineData
{
public:
    void Set(int levelHundredths);
    const std::vector<float>& X() const { return m_x; }
    const std::vector<float>& Y() const { return m_y; }

private:
    std::vector<float> m_x;
    std::vector<float> m_y;
};

class CStripChart : public C2DChartBase
{
public:
    // The labels by number.
    static constexpr int kTriggerStatus = 1;
    static constexpr int kMarkerStatus = 2;
    static constexpr int kMerTitle = 3;
    static constexpr int kLevelTitle = 4;
    static constexpr int kMerSample = 5;
    static constexpr int kLevelSample = 6;
    static constexpr int kPacket0 = 7;
    static constexpr int kMer0 = 20;
    static constexpr int kLev0 = 27;
    static constexpr int kOverRange = 34;

    explicit CStripChart(CDemodAnalyzerDoc& doc) : m_doc(doc) {}

    // The design-time state, the base attach, SetupAxes and UpdateTrigger.
    void Attach(zp::chart::CChart2D* chart) override;
    static void ApplyDesign(zp::chart::CChart2D& chart);
    // Works on a chart as it stands (the report's restyled copy): no design-time state, no drawing.
    void Bind(zp::chart::CChart2D* chart) { C2DChartBase::Attach(chart); }

    void Update();
    void Clear();
    void SetupAxes();
    void UpdateTrigger();
    void SetMarkerLine(int index);
    void RefreshMarker();
    void ShowMarker();
    void UpdateOverrange();
    int PickPacket(int x, int y) const;
    bool HitsMarker(int x, int y) const;
    void DragMarker(int x, int y);
    void LayoutLabels();
    void SyncLabelColors();
    bool SaveImageFiles(const std::string& dataFile, const std::string& chartFile) const;

    const CTriggerLineData& TriggerLine() const { return m_trigger; }

private:
    int MarkerToShow() const;

    CDemodAnalyzerDoc& m_doc;
    CTriggerLineData m_trigger;
    std::vector<float> m_x, m_mer, m_level;
};
