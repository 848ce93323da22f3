/*
 * Serves the logging, batch logging, maintenance and ping calls of the event log. Each call except
 * the ping first asks the RightCheck and goes no further unless it answers CALL_OK. Accepted
 * events are handed to the shared CEventLog for staging, while the maintenance settings are read
 * and written directly in the database at the path the object was given. The outcome for the
 * caller travels in result; the return value is S_OK even for a refusal.
 */
#include "Server/ZPLathmere/LogEventObject.h"

#include "Server/ZPLathmere/EventDatabase.h"

#include "Server/SideServer/DatabasePath.h"
#include "Server/SideServer/Ping.h"

#include "Interfaces/Slice/CallKey.h"
#include "Outside/SecurityServer/SecurityCodes.h"

#include "Registry/RegistryKey.h"

#include <algorithm>

namespace zp::lathmere
{
LONG ReadSeverityLevel()
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, zp::server::kServerKey, KEY_QUERY_VALUE, key) !=
        ERROR_SUCCESS)
        return -1;
    const std::optional<DWORD> value = key.ReadDword("Severity_Level_Action");
    // The cast keeps the bits, so a stored 0xFFFFFFFF reads as -1, the same as a missing value.
    return value ? static_cast<LONG>(*value) : -1;
}

CLogEventObject::CLogEventObject(CEventLog& log, RightCheck check, std::function<std::string()> path,
                                 LONG severityLevel)
    : m_log(log), m_check(std::move(check)), m_path(std::move(path)), m_severityLevel(severityLevel)
{
}

int CLogEventObject::LogEvent(int token, double eventDate, int sourceID, std::string description,
                              int typeOfEvent, int& result, const Ice::Current& current)
{
    // Bit 0 asks for no particular right; the maintenance methods pass kMaintenanceRight here
    // instead.
    result = m_check(token, 0);
    if (result != CALL_OK)
        return S_OK;
    // The size counts bytes, not characters: 4096 bytes pass and 4097 are refused before anything
    // is staged.
    if (description.size() > kMaxEventText)
    {
        result = CALL_BUFFER_TOO_SMALL;
        return S_OK;
    }
    // A keyed call passes its sender and row along, so that an event sent again can be told from a
    // new one; without a key the event is staged with no such check.
    const zp::callkey::CallKey key = zp::callkey::key_of(current.ctx);
    result = key.keyed()
                 ? m_log.Stage(eventDate, sourceID, description, typeOfEvent, false, key.sender, key.row)
                 : m_log.Stage(eventDate, sourceID, description, typeOfEvent, false);
    return S_OK;
}

int CLogEventObject::LogInternalEvent(int token, double eventDate, int sourceID, std::string description,
                                      int typeOfEvent, int severityLevel, int& result, const Ice::Current&)
{
    // Internal events are the central server's own.
    result = m_check(token, kSiteCallerCheck);
    if (result != CALL_OK)
        return S_OK;
    if (description.size() > kMaxEventText)
    {
        result = CALL_BUFFER_TOO_SMALL;
        return S_OK;
    }
    // A lower number is more severe here: with the level at 2, an event of severity 2 is staged
    // and one of 3 is ignored. With the level at -1, severities from 0 up are all ignored.
    if (severityLevel > m_severityLevel)
    {
        result = CALL_IGNORED;
        return S_OK;
    }
    // The true marks the event as internal; LogEvent and LogEvents pass false.
    result = m_log.Stage(eventDate, sourceID, description, typeOfEvent, true);
    return S_OK;
}

int CLogEventObject::SetDatabaseMaintenanceParameters(int token, int changeType, int daysToLive,
                                                      int eventsToLive, int sizeToLive, int& result,
                                                      const Ice::Current&)
{
    result = m_check(token, kMaintenanceRight);
    if (result != CALL_OK)
        return S_OK;
    result = SetMaintenanceSettings(m_path(), {changeType, daysToLive, eventsToLive, sizeToLive});
    return S_OK;
}

int CLogEventObject::GetDatabaseMaintenanceParameters(int token, int& changeType, int& daysToLive,
                                                      int& eventsToLive, int& sizeToLive, int& result,
                                                      const Ice::Current&)
{
    // An out always travels back across Ice: what is not found reads as 0, never as stack contents.
    changeType = daysToLive = eventsToLive = sizeToLive = 0;
    result = m_check(token, kMaintenanceRight);
    if (result != CALL_OK)
        return S_OK;
    // The settings go to a local first and are copied out only on CALL_OK, so a failed read leaves
    // the zeros set above.
    MaintenanceSettings settings;
    result = GetMaintenanceSettings(m_path(), settings);
    if (result == CALL_OK)
    {
        changeType = settings.changeType;
        daysToLive = settings.daysToLive;
        eventsToLive = settings.eventsToLive;
        sizeToLive = settings.sizeToLive;
    }
    return S_OK;
}

int CLogEventObject::PurgeDatabase(int token, int& result, const Ice::Current&)
{
    result = m_check(token, kMaintenanceRight);
    if (result != CALL_OK)
        return S_OK;
    // The result stays the CALL_OK of the check: it says that the purge was requested, not how it
    // went.
    m_log.RequestPurge();
    return S_OK;
}

CLogEventBatchObject::CLogEventBatchObject(CEventLog& log, RightCheck check)
    : m_log(log), m_check(std::move(check))
{
}

int CLogEventBatchObject::LogEvents(int token, Zephrin::Lathmere::LogEntrySeq events, int& stored,
                                    int& result, const Ice::Current& current)
{
    // Set before the first check, so each refusal below reports 0 events stored.
    stored = 0;
    result = m_check(token, 0);
    if (result != CALL_OK)
        return S_OK;
    // One overlong text refuses the whole batch. The test runs before any description is moved, so
    // nothing has been staged or taken apart by then.
    if (events.size() > kMaxBatch ||
        std::any_of(events.begin(), events.end(),
                    [](const auto& event) { return event.description.size() > kMaxEventText; }))
    {
        result = CALL_BUFFER_TOO_SMALL;
        return S_OK;
    }
    std::vector<CEventLog::StagedEvent> staging;
    staging.reserve(events.size());
    // The batch keeps the order in which it came. The descriptions can be moved because events was
    // passed by value and they are not read again.
    for (auto& event : events)
        staging.push_back({event.eventDate, event.sourceID, std::move(event.description), event.typeOfEvent,
                           event.senderRow});
    // The sender alone is in the context; each record carries its number. Without a sender the numbers are
    // not looked at, as before.
    const auto sender = current.ctx.find(zp::callkey::kSenderContext);
    // A missing sender entry in the context is passed on as an empty string.
    result = m_log.StageBatch(staging, false, sender == current.ctx.end() ? std::string{} : sender->second);
    // The count is all or nothing: either the size of the whole batch or the 0 set at the top. It
    // includes every record handed over.
    if (result == CALL_OK)
        stored = static_cast<int>(staging.size());
    return S_OK;
}

int CPingES::Ping(const Ice::Current&)
{
    return zp::server::SidePing();
}
} // namespace zp::lathmere
