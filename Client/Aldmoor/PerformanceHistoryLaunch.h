// The order in which the client's commands drive the performance history viewer: create the document from
// "PerformanceHistoryView.Document" (string 46152), set the frequency range, launch one way, let go (the
// viewer stays open). The commands that gather the arguments come with the device tree and alarm views.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <array>
#include <string>

struct VARIANT;

inline constexpr UINT IDS_PERFORMANCE_HISTORY_DOCUMENT = 46152;

// Adds the client's texts that this library uses to the process's string table.
void AddPerformanceHistoryStrings();

struct PerformanceHistoryLaunch
{
    long lUID = 0;
    std::string strServerClassId; // the front's port-manager class id, "{...}"
    std::string strServer;
    long lToken = 0;
    std::string strLabel;
    short nUnits = 0;
    double dStartFreq = 0.0;
    double dStopFreq = 0.0;
    bool bWithDates = false; // then dtStart and dtStop go with the launch
    DATE dtStart = 0.0;
    DATE dtStop = 0.0;
    std::array<std::string, 4> thresholdNames;
};

// The four names as the viewer takes them: a VARIANT holding a 1-D array of four BSTRs (elements 0 to 3).
// The caller clears *out. E_OUTOFMEMORY when the array cannot be made.
HRESULT MakeThresholdNames(const std::array<std::string, 4>& names, VARIANT* out);

// Runs the callers' order. False when the viewer could not be started (nothing is shown).
bool LaunchPerformanceHistory(const PerformanceHistoryLaunch& launch);
