// The PC's clock as calendar parts.
#pragma once

#include "Time/TimeTypes.h"

// The current UTC time (wDayOfWeek 0 = Sunday, milliseconds filled). Never fails.
void GetSystemTime(SYSTEMTIME* pst);
