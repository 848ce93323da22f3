// The viewer's KEY:VALUE command line over the common one: each "-KEY:VALUE" (or "/KEY:VALUE") switch fills a
// field of the launch parameters, and a start with any such parameter launches from them instead of waiting
// for an automation creator. "-Regserver" (any case) registers the document and ends, as the common parser
// says. A token given as "TOKEN:N" shows in the process list of the machine; "TOKEN:-" reads it from
// standard input instead (see README.md).
#pragma once

#include "Common/CommandLineInfoKes.h"

#include <string>

// The launch record the command line fills, in the order of the launch step's parameters; -1 (and -1.0)
// marks a value that was not given.
struct LaunchParameters
{
    std::string strServerName;    // "IP"
    long lToken = -1;             // "TOKEN"
    std::string strPortLabel;     // "LABEL"
    long lPortUid = 0;            // "NODE"
    long lUnitsOffset = -1;       // no key
    long lStartTime = -1;         // "TIMESTART", seconds since 1970 UTC
    long lStopTime = -1;          // "TIMESTOP"
    int nGraphType = -1;          // "QUERY"
    int nUpToTheSecond = -1;      // "UPTOTHESEC"
    double dSingleFreq = -1.0;    // "SFTWFREQ", MHz
    int nStatistics = -1;         // "STAT", bit mask
    int nIncrement = -1;          // "INC"
    bool bSeen = false;           // a KEY:VALUE parameter was the last word on it (see ParseParam)
    bool bTokenFromInput = false; // "TOKEN:-": the token is the first line of standard input
};

// "TOKEN:-": the token read from the first line of fd (digits as strtol reads them); the token stays -1
// when the input ends before a line. Reads nothing otherwise.
void ReadLaunchToken(int fd, LaunchParameters& params);

namespace kestling
{
class CCommandLineInfoKes final : public ::CCommandLineInfoKes
{
public:
    // params: the record to fill (the caller has put the values of missing parameters in it).
    explicit CCommandLineInfoKes(LaunchParameters& params) : m_params(params) {}

    // A switch sets the seen flag to whether it holds ':'; any other argument with ':' sets it. Keys are
    // compared exactly; numbers convert as the C library's strtol and strtod do in the C locale (no digits:
    // 0). Every argument then goes on to the common parser.
    void ParseParam(const std::string& param, bool bFlag) override;

private:
    LaunchParameters& m_params;
};
} // namespace kestling

// What the start does with a parsed command line.
struct CPSVStartPlan
{
    bool bRegister = false;            // write the document's registration (never for a KEY:VALUE start)
    bool bEndAfterRegistering = false; // "Regserver": end after the registration step
    bool bUnregister = false;          // remove the registration silently and end
    bool bPublishDocument = false;     // serve the automation document to its creator ("Automation")
    bool bCommandLineLaunch = false;   // after the window shows, launch from the parameters
};
CPSVStartPlan PlanKestlingStart(const kestling::CCommandLineInfoKes& cmd, const LaunchParameters& params);
