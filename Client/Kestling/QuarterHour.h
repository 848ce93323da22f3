// The viewer's quarter-hour grid: the archive's shortest increment is 15 minutes, so the New Graph dialog
// snaps typed times to it and the graph request's default window ends on it. All values are UTC; the present
// is the process's clock (Platform/Time's, which tests set).
#pragma once

#include "Common/ZPDateTime.h"

// t on the nearest quarter hour, seconds 0 (its seconds play no part); an invalid t gives an invalid value.
CZPDateTime RoundToQuarterHour(CZPDateTime t);
// t on the nearest quarter hour (30 seconds or more first move the minute up), but never at or after the
// present: LastQuarterHourBeforeNow then.
CZPDateTime RoundToQuarterHourBeforeNow(CZPDateTime t);
// The latest quarter-hour boundary strictly before the present.
CZPDateTime LastQuarterHourBeforeNow();
