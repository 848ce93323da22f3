// CUnitsOfMeasure: the unit texts and the conversions between dBmV, dBm and dBuV in both directions.
#include "Common/UnitsOfMeasure.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
struct ConvertCase
{
    const char* name;
    int from;
    double level;
    int to;
    double expected;
};

// Boundaries: same unit (untouched), every pair of the three units both ways, and an unknown code, which
// counts as dBmV on either side.
const ConvertCase kConvertCases[] = {
    {"dBm to dBm", 1, 12.5, 1, 12.5},      {"dBmV to dBm", 0, 10.0, 1, -38.75},
    {"dBm to dBmV", 1, -38.75, 0, 10.0},   {"dBmV to dBuV", 0, 10.0, 2, 70.0},
    {"dBuV to dBmV", 2, 70.0, 0, 10.0},    {"dBuV to dBm", 2, 70.0, 1, -38.75},
    {"dBm to dBuV", 1, -38.75, 2, 70.0},   {"unknown to dBm", 7, 10.0, 1, -38.75},
    {"dBuV to unknown", 2, 70.0, 3, 10.0}, {"unknown to same unknown", 3, 5.0, 3, 5.0},
};

// Convert and ConvertLevelUnits give the same level for every pair.
TEST(UnitsOfMeasureTest, ConvertBetweenUnits)
{
    for (const ConvertCase& c : kConvertCases)
    {
        SCOPED_TRACE(c.name);
        double level = c.level;
        CUnitsOfMeasure::Convert(c.from, &level, c.to);
        EXPECT_DOUBLE_EQ(c.expected, level);
        level = c.level;
        ConvertLevelUnits(c.from, &level, c.to);
        EXPECT_DOUBLE_EQ(c.expected, level);
    }
}

struct UnitCase
{
    int units;
    const char* text;
    double fromTen; // 10 dBmV in this unit
};

// The object's unit: its text, and FromDBmV / ToDBmV as inverses (unknown codes leave levels alone).
TEST(UnitsOfMeasureTest, ObjectUnit)
{
    const UnitCase cases[] = {
        {0, "dBmV", 10.0}, {1, "dBm", -38.75}, {2, "dBuV", 70.0}, {3, "", 10.0}, {-1, "", 10.0}};
    for (const UnitCase& c : cases)
    {
        SCOPED_TRACE(c.units);
        CUnitsOfMeasure units;
        units.SetUnits(c.units);
        EXPECT_EQ(c.units, units.GetUnits());
        EXPECT_EQ(c.text, units.GetUnitsText());
        double level = 10.0;
        units.FromDBmV(&level);
        EXPECT_DOUBLE_EQ(c.fromTen, level);
        units.ToDBmV(&level);
        EXPECT_DOUBLE_EQ(10.0, level);
    }
}

// A new object shows dBmV.
TEST(UnitsOfMeasureTest, DefaultIsDBmV)
{
    EXPECT_EQ("dBmV", CUnitsOfMeasure().GetUnitsText());
}
} // namespace
