// The alarm database's maintenance switches.
#pragma once

#include "Com/HResult.h"

namespace zp::objectstore
{
class Transaction;
}

namespace zp::sedgefall
{
// DBINIT: a new database at the path of "ZPAlarmDatabase" with the roots "AlarmRootCollection" (no alarms,
// next id 1) and "timeConverted".
HRESULT CreateAlarmDatabase();
// The root "AlarmRootCollection" of a new database: no alarms, next id 1.
void CreateAlarmRoot(zp::objectstore::Transaction& tx);
// ConvertTime: the stored alarm times from local time to UTC, once; its trace goes to
// "ZPSedgefallTimeConvert.csv" in the current directory. S_OK also when the database could not be converted
// (the log says why).
HRESULT ConvertAlarmTimes();
} // namespace zp::sedgefall
