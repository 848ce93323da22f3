// What both time-zone fuzz targets ask of a rule that parsed: it reads again from its own text, and its
// dates are calendar dates in every year the model may be asked about. The hour of a rule time of -167:00:01
// and below is -168 (the minutes count forward from it), and a rule of day 365 in a common year carries its
// day into the hour.
#pragma once

#include "Time/PosixTimeZone.h"

#include <cstdlib>
#include <cstring>

namespace zp::fuzz
{
inline bool DateInRange(const SYSTEMTIME& st)
{
    const auto hour = static_cast<SHORT>(st.wHour);
    return st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 && st.wDay <= 31 && st.wDayOfWeek <= 6 &&
           hour >= -168 && hour <= 167 + 24 && st.wMinute <= 59 && st.wSecond <= 59;
}

inline void CheckZone(const CPosixTimeZone& zone)
{
    CPosixTimeZone again;
    std::string error;
    if (!CPosixTimeZone::Parse(zone.GetText(), &again, &error))
        std::abort();
    for (const WORD year :
         {WORD{1601}, WORD{1970}, WORD{2000}, WORD{2023}, WORD{2024}, WORD{2100}, WORD{30827}})
    {
        TIME_ZONE_INFORMATION tzi{};
        TIME_ZONE_INFORMATION tzi2{};
        zone.GetTimeZoneInformation(year, &tzi);
        again.GetTimeZoneInformation(year, &tzi2);
        if (std::memcmp(&tzi, &tzi2, sizeof tzi) != 0)
            std::abort();
        if (tzi.StandardName[sizeof tzi.StandardName - 1] != '\0' ||
            tzi.DaylightName[sizeof tzi.DaylightName - 1] != '\0')
            std::abort();
        if (zone.HasDaylightTime() && (!DateInRange(tzi.DaylightDate) || !DateInRange(tzi.StandardDate)))
            std::abort();
        if (!zone.HasDaylightTime() && (tzi.DaylightDate.wMonth != 0 || tzi.StandardDate.wMonth != 0))
            std::abort();
    }
}
} // namespace zp::fuzz
