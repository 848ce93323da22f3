// What the monitoring plan view shows for one port, decided without a window: its 34 columns, one row of
// texts per enabled measurement slot in slot order, the count, the plan revision and the latched limits.
// Values outside a name table (detector, RBW, VBW, stat id) show as their number.
#pragma once

#include <string>
#include <vector>

class CJbnPort;

struct PlanViewContents
{
    std::vector<std::vector<std::string>> rows;
    std::string strNumMeas; // "Num Meas:"
    std::string strVersion; // "Version:" major.minor
    bool bLatched[5] = {};  // thresholds 1 to 4 and the interval threshold: the limit's type is 1
};

class CPlanViewRows
{
public:
    static constexpr int kColumns = 34;
    static const char* const kColumnTitles[kColumns];

    // The port's slots as they are (caller holds the model lock).
    static PlanViewContents Build(const CJbnPort& port);
};
