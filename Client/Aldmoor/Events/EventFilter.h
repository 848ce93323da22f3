// The event log's filter state without its dialog: the time, event-type and source choices, the query
// parameters of the event server's RetrieveEventList made from them, the "Applied Filters" text and the
// report's filter texts. Time and type choices persist in the user's "EventFilters" section; the sources are
// set anew by the viewer's callers before every showing and never stored. A change from the filter dialog is
// built in a copy (Choices) and kept only when every check passes. GUI thread.
#pragma once

#include "Com/Types.h"
#include "Common/ZPDateTime.h"
#include "Registry/Registry.h"

#include <array>
#include <string>
#include <vector>

// Parameter mask bits of the event query, as the event server reads them.
inline constexpr WORD EVT_PARM_START = 0x01;
inline constexpr WORD EVT_PARM_STOP = 0x02;
inline constexpr WORD EVT_PARM_SOURCE_TEXT = 0x04;
inline constexpr WORD EVT_PARM_TYPES = 0x08;
inline constexpr WORD EVT_PARM_SOURCE_UIDS = 0x10;
inline constexpr WORD EVT_PARM_ALL = 0x20;
inline constexpr WORD EVT_PARM_PERIOD = 0x40;

// The arguments of one RetrieveEventList call.
struct EventQuery
{
    DATE dtStart = 0;
    DATE dtStop = 0;
    int nTimePeriod = 0;
    std::string strSources;
    long lTypeMask = 0;
    std::vector<long> uids;
    WORD wParmsMask = EVT_PARM_ALL;
    int nRetrievalType = 0;
};

class CEventFilter
{
public:
    struct EventType
    {
        std::string name;
        long lFlag = 0;
        BOOL bInUse = FALSE;
    };

    // What the filter dialog holds at OK.
    struct Choices
    {
        int nAllTimeRadio = 0; // 0 all times, 1 past period, 2 time window
        int nPastTime = 0;     // selected index of the period list (radio 1)
        CZPDateTime dtAfter;   // the window (radio 2), UTC
        CZPDateTime dtBefore;
        int nAllEventsRadio = 0; // 0 all types, 1 the checked types
        // The checked items in list order: text and type flag.
        std::vector<std::pair<std::string, long>> checked;
    };

    // The type table with the four threshold violation texts given (each a threshold name and " Violation").
    explicit CEventFilter(const std::array<std::string, 4>& violationNames = {});

    // Reads the stored choices from the open "EventFilters" key (null: none stored).
    void Load(HKEY hSection);
    // Checks the choices and keeps them: FALSE with the message text when they are refused, and then the
    // filter is what it was. On success the choices are written to the section (when one is given).
    BOOL Commit(const Choices& choices, HKEY hSection, std::string& strRefusal);

    // The type mask and parameter mask; from the past radio the start is first set to now less the period.
    void GetQueryParameters(long& lTypeMask, WORD& wParmsMask);
    // The query as the viewer sends it: in source mode the UID list replaces the text and "all" (and the
    // filter's text names the sources), else the sources are left to the parameter mask.
    EventQuery MakeQuery(BOOL bFilterBySources, int nRetrievalType);
    // The three lines of the "Applied Filters" text.
    std::string BuildFilterDescription() const;
    // The report's three filter texts.
    void GetReportFilterTexts(std::string& strTimes, std::string& strSources, std::string& strTypes) const;

    void ClearSourceFilter();
    void AddSourceFilter(const std::string& strName, long lUid);

    // The type mask of a ";"-separated name list (exact names; pieces without a match add nothing).
    long ParseEventList(const std::string& strList) const;
    // Now (the PC's UTC clock) less the period of the index: an hour, a day, a week, 30 days, else 182 days.
    static CZPDateTime GetPastStartTime(int nPastTime);
    // The period value sent for a past index (0 to 3 as they are, else six months).
    static int PeriodOf(int nPastTime);
    // "%0.9f" in the C locale's form, whatever the process locale; and back (a comma read as the point).
    static std::string FormatOleDate(DATE dt);
    static BOOL ParseOleDate(const std::string& text, DATE& dt);
    static std::vector<std::string> SplitList(const std::string& list);

    WORD m_nParmsMask = EVT_PARM_ALL;
    long m_lTypeMask = 0;
    CZPDateTime m_dtAfter;
    CZPDateTime m_dtBefore;
    int m_nTimePeriod = 0;
    BOOL m_bShowSources = FALSE;
    // Every added source, in the order added: as many as the tree selects (the server bounds what it reads).
    std::vector<long> m_lSourceUIDs;
    std::string m_strSources;
    int m_nAllTimeRadio = 0;
    int m_nAllEventsRadio = 0;
    std::vector<EventType> m_EventTypes;
    int m_nPastTime = 0;
    std::string m_strEventList;
};
