// The plan's CSV file without windows or servers: the 34-field rows, the two header lines and every check
// of a file read back, so that the fuzz target and the tests reach the reader directly. Unquoted fields
// of a fixed vocabulary; numbers written and read in the C locale's form whatever the process locale; the
// file written in UTF-8 with a byte-order mark and CR LF line ends, read with or without the mark and with
// CR LF or LF.
#pragma once

#include "Com/Types.h"

#include <string>
#include <string_view>
#include <vector>

struct PlanCsvLimit
{
    short state = 0;
    short relationalOp = 0; // 1 above, 0 below
    double level = 0.0;     // dBmV
    unsigned long z = 0;
    unsigned short x = 0;
    unsigned long y = 0;
};

// One measurement as the file holds it (levels in dBmV).
struct PlanCsvRow
{
    short enabled = 0;
    double freq = 0.0; // MHz
    unsigned long dwell = 0;
    short rbw = 0; // codes 1..3
    short vbw = 0; // codes 1..5
    short detMode = 0;
    PlanCsvLimit limits[4];
    short archState = 0;
    unsigned short statId = 0;
    short archOp = 0;
    double archLevel = 0.0; // dBmV
};

// A refusal: the string id of its message (0: none), the name of the threshold for the "%s" texts, the
// card's range for the frequency text.
struct PlanCsvError
{
    UINT nId = 0;
    UINT nNameId = 0;
    double dMin = 0.0;
    double dMax = 0.0;
};

struct PlanCsvFile
{
    std::string unit; // "dBmV", "dBuV" or "dBm" as the file spells it
    bool bMonitoring = false;
    std::vector<PlanCsvRow> rows; // in file order, frequencies cut to 5 kHz steps
};

// Reads a whole file's bytes; the first refusal in the order of the checks, nothing kept then. The
// frequencies must lie within [dMinFreq, dMaxFreq] before their 5 kHz cut.
PlanCsvError ReadPlanCsv(std::string_view text, double dMinFreq, double dMaxFreq, PlanCsvFile& file);

// The file's bytes: the mark, line 1 naming the unit and the monitoring state, the column line and one
// line per row, levels written in the unit (nUnits of CUnitsOfMeasure: 0 dBmV, 1 dBm, 2 dBuV).
std::string WritePlanCsv(int nUnits, bool bMonitoring, const std::vector<PlanCsvRow>& rows);

// The leading number of a field as the file format has always read it (leading blanks and a sign, text
// after the number ignored, no number reads 0), in the C locale's form.
double PlanCsvLeadingDouble(std::string_view field);
long long PlanCsvLeadingWhole(std::string_view field);
// The 5 kHz step of an import: whole kHz as long(f * 1000.0), moved by k mod 5 (1, 2 down; 3, 4 up).
double PlanCsvFiveKhzStep(double frequency);
