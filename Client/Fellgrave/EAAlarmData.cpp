/*
 * Client side of an alarm server session: it connects, checks the user's permission, fetches the
 * list of thresholds and keeps recently loaded scan data in a small set of reusable records.
 * Connect must succeed first, because it creates the permission and alarm interfaces that the
 * later requests go through. Those requests ask for permission again before they reach the alarm
 * interface, except when a record already holds the wanted data. Refusals and failures come back
 * as HRESULTs, some also with a message box or a posted window message that tells the owner to
 * quit or close.
 */
#include "Client/Fellgrave/EAAlarmData.h"

#include "Client/Fellgrave/EAPeakLabelSettings.h"

#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
constexpr int kEaRetryPauseMs = 200;
constexpr time_t kEaRetryLimitSeconds = 180;

void EaDcomFailure(HRESULT hr)
{
    // Thirteen characters of prefix plus at most eight hex digits fit easily; E_FAIL shows as
    // "DCOM Failure 80004005".
    char text[64];
    std::snprintf(text, sizeof text, "DCOM Failure %x", static_cast<unsigned>(hr));
    zp::ui::UiMessageBox(nullptr, text, zp::ui::MB_OK);
}
} // namespace

ZP_CEAAlarmData::ZP_CEAAlarmData(IEAServerFactory& factory)
    : m_factory(factory), m_pSettings(std::make_unique<ZP_CEAPeakLabelSettings>()),
      m_now([] { return std::time(nullptr); }),
      m_sleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); })
{
    // The analysis class holds this pointer for all its instances, while m_pSettings keeps
    // ownership.
    ZP_CEAPeakAnalysis::SetSettings(m_pSettings.get());
}

ZP_CEAAlarmData::~ZP_CEAAlarmData()
{
    // Must run before m_pSettings is destroyed, or the analysis class would keep a dangling
    // pointer.
    ZP_CEAPeakAnalysis::SetSettings(nullptr);
}

// Both functions must be callable: RetryBusy and the loaders invoke them unchecked, and an empty
// std::function throws.
void ZP_CEAAlarmData::SetClock(std::function<time_t()> now, std::function<void(int ms)> sleep)
{
    m_now = std::move(now);
    m_sleep = std::move(sleep);
}

void ZP_CEAAlarmData::Post(UINT msg)
{
    if (m_post)
        m_post(msg);
}

// Pauses and returns true while another try is allowed. Time spent inside the server calls counts
// too: with a start of 1000, a check at 1179 still sleeps and retries, one at 1180 gives up.
bool ZP_CEAAlarmData::RetryBusy(time_t start)
{
    if (m_now() - start >= kEaRetryLimitSeconds)
        return false;
    m_sleep(kEaRetryPauseMs);
    return true;
}

HRESULT ZP_CEAAlarmData::Connect(const std::string& server, long uid, long existOnly,
                                 const std::uint32_t ids[4], long token)
{
    // The client's account; nothing is created without it.
    std::unique_ptr<CViewerServerInfo> info =
        m_infoSource ? m_infoSource(server) : CViewerServerInfo::Build(server);
    if (!info)
        return EA_E_NO_SERVER_INFO;
    // Interfaces from an earlier connection are released before the account data they were created
    // under is replaced.
    m_pAlarm.reset();
    m_pPermission.reset();
    m_pInfo = std::move(info);
    m_factory.SetServer(server, m_pInfo.get());

    zp::ui::CWaitCursor wait;
    // CheckPermission sends this token, so it has to be stored before the first check.
    m_lToken = token;

    // A busy security server is asked again at the list request's pace, not in a tight loop.
    const time_t start = m_now();
    HRESULT hr = m_factory.CreatePermission(m_pPermission);
    while (hr == EA_E_RETRYLATER && RetryBusy(start))
        hr = m_factory.CreatePermission(m_pPermission);
    if (FAILED(hr) || !m_pPermission)
    {
        m_pPermission.reset();
        zp::ui::UiMessageBox(nullptr, "Could not contact the Security Server!", zp::ui::MB_OK);
        Post(EA_WM_QUIT);
        // A success code with no object still has to reach the caller as a failure, hence E_FAIL.
        return FAILED(hr) ? hr : E_FAIL;
    }
    if (!CheckPermission(true))
        return E_FAIL;

    hr = m_factory.CreateEnhancedAlarm(m_pAlarm);
    if (FAILED(hr) || !m_pAlarm)
    {
        m_pAlarm.reset();
        return FAILED(hr) ? hr : E_FAIL;
    }
    // Permission was granted just above, so the list is requested without a second check.
    return RequestList(uid, existOnly, ids, false);
}

bool ZP_CEAAlarmData::CheckPermission(bool inConnect)
{
    long granted = 0;
    long code = 0;
    const HRESULT hr = m_pPermission
                           ? m_pPermission->CheckPermission(m_lToken, EA_PERMISSION_BIT, granted, code)
                           : E_POINTER;
    const UINT closing = inConnect ? EA_WM_QUIT : EA_WM_CLOSE;
    // A failed call leaves the answers undefined: it refuses, in connect as well.
    if (FAILED(hr))
    {
        EaDcomFailure(hr);
        if (inConnect)
            Post(closing);
        return false;
    }
    // Access needs both answers: granted 1 with code 0. Code 0 with any other grant is a plain
    // refusal, and a nonzero code is an error whatever the grant says.
    if (granted == 1 && code == 0)
        return true;
    if (code == 0)
        zp::ui::UiMessageBox(
            nullptr,
            "You do not have access to this command. Please contact your system administrator "
            "for more information.",
            zp::ui::MB_OK);
    else if (code == EA_CALL_USER_NOT_LOGGED)
    {
        m_bLoggedOff = true;
        zp::ui::UiMessageBox(
            nullptr,
            "The administrator has logged you off the system. Please exit the application and log back in. ",
            zp::ui::MB_OK);
    }
    else
        zp::ui::UiMessageBox(nullptr, "Unknown ObjectStore error", zp::ui::MB_OK);
    Post(closing);
    return false;
}

HRESULT ZP_CEAAlarmData::RequestList(long uid, long existOnly, const std::uint32_t ids[4], bool reload)
{
    // Cleared first, so every early return leaves an empty list and not the previous one.
    m_list.clear();
    if (!m_pAlarm)
        return E_POINTER;
    zp::ui::CWaitCursor wait;
    if (reload && !CheckPermission(false))
        return E_FAIL;
    // The retry limit starts after the permission check, so time spent in its message boxes is not
    // counted.
    const time_t start = m_now();
    std::uint32_t count = 0;
    std::vector<ZP_CEAThresholdList> list;
    HRESULT hr = m_pAlarm->GetThresholdList(existOnly, uid, ids, count, list);
    while (hr == EA_E_RETRYLATER && RetryBusy(start))
    {
        // A busy reply may have left partial output; each try starts empty.
        list.clear();
        count = 0;
        hr = m_pAlarm->GetThresholdList(existOnly, uid, ids, count, list);
    }
    if (reload)
        for (ZP_CEAAlarmRecord& record : m_records)
        {
            // Clearing the ids keeps LoadThresholdData from matching a record loaded before the
            // reload, so the data is fetched again.
            record.scan.ulAlarmId = 0;
            record.scan.usThresholdIndex = 0;
        }
    // No more entries than the server's count, and no more than arrived.
    if (list.size() > count)
        list.resize(count);
    m_list = std::move(list);
    return hr;
}

HRESULT ZP_CEAAlarmData::ReloadThresholdList(long uid, long existOnly)
{
    // A reload sends four zero ids in place of the caller's selection used by Connect.
    const std::uint32_t zeros[4] = {0, 0, 0, 0};
    return RequestList(uid, existOnly, zeros, true);
}

HRESULT ZP_CEAAlarmData::LoadThresholdData(std::uint32_t alarmId, std::uint16_t thresholdIndex)
{
    zp::ui::CWaitCursor wait;
    for (ZP_CEAAlarmRecord& record : m_records)
        if (record.lastUse != 0 && record.scan.ulAlarmId == alarmId &&
            record.scan.usThresholdIndex == thresholdIndex)
        {
            m_pCurrent = &record;
            return S_OK;
        }
    if (!CheckPermission(false))
        return E_FAIL;
    if (!m_pAlarm)
        return E_POINTER;
    // Picks the record with the smallest lastUse, so unused ones (0) go first; on a tie the
    // earliest in the array wins.
    ZP_CEAAlarmRecord* lru = &m_records[0];
    for (ZP_CEAAlarmRecord& record : m_records)
        if (record.lastUse < lru->lastUse)
            lru = &record;
    m_pCurrent = lru;
    lru->scan.ulAlarmId = alarmId;
    lru->scan.usThresholdIndex = thresholdIndex;

    ZP_CEAThresholdAnswer answer;
    const HRESULT hr = m_pAlarm->GetThresholdData(alarmId, thresholdIndex, answer);
    ZP_CEAScanData& scan = lru->scan;
    scan.usPlanMajor = answer.usPlanMajor;
    scan.usPlanMinor = answer.usPlanMinor;
    scan.ulStartTime = answer.ulStartTime;
    scan.ulStopTime = answer.ulStopTime;
    scan.usTsIndex = answer.usTsIndex;
    scan.usNumScans = answer.usNumScans;
    // At most 250 points, and only those that arrived.
    std::size_t n = answer.usNumFreqs;
    // With 300 announced and 260 received, 250 are kept; with 40 announced and 12 received, 12.
    if (n > answer.points.size())
        n = answer.points.size();
    if (n > static_cast<std::size_t>(EA_MAX_FREQS))
        n = EA_MAX_FREQS;
    for (std::size_t i = 0; i < n; ++i)
        scan.points[i] = answer.points[i];
    scan.usNumFreqs = static_cast<std::uint16_t>(n);
    if (SUCCEEDED(hr))
    {
        lru->lastUse = static_cast<std::uint32_t>(m_now());
        lru->analysis.SetCount(static_cast<int>(n));
        return hr;
    }
    // The record stays current with what the call left; never a record that claims a stale count.
    lru->analysis.SetCount(static_cast<int>(n));
    // A vanished record is reported only through the return value, without a message box.
    if (hr != EA_E_RECORD_GONE)
        EaDcomFailure(hr);
    return hr;
}

HRESULT ZP_CEAAlarmData::DeleteAlarm(std::uint32_t alarmId)
{
    zp::ui::CWaitCursor wait;
    if (!CheckPermission(false))
        return E_FAIL;
    if (!m_pAlarm)
        return E_POINTER;
    // Only the server is asked to delete; m_list and m_records stay as they are until
    // ReloadThresholdList refreshes the list and clears the record ids.
    return m_pAlarm->DeleteEnhancedAlarm(alarmId);
}

void ZP_CEAAlarmData::InvalidateAnalysis(int reason)
{
    const auto now = static_cast<std::uint32_t>(m_now());
    for (ZP_CEAAlarmRecord& record : m_records)
    {
        record.lastUse = now;
        // Only reason 1 discards computed results; the scan points are kept either way.
        if (reason == 1)
            record.analysis.InvalidateAnalysis();
    }
}

void ZP_CEAAlarmData::Ping()
{
    // Results are dropped on purpose: a failed ping changes no state here, and either interface
    // may be absent.
    if (m_pAlarm)
        (void)m_pAlarm->Ping();
    if (m_pPermission)
        (void)m_pPermission->Ping();
}
