/*
 * Names level units and converts levels between them by adding or subtracting fixed offsets, with
 * dBmV as the middle step.
 */
#include "Common/UnitsOfMeasure.h"

namespace
{
// dBm = dBmV - 48.75 (75 ohm), dBuV = dBmV + 60.
constexpr double kDBmVToDBm = -48.75;
constexpr double kDBmVToDBuV = 60.0;
} // namespace

std::string CUnitsOfMeasure::GetUnitsText() const
{
    switch (m_nUnits)
    {
    case UNITS_DBMV:
        return "dBmV";
    case UNITS_DBM:
        return "dBm";
    case UNITS_DBUV:
        return "dBuV";
    }
    return {};
}

void CUnitsOfMeasure::ToDBmV(double* level) const
{
    Convert(m_nUnits, level, UNITS_DBMV);
}

void CUnitsOfMeasure::FromDBmV(double* level) const
{
    Convert(UNITS_DBMV, level, m_nUnits);
}

void CUnitsOfMeasure::Convert(int from, double* level, int to)
{
    // Returning early spares equal units a subtraction and addition that could round the level.
    if (from == to)
        return;
    // From dBm to dBuV, 0 becomes 48.75 dBmV here and 108.75 dBuV below.
    if (from == UNITS_DBM)
        *level -= kDBmVToDBm;
    else if (from == UNITS_DBUV)
        *level -= kDBmVToDBuV;
    if (to == UNITS_DBM)
        *level += kDBmVToDBm;
    else if (to == UNITS_DBUV)
        *level += kDBmVToDBuV;
}

void ConvertLevelUnits(int from, double* level, int to)
{
    CUnitsOfMeasure::Convert(from, level, to);
}
