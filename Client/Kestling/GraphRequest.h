// CGraphRequest: which graph the viewer is to draw: the graph type, the time span of each graph type, the
// statistics, the increment and the single frequency. The New Graph dialog fills it and stores it under the
// profile's "Settings" section (key "Settings"); the document hands copies to the fetches. Dates are never
// stored: they come from SetDefaults or from the dialog. All date-times are UTC. Copied by value.
#pragma once

#include "Common/ZPDateTime.h"

#include "Registry/Registry.h"

#include <array>

// Graph types (the index of the dialog's type list and of the document's views).
enum EPSVGraphType : int
{
    PSV_TIME_WINDOW_SUMMARY = 0,
    PSV_ONE_FREQ_TIME_WINDOW = 1,
    PSV_TIME_WINDOW_DETAIL = 2,
    PSV_24_HOUR = 3,
    PSV_MULTI_DAY = 4,
    PSV_MULTI_DAY_TIME_WINDOW = 5,
};
inline constexpr int kPSVGraphTypes = 6;
// Statistics in statistic order: 0 Average, 1 Maximum, 2 Minimum (levels), 3 Upper High, 4 Upper Low,
// 5 Lower High, 6 Lower Low (the four thresholds, percentages).
inline constexpr int kPSVStatistics = 7;

// The launch values the request's defaults and first load read; kept by the application.
struct CPSVLaunchState
{
    bool bLaunchDate = false; // a dated launch: the time window lies around launchDate
    CZPDateTime launchDate;
    bool bFirstLoad = true; // ends after the first LoadSettings of the process
};

class CGraphRequest
{
public:
    // launch: the application's launch values (none: no dated launch, and every load reads all values).
    explicit CGraphRequest(CPSVLaunchState* launch = nullptr);

    void SetDefaults();
    // Start and end of the request's own graph type (any other type value: types 0 to 2's).
    CZPDateTime GetStartTime() const;
    CZPDateTime GetEndTime() const;
    // Store into the member the getter of the same graph type reads; a type outside 0..5 stores nothing.
    void SetStartTime(const CZPDateTime& t);
    void SetEndTime(const CZPDateTime& t);
    // The values under the subkey "Settings" of parent; registry failures are silent (a missing value leaves
    // its field).
    void LoadSettings(HKEY parent);
    void SaveSettings(HKEY parent) const;

    void SetLaunchState(CPSVLaunchState* launch) { m_pLaunch = launch; }

    int m_nGraphType = 0;
    CZPDateTime m_twEnd;
    CZPDateTime m_multiDayEnd;
    CZPDateTime m_mdtwEnd;
    CZPDateTime m_dayEnd;
    CZPDateTime m_twStart;
    CZPDateTime m_multiDayStart;
    CZPDateTime m_mdtwStart;
    CZPDateTime m_dayStart;
    std::array<int, kPSVStatistics> m_bStatistic{};
    int m_nIncrement = 0; // 0 15 minutes, 1 one hour, 2 one day
    int m_nRadio = 0;     // the one statistic of graph types 2 to 5
    double m_dFrequency = 5.0;

private:
    CZPDateTime* StartMember();
    CZPDateTime* EndMember();

    CPSVLaunchState* m_pLaunch;
};

// "Frequency" as stored: "%.2lf" whatever the user's locale (a decimal comma would break the value), and read
// back the same way ("%lf" in the C locale). FALSE with value unchanged when the text holds no number.
std::string FormatStoredFrequency(double value);
bool ParseStoredFrequency(const std::string& text, double& value);
