/*
 * Converts levels through dBmV as the common base: the source unit's offset is removed, then the
 * target's is added. The arithmetic is done in whole hundredths, and the double version wraps the
 * integer one.
 */
#include "Client/Tolvane/LevelConvert.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
std::int16_t TolvaneSaturate16(long value)
{
    return static_cast<std::int16_t>(std::clamp<long>(value, std::numeric_limits<std::int16_t>::min(),
                                                      std::numeric_limits<std::int16_t>::max()));
}
} // namespace

bool ConvertLevelHundredths(std::int16_t& level, int fromUnits, int toUnits)
{
    // Widened so that the sums cannot wrap before they are saturated. From 0 dBm to unit 2 the
    // steps are 0 + 4875 + 6000 = 10875, or 108.75.
    long value = level;
    bool fromKnown = true;
    switch (fromUnits)
    {
    case 0:
        break;
    case 1:
        value += 4875;
        break;
    case 2:
        value -= 6000;
        break;
    default:
        fromKnown = false;
        break;
    }
    switch (toUnits)
    {
    case 0:
        break;
    case 1:
        value -= 4875;
        break;
    case 2:
        value += 6000;
        break;
    default:
        if (fromKnown)
            level = TolvaneSaturate16(value);
        return fromKnown;
    }
    level = TolvaneSaturate16(value);
    return true;
}

bool ConvertLevel(double& level, int fromUnits, int toUnits)
{
    // 1.239 becomes 123 hundredths. NaN is turned into 0 and huge values are clamped before the
    // cast, since converting them to an integer directly is undefined.
    const double truncated = std::trunc(level * 100.0);
    std::int16_t hundredths = std::isnan(truncated)
                                  ? std::int16_t{0}
                                  : TolvaneSaturate16(static_cast<long>(std::clamp(truncated, -1e9, 1e9)));
    if (!ConvertLevelHundredths(hundredths, fromUnits, toUnits))
        return false;
    level = hundredths / 100.0;
    return true;
}

std::string LevelUnitsName(int units)
{
    switch (units)
    {
    case 0:
        return "dBmV";
    case 1:
        return "dBm";
    case 2:
        return "dB\xC2\xB5V";
    default:
        return {};
    }
}
