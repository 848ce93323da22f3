// The plan from performance history without windows: the reader of a "Time Window Summary" export
// (CCMPFPHParser: one frequency line, one level line; every refusal a CCMPFPHException with its string id),
// the threshold range check of the wizard's pages and the plan it generates from the five settings.
// The reader is a plain library of its own (zp_aldmoor_historyplan), which the fuzz target links; the plan
// generation lives with the client (HistoryPlanGenerate.cpp).
#pragma once

#include "Com/Types.h"

#include <string>
#include <string_view>
#include <vector>

class CMonitoringPlan;

// A refusal of the file: the message's string id and text, the detail (may be empty).
class CCMPFPHException
{
public:
    CCMPFPHException(UINT nId, std::string message, std::string detail)
        : m_nId(nId), m_strMessage(std::move(message)), m_strDetail(std::move(detail))
    {
    }
    virtual ~CCMPFPHException() = default;

    UINT GetId() const { return m_nId; }
    const std::string& GetMessage() const { return m_strMessage; }
    const std::string& GetDetail() const { return m_strDetail; }
    // The text of its message box: the message, then "\n\n" and the detail when there is one.
    std::string GetText() const;

private:
    UINT m_nId;
    std::string m_strMessage;
    std::string m_strDetail;
};

// One threshold's setting of the wizard (thresholds 1 to 4).
struct CMPFPHThresholdSetting
{
    double delta = 0.0;   // dB
    int followsAbove = 1; // the threshold line lies above the trace
    int triggerAbove = 1; // triggers above its level
    int x = 0;
    int y = 0;
    int n = 1;
    int enabled = 0;
};
struct CMPFPHIntervalSetting
{
    double delta = 0.0;
    int followsAbove = 1;
    unsigned short statistic = 0; // 0 average, 1 maximum, 2 minimum
    int triggerAbove = 1;
    int enabled = 0;
};
struct CMPFPHSettings
{
    CMPFPHThresholdSetting thresholds[4];
    CMPFPHIntervalSetting interval;
};

class CCMPFPHParser
{
public:
    virtual ~CCMPFPHParser() = default;

    void SetFreqRange(double dMin, double dMax)
    {
        m_dMinFreq = dMin;
        m_dMaxFreq = dMax;
    }
    // Reads the file (whole, at one go); throws CCMPFPHException: 46401 for an empty path, 46406 when it
    // cannot be read, else as LoadText.
    BOOL LoadFile(const std::string& path);
    // The file's bytes: a leading UTF-8 byte-order mark is skipped, lines end with CR LF or LF. Throws
    // CCMPFPHException for every refusal (46403, 46407, 46408, 46409, 46411, 46412, 46413, 46414, 46405).
    BOOL LoadText(std::string_view text);
    // Every threshold level (the trace's level plus or minus delta) within -99 to 99 dBmV: TRUE. Otherwise
    // FALSE with the text of the "Parse Error" box, naming the threshold and the first frequency outside.
    BOOL CheckThresholdRange(BOOL bFollowsAbove, double delta, const std::string& name,
                             std::string& message) const;
    // Replaces the plan's measurements by one per frequency of the file (HistoryPlanGenerate.cpp).
    void GeneratePlan(const CMPFPHSettings& settings, CMonitoringPlan& plan) const;

    // The loaded file: the frequencies (MHz, on the 5 kHz grid) and the levels (dBmV), one per cell.
    int GetCount() const { return static_cast<int>(m_freqCells.size()) - 1; }
    double GetFrequency(int i) const;
    double GetLevel(int i) const;
    int GetFileUnits() const { return m_nUnits; }

private:
    void ReadFrequencyLine(const std::string& line);
    void ReadLevelLine(const std::string& line);

    std::vector<std::string> m_freqCells;
    std::vector<std::string> m_levelCells;
    int m_nUnits = 0; // 0 dBmV, 1 dBm, 2 dBuV
    double m_dMinFreq = 0.0;
    double m_dMaxFreq = 0.0;
};
