/*
 * Holds the event log's filter and turns it into queries, registry values and report texts. Load
 * restores it from the registry and Commit replaces it with a dialog's choices; both express each
 * restriction as a bit in m_nParmsMask and clear EVT_PARM_ALL with it. MakeQuery copies the state
 * into a query and notes whether sources were filtered, which the report texts read afterwards.
 * Event types are stored by name, and their mask is rebuilt from the type table.
 */
#include "Client/Aldmoor/Events/EventFilter.h"

#include "Client/Aldmoor/Events/EventStrings.h"
#include "Client/Aldmoor/FilterTime.h"
#include "Common/RegistryUtil.h"
#include "Ui/StringTable.h"

namespace
{
std::string EventFilterText(UINT nID)
{
    return zp::ui::LoadResString(nID);
}

// "%s %s" of the short date and the time, local.
std::string EventFilterInstant(const CZPDateTime& dt)
{
    std::string date, time;
    (void)CZPDateTime::FormatDateOf(date, &dt, TRUE, TRUE);
    (void)CZPDateTime::FormatTimeOf(time, &dt, TRUE, TRUE);
    return date + " " + time;
}

// Indexed by m_nTimePeriod; the last entry also serves for values outside 0 to 4.
const char* const kEventPeriodNames[5] = {"Past Hour", "Past Day", "Past Week", "Past Month",
                                          "Past 6 Months"};
} // namespace

CEventFilter::CEventFilter(const std::array<std::string, 4>& violationNames)
{
    // Must run before the table below, whose names are loaded from these strings.
    AddEventStrings();
    // The names do double duty: they are also what the registry keeps, so a changed name no longer
    // matches a stored list. An entry may cover several bits, as 0x6 does. The last row, not in
    // use, ends the search in ParseEventList, so new types belong above it.
    m_EventTypes = {
        {"Security Violation", 0x1, TRUE},
        {"Clear Alarm", 0x4000000, TRUE},
        {"Online/Offline", 0x6, TRUE},
        {EventFilterText(IDS_EVENT_HARDWARE_FAILURE), 0x8, TRUE},
        {EventFilterText(IDS_EVENT_FAN_FAILURE), 0x10, TRUE},
        {EventFilterText(IDS_EVENT_CONFIGURATION_ERROR), 0x20, TRUE},
        {EventFilterText(IDS_EVENT_COMMUNICATIONS_ERROR), 0x40, TRUE},
        {EventFilterText(IDS_EVENT_CALIBRATION_REQUIRED), 0x80, TRUE},
        {EventFilterText(IDS_EVENT_MEASUREMENT_OVERRANGE), 0x100, TRUE},
        {EventFilterText(IDS_EVENT_CONFIGURATION_MODIFIED), 0x200, TRUE},
        {EventFilterText(IDS_EVENT_HEALTH_STATUS), 0x400, TRUE},
        {EventFilterText(IDS_EVENT_NEW_DEVICE), 0x1000, TRUE},
        {EventFilterText(IDS_EVENT_THRESHOLD_ENABLED), 0x2000, TRUE},
        {"QNB Event Overflow", 0x4000, TRUE},
        {"Notify Mark Reached", 0x8000, TRUE},
        {"Alarm Acknowledged", 0x20000, TRUE},
        {"Server Reboot", 0x40000, TRUE},
        {"Service Account Login", 0x100000, TRUE},
        {EventFilterText(IDS_EVENT_PURGE), 0x10000000, TRUE},
        {violationNames[0], 0x200000, TRUE},
        {violationNames[1], 0x400000, TRUE},
        {violationNames[2], 0x800000, TRUE},
        {violationNames[3], 0x1000000, TRUE},
        {EventFilterText(IDS_EVENT_INTERVAL_VIOLATION), 0x2000000, TRUE},
        {EventFilterText(IDS_EVENT_PLAN_MODIFIED), 0x8000000, TRUE},
        {std::string(), 0, FALSE},
    };
}

void CEventFilter::Load(HKEY hSection)
{
    // Without a section the filter keeps its present values.
    if (hSection == nullptr)
        return;
    m_strEventList = CRegistryUtil::ReadString(hSection, "strEventList");
    m_nAllEventsRadio = static_cast<int>(CRegistryUtil::ReadDword(hSection, "nAllEventsRadio"));
    m_nAllTimeRadio = static_cast<int>(CRegistryUtil::ReadDword(hSection, "nAllTimeRadio"));
    m_nPastTime = static_cast<int>(CRegistryUtil::ReadDword(hSection, "nPastTime"));
    if (m_nAllTimeRadio == 1)
    {
        // The bits add up: a past period with chosen event types ends as EVT_PARM_PERIOD and
        // EVT_PARM_TYPES, with EVT_PARM_ALL cleared.
        m_nParmsMask = static_cast<WORD>((m_nParmsMask & ~EVT_PARM_ALL) | EVT_PARM_PERIOD);
        m_nTimePeriod = PeriodOf(m_nPastTime);
        // What is stored is the choice, not an instant, so the start is worked out anew from the
        // current time.
        m_dtAfter = GetPastStartTime(m_nPastTime);
    }
    if (m_nAllTimeRadio == 2)
    {
        m_nParmsMask = static_cast<WORD>((m_nParmsMask & ~EVT_PARM_ALL) | EVT_PARM_START | EVT_PARM_STOP);
        FilterLoadWindow(hSection, m_dtAfter, m_dtBefore);
    }
    // The list must not be empty as well: a type restriction without names would carry an empty
    // mask.
    if (m_nAllEventsRadio == 1 && !m_strEventList.empty())
    {
        m_nParmsMask = static_cast<WORD>((m_nParmsMask & ~EVT_PARM_ALL) | EVT_PARM_TYPES);
        // The flags are not stored; they are derived from the names.
        m_lTypeMask = ParseEventList(m_strEventList);
    }
}

BOOL CEventFilter::Commit(const Choices& choices, HKEY hSection, std::string& strRefusal)
{
    // Built in a copy: a refused OK (and the Cancel after it) leaves the filter as it was.
    CEventFilter next = *this;
    // Starts from no restriction, so nothing of the previous time or type choice survives; the
    // branches below add their bits.
    next.m_nParmsMask = EVT_PARM_ALL;
    next.m_lTypeMask = 0;
    next.m_strEventList.clear();
    next.m_nAllTimeRadio = choices.nAllTimeRadio;
    next.m_nAllEventsRadio = choices.nAllEventsRadio;
    if (choices.nAllTimeRadio == 2)
    {
        // The start must lie strictly before the end, so two equal instants are refused too.
        if (!(choices.dtAfter < choices.dtBefore))
        {
            strRefusal = EventFilterText(IDS_EVENT_AFTER_NOT_BEFORE);
            return FALSE;
        }
        next.m_dtAfter = choices.dtAfter;
        next.m_dtBefore = choices.dtBefore;
        next.m_nParmsMask =
            static_cast<WORD>((next.m_nParmsMask & ~EVT_PARM_ALL) | EVT_PARM_START | EVT_PARM_STOP);
    }
    if (choices.nAllTimeRadio == 1)
    {
        next.m_nPastTime = choices.nPastTime;
        next.m_dtAfter = GetPastStartTime(choices.nPastTime);
        next.m_nParmsMask = static_cast<WORD>((next.m_nParmsMask & ~EVT_PARM_ALL) | EVT_PARM_PERIOD);
        next.m_nTimePeriod = PeriodOf(choices.nPastTime);
    }
    if (choices.nAllEventsRadio == 1)
    {
        // Filtering by type with nothing checked is refused, and the filter in use stays
        // unchanged.
        if (choices.checked.empty())
        {
            strRefusal = "Select Events To Filter By!";
            return FALSE;
        }
        next.m_nParmsMask = static_cast<WORD>((next.m_nParmsMask & ~EVT_PARM_ALL) | EVT_PARM_TYPES);
        // Builds the stored text and the mask side by side. Checking Clear Alarm (0x4000000) and
        // Online/Offline (0x6) gives "Clear Alarm;Online/Offline" and the mask 0x4000006. The
        // separator goes in front of every name but the first.
        for (const auto& [name, flag] : choices.checked)
        {
            if (!next.m_strEventList.empty())
                next.m_strEventList += ";";
            next.m_strEventList += name;
            next.m_lTypeMask |= flag;
        }
    }
    *this = std::move(next);
    // Without a section the new filter still applies, but is not remembered.
    if (hSection != nullptr)
    {
        // The window is written only when it is the choice, so an earlier stored window survives a
        // switch to all times or a past period.
        if (m_nAllTimeRadio == 2)
            FilterStoreWindow(hSection, m_dtAfter, m_dtBefore);
        (void)CRegistryUtil::WriteString(hSection, "strEventList", m_strEventList);
        (void)CRegistryUtil::WriteDword(hSection, "nAllEventsRadio", static_cast<DWORD>(m_nAllEventsRadio));
        (void)CRegistryUtil::WriteDword(hSection, "nAllTimeRadio", static_cast<DWORD>(m_nAllTimeRadio));
        (void)CRegistryUtil::WriteDword(hSection, "nPastTime", static_cast<DWORD>(m_nPastTime));
    }
    return TRUE;
}

void CEventFilter::GetQueryParameters(long& lTypeMask, WORD& wParmsMask)
{
    // A past period is relative to now: without this, a filter left open would keep the start
    // computed when it was chosen.
    if (m_nAllTimeRadio == 1)
        m_dtAfter = GetPastStartTime(m_nPastTime);
    lTypeMask = m_lTypeMask;
    wParmsMask = m_nParmsMask;
}

EventQuery CEventFilter::MakeQuery(BOOL bFilterBySources, int nRetrievalType)
{
    EventQuery query;
    // Must come before the dates are copied below, because it refreshes m_dtAfter.
    GetQueryParameters(query.lTypeMask, query.wParmsMask);
    if (bFilterBySources)
    {
        // Changes only the query's mask: the sources are then matched by their uids instead of by
        // text, while the filter's own mask stays as it is.
        query.wParmsMask = static_cast<WORD>((query.wParmsMask & ~(EVT_PARM_SOURCE_TEXT | EVT_PARM_ALL)) |
                                             EVT_PARM_SOURCE_UIDS);
        // Remembered for GetReportFilterTexts, so the source text of a report follows the latest
        // MakeQuery.
        m_bShowSources = TRUE;
    }
    else
        m_bShowSources = FALSE;
    // Copied whatever the time choice; the mask's bits tell which of these restrictions apply.
    query.dtStart = m_dtAfter.m_dtValue.m_dt;
    query.dtStop = m_dtBefore.m_dtValue.m_dt;
    query.nTimePeriod = m_nTimePeriod;
    query.strSources = m_strSources;
    query.uids = m_lSourceUIDs;
    query.nRetrievalType = nRetrievalType;
    return query;
}

std::string CEventFilter::BuildFilterDescription() const
{
    std::string times, sources, types;
    GetReportFilterTexts(times, sources, types);
    const std::string lineEnd = EventFilterText(IDS_EVENT_LINE_END);
    // The past period's text carries its line end already.
    if (m_nAllTimeRadio != 1)
        times += lineEnd;
    return times + sources + lineEnd + types;
}

void CEventFilter::GetReportFilterTexts(std::string& strTimes, std::string& strSources,
                                        std::string& strTypes) const
{
    // The texts follow the radio choices, not the mask. Only the past period's text has the line
    // end built in.
    switch (m_nAllTimeRadio)
    {
    case 1:
        // An index out of range falls back to the last name: a period of 7 reads "Past 6 Months".
        strTimes =
            std::string(kEventPeriodNames[m_nTimePeriod >= 0 && m_nTimePeriod <= 4 ? m_nTimePeriod : 4]) +
            EventFilterText(IDS_EVENT_LINE_END);
        break;
    case 2:
        strTimes = EventFilterInstant(m_dtAfter) + EventFilterText(IDS_EVENT_RANGE_SEPARATOR) +
                   EventFilterInstant(m_dtBefore);
        break;
    default:
        strTimes = "Show All Times";
    }
    strSources = m_bShowSources ? m_strSources : std::string("Show All Sources");
    // Any choice but 0 shows the names exactly as they are stored, separated by semicolons.
    strTypes = m_nAllEventsRadio == 0 ? std::string("Show All Event Types") : m_strEventList;
}

void CEventFilter::ClearSourceFilter()
{
    // Names and uids are emptied together, since AddSourceFilter fills them in step.
    m_nParmsMask = static_cast<WORD>(m_nParmsMask & ~EVT_PARM_SOURCE_TEXT);
    m_strSources.clear();
    m_lSourceUIDs.clear();
}

void CEventFilter::AddSourceFilter(const std::string& strName, long lUid)
{
    // Each call adds one source: the name to the text and the uid to the list, in the same order.
    // Duplicates are not filtered out, and a new set of sources needs ClearSourceFilter first.
    m_nParmsMask = static_cast<WORD>((m_nParmsMask & ~EVT_PARM_ALL) | EVT_PARM_SOURCE_TEXT);
    if (!m_strSources.empty())
        m_strSources += ";";
    m_strSources += strName;
    m_lSourceUIDs.push_back(lUid);
}

// The reverse of the list that Commit builds. A name must match exactly, including case; a name
// not in the table adds nothing, so a list of unknown names gives 0.
long CEventFilter::ParseEventList(const std::string& strList) const
{
    long lMask = 0;
    for (const std::string& piece : SplitList(strList))
        for (const EventType& type : m_EventTypes)
        {
            // The first row not in use ends the table, so its empty name is never compared.
            if (!type.bInUse)
                break;
            if (type.name == piece)
                lMask |= type.lFlag;
        }
    return lMask;
}

// This method and the four after it pass straight on to shared filter helpers; a change to a
// helper therefore reaches its other callers too.
CZPDateTime CEventFilter::GetPastStartTime(int nPastTime)
{
    return FilterPastStart(nPastTime);
}

int CEventFilter::PeriodOf(int nPastTime)
{
    return FilterPeriodOf(nPastTime);
}

std::string CEventFilter::FormatOleDate(DATE dt)
{
    return FilterFormatOleDate(dt);
}

BOOL CEventFilter::ParseOleDate(const std::string& text, DATE& dt)
{
    // The return value tells whether the text was accepted; check it before using dt.
    return FilterParseOleDate(text, dt);
}

std::vector<std::string> CEventFilter::SplitList(const std::string& list)
{
    return FilterSplitList(list);
}
