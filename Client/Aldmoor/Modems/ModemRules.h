// The modems' rules without widgets: the icon table, the enable table, the delete walk, the report's
// alarm-state text, the telemetry level's even whole dBmV and its spin, and the broadcast lists' row
// comparison. GUI thread (pure functions).
#pragma once

#include "Com/HResult.h"

#include <functional>
#include <string>
#include <vector>

// The modem's icon index (0 to 11) before the router adds the modems' base.
int ZdaImageIndex(long lSeverity, long lOnline, long lEnabled, long lBroadcast, long lFirmwareStatus,
                  BOOL bVirtual);

struct CZdaCommandState
{
    size_t nSelected = 0; // modems in the selection
    long lEnabled = 0;    // the modem's m_lEnabledState when exactly one is selected
    std::function<BOOL(long)> hasPrivilege;
};
BOOL IsZdaCommandEnabled(UINT nID, const CZdaCommandState& state);

// One selected modem for the delete walk.
struct CZdaDeleteTarget
{
    long lParentUid = 0;
    long lUid = 0;
};
// Deletes the modems in order; after a failure (shown by onFailure) the modems that follow it with the same
// parent are skipped, the next one of another parent is tried. onDeleted runs for every success.
void DeleteZdaWalk(const std::vector<CZdaDeleteTarget>& targets,
                   const std::function<HRESULT(const CZdaDeleteTarget&)>& deleteOne,
                   const std::function<void(HRESULT)>& onFailure,
                   const std::function<void(const CZdaDeleteTarget&)>& onDeleted);

// The report's "Alarm State:" value: 0 "No Alarm", 2 to 5 the severities, any other value "UNKNOWN".
std::string ZdaAlarmStateName(long lAlarmState);
// The Status page's alarm-state text: as above, but any other value gives an empty text.
std::string ZdaStatusAlarmText(long lAlarmState);

// Telemetry bounds (MHz; dBmV).
inline constexpr double kZdaMinFreq = 5.0;
inline constexpr double kZdaMaxFreq = 1000.0;
inline constexpr double kZdaMinLevelDBmV = 20.0;
inline constexpr double kZdaMaxLevelDBmV = 50.0;
// The level bounds in the user's units (CUnitsOfMeasure codes).
void ZdaLevelBounds(int nUnits, double& lower, double& upper);
// A level in dBmV stored as the modem keeps it: an even whole number (cut towards zero; when odd, the
// value plus 1 cut instead: 21.0 gives 22, 20.9 gives 20).
unsigned long ZdaStoredLevel(double levelDBmV);
// The level spin: one step of 2 dB in the click's direction (up: bUp), within the units' bounds, brought
// to an even whole number of dBmV in that direction; the result in the user's units.
double ZdaSpinLevel(double level, int nUnits, bool bUp);

// The broadcast lists' comparison of two cells of a column kind (negative, 0, positive).
enum class ZdaColumnKind
{
    Text,   // Port, Notes, QNB: without regard to case
    Date,   // Started: by the date each row keeps
    Number, // Device ID
};
int CompareZdaCells(ZdaColumnKind kind, const std::string& left, const std::string& right, double leftDate,
                    double rightDate);
