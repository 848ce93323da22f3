/*
 * Holds the user's choice of graph: its type, statistics, increment, frequency and a separate pair
 * of start and end times for each group of graph types. The constructor fills in defaults around
 * the last quarter hour or around a launch date, and LoadSettings then replaces those that are
 * stored under the registry key. The graph type selects which pair the time getters and setters
 * work on, so it has to be set before the times. The times themselves are not saved.
 */
#include "Client/Kestling/GraphRequest.h"

#include "Client/Kestling/QuarterHour.h"

#include "Time/OleDateTimeSpan.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace
{
constexpr const char* kRequestKey = "Settings";
// Position i names the registry value of m_bStatistic[i] for both loading and saving. Reordering
// the list would attach stored flags to other statistics.
constexpr const char* kRequestStatisticNames[kPSVStatistics] = {
    "Average", "Maximum", "Minimum", "Upper High", "Upper Low", "Lower High", "Lower Low"};
const COleDateTimeSpan kRequestOneHour(0, 1, 0, 0);
const COleDateTimeSpan kRequestOneDay(1, 0, 0, 0);

// The C locale's numbers for one scope, on this thread only.
class CRequestCNumbers
{
public:
    // If newlocale fails, m_c is null and the thread's locale is left alone. m_previous is
    // initialised from m_c, so the two members must keep their declaration order.
    CRequestCNumbers()
        : m_c(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr))),
          m_previous(m_c ? uselocale(m_c) : static_cast<locale_t>(nullptr))
    {
    }
    ~CRequestCNumbers()
    {
        if (m_c)
        {
            // The old locale goes back first, because freeing one that is still in use by the
            // thread is undefined.
            uselocale(m_previous);
            freelocale(m_c);
        }
    }
    CRequestCNumbers(const CRequestCNumbers&) = delete;
    CRequestCNumbers& operator=(const CRequestCNumbers&) = delete;

private:
    locale_t m_c;
    locale_t m_previous;
};

// The field keeps its present value when the entry is absent, has another type or another size.
// That is how defaults survive a partly filled key.
void ReadRequestDword(HKEY key, const char* name, int& field)
{
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value)
        field = static_cast<int>(value);
}

void WriteRequestDword(HKEY key, const char* name, int field)
{
    // A negative field is stored as its unsigned bit pattern, -1 as 0xFFFFFFFF, and the cast in
    // ReadRequestDword turns it back.
    const DWORD value = static_cast<DWORD>(field);
    (void)RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}
} // namespace

// The fixed locale keeps the decimal point a point whatever the user's settings, so 5.0 is stored
// as "5.00". Digits past the second decimal are rounded away.
std::string FormatStoredFrequency(double value)
{
    CRequestCNumbers c;
    char text[64];
    std::snprintf(text, sizeof text, "%.2lf", value);
    return text;
}

// Reads the number at the start of the text and ignores what follows it. If there is none, value
// stays as it was.
bool ParseStoredFrequency(const std::string& text, double& value)
{
    CRequestCNumbers c;
    double read = 0;
    if (std::sscanf(text.c_str(), "%lf", &read) != 1)
        return false;
    value = read;
    return true;
}

CGraphRequest::CGraphRequest(CPSVLaunchState* launch) : m_pLaunch(launch)
{
    SetDefaults();
}

// With N at 14:15 on 10 May local time, M is 00:00 on 10 May and Q is 14:15 on 9 May. A day-long
// request then runs from Q to N, and Multi Day from M less one day to M.
void CGraphRequest::SetDefaults()
{
    const CZPDateTime n = LastQuarterHourBeforeNow();
    // M: local midnight of N's local date; Q: the local date a day before M with N's local time of day.
    COleDateTime local;
    n.GetLocalOleDateTime(&local);
    CZPDateTime m;
    (void)m.SetFromParts(local.GetYear(), local.GetMonth(), local.GetDay(), 0, 0, 0, TRUE);
    COleDateTime dayBefore;
    (m - kRequestOneDay).GetLocalOleDateTime(&dayBefore);
    CZPDateTime q;
    (void)q.SetFromParts(dayBefore.GetYear(), dayBefore.GetMonth(), dayBefore.GetDay(), local.GetHour(),
                         local.GetMinute(), local.GetSecond(), TRUE);
    if (m_pLaunch && m_pLaunch->bLaunchDate)
    {
        const CZPDateTime r = RoundToQuarterHourBeforeNow(m_pLaunch->launchDate);
        m_twStart = r - kRequestOneHour;
        const CZPDateTime after = r + kRequestOneHour;
        // The end may not pass the last quarter hour: for a launch time rounded to 14:00 and N at
        // 14:15, the window is 13:00 to 14:15 and not to 15:00.
        m_twEnd = after < n ? after : n;
    }
    else
    {
        m_twStart = q;
        m_twEnd = n;
    }
    m_multiDayEnd = m;
    m_multiDayStart = m - kRequestOneDay;
    m_dayStart = q;
    m_dayEnd = n;
    // Starts one hour before Q's time of day while the end is N, which gives a daily window of one
    // hour: 13:15 to 14:15 in the example above.
    m_mdtwStart = q - kRequestOneHour;
    m_mdtwEnd = n;
    m_bStatistic = {1, 0, 0, 0, 0, 0, 0};
    m_nIncrement = 0;
    m_nRadio = 0;
    m_dFrequency = 5.0;
    m_nGraphType = 0;
}

// Three types share one pair, so a time set for one of them also shows in the other two. EndMember
// must list the same types, or start and end would come from different pairs.
CZPDateTime* CGraphRequest::StartMember()
{
    switch (m_nGraphType)
    {
    case PSV_TIME_WINDOW_SUMMARY:
    case PSV_ONE_FREQ_TIME_WINDOW:
    case PSV_TIME_WINDOW_DETAIL:
        return &m_twStart;
    case PSV_24_HOUR:
        return &m_dayStart;
    case PSV_MULTI_DAY:
        return &m_multiDayStart;
    case PSV_MULTI_DAY_TIME_WINDOW:
        return &m_mdtwStart;
    default:
        return nullptr;
    }
}

CZPDateTime* CGraphRequest::EndMember()
{
    switch (m_nGraphType)
    {
    case PSV_TIME_WINDOW_SUMMARY:
    case PSV_ONE_FREQ_TIME_WINDOW:
    case PSV_TIME_WINDOW_DETAIL:
        return &m_twEnd;
    case PSV_24_HOUR:
        return &m_dayEnd;
    case PSV_MULTI_DAY:
        return &m_multiDayEnd;
    case PSV_MULTI_DAY_TIME_WINDOW:
        return &m_mdtwEnd;
    default:
        return nullptr;
    }
}

CZPDateTime CGraphRequest::GetStartTime() const
{
    // The cast merely allows reuse of the lookup, which returns an address and changes nothing. An
    // unknown type reads the time window pair, while SetStartTime ignores it.
    const CZPDateTime* member = const_cast<CGraphRequest*>(this)->StartMember();
    return member ? *member : m_twStart;
}

CZPDateTime CGraphRequest::GetEndTime() const
{
    const CZPDateTime* member = const_cast<CGraphRequest*>(this)->EndMember();
    return member ? *member : m_twEnd;
}

void CGraphRequest::SetStartTime(const CZPDateTime& t)
{
    if (CZPDateTime* member = StartMember())
        *member = t;
}

void CGraphRequest::SetEndTime(const CZPDateTime& t)
{
    if (CZPDateTime* member = EndMember())
        *member = t;
}

void CGraphRequest::LoadSettings(HKEY parent)
{
    const bool bFirstLoad = m_pLaunch && m_pLaunch->bFirstLoad;
    // Cleared before the key is opened, so the first load counts as used even when there are no
    // stored settings.
    if (m_pLaunch)
        m_pLaunch->bFirstLoad = false;
    HKEY key = nullptr;
    if (RegOpenKeyEx(parent, kRequestKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    // bFirstLoad can be true only with a non-null m_pLaunch, so the pointer needs no further test.
    // For this one load the stored type and increment are passed over; the other settings are
    // still read.
    if (bFirstLoad && m_pLaunch->bLaunchDate)
    {
        m_nGraphType = 0;
        m_nIncrement = 0;
    }
    else
    {
        ReadRequestDword(key, "Graph Type", m_nGraphType);
        ReadRequestDword(key, "Increment:", m_nIncrement);
    }
    char text[201] = {};
    DWORD type = 0;
    // One byte less than the buffer, which leaves room for the terminator added below.
    // SaveSettings stores the text without one, so it cannot be expected in the data.
    DWORD size = 200;
    if (RegQueryValueEx(key, "Frequency", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
    {
        text[size < 200 ? size : 200] = '\0';
        (void)ParseStoredFrequency(text, m_dFrequency);
    }
    for (int i = 0; i < kPSVStatistics; ++i)
        ReadRequestDword(key, kRequestStatisticNames[i], m_bStatistic[static_cast<std::size_t>(i)]);
    ReadRequestDword(key, "Radio", m_nRadio);
    RegCloseKey(key);
}

// The value names, including the colon in "Increment:", must match those in LoadSettings exactly,
// or a saved setting would not be found again.
void CGraphRequest::SaveSettings(HKEY parent) const
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(parent, kRequestKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                       &key, nullptr) != ERROR_SUCCESS)
        return;
    WriteRequestDword(key, "Graph Type", m_nGraphType);
    const std::string frequency = FormatStoredFrequency(m_dFrequency);
    (void)RegSetValueEx(key, "Frequency", 0, REG_SZ, reinterpret_cast<const BYTE*>(frequency.data()),
                        static_cast<DWORD>(frequency.size()));
    WriteRequestDword(key, "Increment:", m_nIncrement);
    for (int i = 0; i < kPSVStatistics; ++i)
        WriteRequestDword(key, kRequestStatisticNames[i], m_bStatistic[static_cast<std::size_t>(i)]);
    WriteRequestDword(key, "Radio", m_nRadio);
    RegCloseKey(key);
}
