// The zone in force on this machine and its rules for a year.
//
// The zone: a rule set by SetTimeZoneRule wins; otherwise the TZ variable, read as the C library reads it:
//   unset              the zone file /etc/localtime;
//   empty              UTC;
//   ":name", "name"    the zone file of that name (absolute, or under $TZDIR, by default
//   /usr/share/zoneinfo); a POSIX rule       that rule, when no zone file has that name
//   ("CET-1CEST,M3.5.0,M10.5.0/3").
// Of a zone file only the rule in its tail is used (see TzifFile.h), mapped as PosixTimeZone.h says.
// A zone that cannot be read counts as UTC; the reason goes to stderr once for each TZ value and file.
//
// The zone is looked up at every call: TZ is read and the zone file's identity (device, inode, size, change
// time) compared with the last one read, so a changed zone takes effect at the next call without a restart.
// Any thread may call these functions.
#pragma once

#include "Time/TimeTypes.h"

#include <string>

// The rules of the zone in force for wYear (Jn and n rules resolved to that year's dates). FALSE, with the
// rules of UTC, when the zone cannot be read.
BOOL GetTimeZoneInformationForYear(WORD wYear, TIME_ZONE_INFORMATION* ptzi);

// Puts a POSIX rule in place of the machine's zone for the whole process, until called again; null goes back
// to the machine's zone. FALSE, nothing changed, when the rule does not parse. For tests and tools: programs
// take the machine's zone.
BOOL SetTimeZoneRule(const char* pszPosixRule);

// SetTimeZoneRule for one scope; the zone before it (rule or machine) comes back at the end.
class CScopedTimeZoneRule
{
public:
    explicit CScopedTimeZoneRule(const char* pszPosixRule);
    ~CScopedTimeZoneRule();
    CScopedTimeZoneRule(const CScopedTimeZoneRule&) = delete;
    CScopedTimeZoneRule& operator=(const CScopedTimeZoneRule&) = delete;

    // FALSE when the rule did not parse (the zone was then left as it was).
    BOOL IsSet() const { return m_bSet; }

private:
    BOOL m_bSet = FALSE;
    bool m_bHadPrevious = false;
    std::string m_strPrevious;
};
