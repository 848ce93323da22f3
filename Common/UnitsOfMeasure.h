// Level units. Levels travel between the programs in dBmV; the client shows them in the user's unit.
#pragma once

#include <string>

class CUnitsOfMeasure
{
public:
    // Unit codes as stored in the user's settings and passed to the viewers.
    enum
    {
        UNITS_DBMV = 0,
        UNITS_DBM = 1,
        UNITS_DBUV = 2,
    };

    void SetUnits(int units) { m_nUnits = units; }
    int GetUnits() const { return m_nUnits; }

    // "dBmV", "dBm" or "dBuV"; empty for any other code.
    std::string GetUnitsText() const;

    // In place: a level in this object's unit becomes dBmV, and back. Other codes leave the level alone.
    void ToDBmV(double* level) const;
    void FromDBmV(double* level) const;

    // In place from the unit `from` to the unit `to`, through dBmV; an unknown code counts as dBmV.
    static void Convert(int from, double* level, int to);

private:
    int m_nUnits = UNITS_DBMV;
};

// The same as CUnitsOfMeasure::Convert.
void ConvertLevelUnits(int from, double* level, int to);
