// The violation record of one enhanced alarm as the alarm server returns it, and its analysis: per frequency
// the threshold, the levels, the amounts past the threshold, % exceeded, % triggered and % severity (edge
// weighted, normalised to 100), and the labelled peaks of the three percentage curves. No widgets; fixed
// storage, no allocation during the analysis. GUI thread (the peak finder is shared).
#pragma once

#include <cstdint>

inline constexpr int EA_MAX_FREQS = 250;
inline constexpr int EA_ROWS = 14;
// "No value" everywhere in the analysis; the charts treat it as a hole.
inline constexpr float EA_NO_VALUE = 1000000.0f;
inline constexpr std::int16_t EA_NO_THRESHOLD = -32768;

// One frequency's statistics as the card computed them.
struct ZP_CEAThresholdPoint
{
    std::uint16_t usFrequency = 0; // 5 kHz units
    std::int16_t nThreshold = 0;   // hundredths of a dBmV; EA_NO_THRESHOLD: none
    std::uint16_t usStat1 = 0;
    std::uint16_t usStat2 = 0;
    std::uint16_t usStat3 = 0;
    std::uint16_t usReserved = 0;
    std::uint32_t ulDirection = 0; // nonzero: an upper limit
    std::uint32_t ulViolated = 0;
    std::int16_t nMinimum = 0; // tenths of a dBmV
    std::int16_t nMaximum = 0;
    std::int16_t nAverage = 0;
    std::uint16_t usExceeded = 0; // scans in which the threshold was exceeded
};

struct ZP_CEAScanData
{
    std::uint32_t ulAlarmId = 0;
    std::uint16_t usThresholdIndex = 0;
    std::uint16_t usPlanMajor = 0;
    std::uint16_t usPlanMinor = 0;
    std::uint32_t ulStartTime = 0;
    std::uint32_t ulStopTime = 0;
    std::uint16_t usTsIndex = 0;
    std::uint16_t usNumScans = 0;
    std::uint16_t usNumFreqs = 0; // at most EA_MAX_FREQS, never more than arrived
    ZP_CEAThresholdPoint points[EA_MAX_FREQS];
};

// Trace kinds of GetTrace.
enum EEATrace
{
    EA_TRACE_FREQUENCY = 0,
    EA_TRACE_MINIMUM = 1,
    EA_TRACE_MAXIMUM = 2,
    EA_TRACE_AVERAGE = 3,
    EA_TRACE_THRESHOLD = 4,
    EA_TRACE_RELATIVE = 5,
    EA_TRACE_EXCEEDED = 6,
    EA_TRACE_TRIGGERED = 7,
    EA_TRACE_SEVERITY = 8,
    EA_TRACE_THRESH_MINUS_MIN = 101,
    EA_TRACE_MAX_MINUS_THRESH = 102,
    EA_TRACE_LABEL_EXCEEDED = 104,
    EA_TRACE_LABEL_TRIGGERED = 105,
    EA_TRACE_LABEL_SEVERITY = 106,
};

// Row indices.
enum EEARow
{
    EA_ROW_FREQ = 0,
    EA_ROW_THRESH = 1,
    EA_ROW_THRESH_MINUS_MIN = 2,
    EA_ROW_MIN = 3,
    EA_ROW_MAX_MINUS_THRESH = 4,
    EA_ROW_MAX = 5,
    EA_ROW_AVG = 6,
    EA_ROW_RELATIVE = 7,
    EA_ROW_EXCEEDED = 8,
    EA_ROW_TRIGGERED = 9,
    EA_ROW_SEVERITY = 10,
    EA_ROW_LABEL_EXCEEDED = 11,
    EA_ROW_LABEL_TRIGGERED = 12,
    EA_ROW_LABEL_SEVERITY = 13,
};

class ZP_CEAPeakLabelSettings;

// Sensitivity tables, index 1 to 8 by setting; any other setting uses index 0.
float EAEdgeWidth(int setting);
float EAEdgeGain(int setting);
float EAPeakCoefficient(int setting);

class ZP_CEASeverityWeight
{
public:
    void Reset(int edgeSensitivity);
    void Step(float x, float threshold, bool valid, std::uint32_t direction, float& factor);

private:
    float m_anchor = 0;
    float m_width = 0;
    float m_gain = 0;
    bool m_bHavePrevious = false;
    std::uint32_t m_previousDirection = 0;
    float m_previousThreshold = 0;
};

class ZP_CEAPeakFinder
{
public:
    // false when the sensitivity is outside 1 to 8 (nothing is labelled for the series).
    bool Setup(int sensitivity, float height, float span);
    void Add(float value, float frequency);
    // Runs the local-maximum walk, the merge and the suppression.
    void Find();
    // After Find: true when point i is a labelled peak.
    bool IsPeak(int i) const;

    int Count() const { return m_nCount; }

private:
    struct Point
    {
        float value;
        float frequency;
        int mark;
        int next;
        int previous;
    };
    int m_nCount = 0;
    float m_minHeight = 0;
    float m_coefficient = 0;
    float m_minProminence = 0;
    float m_edgeBand = 0;
    int m_head = -1;
    int m_tail = -1;
    Point m_points[EA_MAX_FREQS]{};
    int m_index[EA_MAX_FREQS]{};
};

class ZP_CEAAnalysisBase
{
public:
    virtual ~ZP_CEAAnalysisBase() = default;
    virtual int GetTrace(int kind, float* out, int& count) = 0;
};

class ZP_CEAPeakAnalysis final : public ZP_CEAAnalysisBase
{
public:
    explicit ZP_CEAPeakAnalysis(const ZP_CEAScanData* scan) : m_pScan(scan) {}

    // After each fetch: the number of frequencies (at most EA_MAX_FREQS); both parts out of date.
    void SetCount(int count);
    // After a sensitivity change.
    void InvalidateAnalysis() { m_bAnalysisDone = false; }
    // The sensitivities are read from here each time the analysis is computed (null: 4 and 4).
    static void SetSettings(const ZP_CEAPeakLabelSettings* settings);

    int GetTrace(int kind, float* out, int& count) override;
    // The rows with the basic part computed (the violation list).
    const float (*BasicRows())[EA_ROWS];
    const float (*AnalysisRows())[EA_ROWS];
    int Count() const { return m_nCount; }

private:
    void EnsureBasic();
    void EnsureAnalysis();
    void Label(int sensitivity, float height, float span, int valueRow, int labelRow);

    float m_rows[EA_MAX_FREQS][EA_ROWS]{};
    int m_nCount = 0;
    bool m_bBasicDone = false;
    bool m_bAnalysisDone = false;
    const ZP_CEAScanData* m_pScan;
};
