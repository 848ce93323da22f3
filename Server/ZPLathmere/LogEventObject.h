// The LogEvent class: ILogEvent (logging and the maintenance settings) and IZephrinPingES, over the process's
// event log. The ping servant serves the EventListHandler class too (EventListHandlerObject.h).
#pragma once

#include "Server/ZPLathmere/EventLog.h"

#include "Remote/ServerObjects.h"

#include "LATHMERELib.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zp::lathmere
{
// The right of the maintenance methods.
inline constexpr std::int32_t kMaintenanceRight = 4;

// Asked of the RightCheck instead of a bit: the caller is one of the site's servers or the token is the
// service account's session (the central server's internal events).
inline constexpr std::int32_t kSiteCallerCheck = -1;

// Asks whether the session of `token` holds `bit`: CALL_OK, CALL_NO_PERMISSION or CALL_USER_NOT_LOGGED.
using RightCheck = std::function<std::int32_t(std::int32_t token, std::int32_t bit)>;

// The longest event text taken, in bytes (README.md, "Event texts"); a longer one is refused with
// CALL_BUFFER_TOO_SMALL and nothing is staged.
inline constexpr std::size_t kMaxEventText = 4096;

// The DWORD "Severity_Level_Action" under the server key as a signed number; -1 when it cannot be read.
LONG ReadSeverityLevel();

class CLogEventObject final : public Zephrin::Lathmere::ILogEvent
{
public:
    // The severity level is the one read when the object is made (ReadSeverityLevel).
    CLogEventObject(CEventLog& log, RightCheck check, std::function<std::string()> path, LONG severityLevel);

    int LogEvent(int token, double eventDate, int sourceID, std::string description, int typeOfEvent,
                 int& result, const Ice::Current& = Ice::emptyCurrent) override;
    int LogInternalEvent(int token, double eventDate, int sourceID, std::string description, int typeOfEvent,
                         int severityLevel, int& result, const Ice::Current& = Ice::emptyCurrent) override;
    int SetDatabaseMaintenanceParameters(int token, int changeType, int daysToLive, int eventsToLive,
                                         int sizeToLive, int& result,
                                         const Ice::Current& = Ice::emptyCurrent) override;
    int GetDatabaseMaintenanceParameters(int token, int& changeType, int& daysToLive, int& eventsToLive,
                                         int& sizeToLive, int& result,
                                         const Ice::Current& = Ice::emptyCurrent) override;
    int PurgeDatabase(int token, int& result, const Ice::Current& = Ice::emptyCurrent) override;

    LONG SeverityLevel() const { return m_severityLevel; }

private:
    CEventLog& m_log;
    RightCheck m_check;
    std::function<std::string()> m_path;
    LONG m_severityLevel;
};

// ILogEventBatch: the central server's event road sends its events in batches; the same session check as
// LogEvent, one staging transaction per batch.
class CLogEventBatchObject final : public Zephrin::Lathmere::ILogEventBatch
{
public:
    // A batch holds at most this many events (CALL_BUFFER_TOO_SMALL beyond, nothing staged).
    static constexpr std::size_t kMaxBatch = 4096;

    CLogEventBatchObject(CEventLog& log, RightCheck check);
    int LogEvents(int token, Zephrin::Lathmere::LogEntrySeq events, int& stored, int& result,
                  const Ice::Current& = Ice::emptyCurrent) override;

private:
    CEventLog& m_log;
    RightCheck m_check;
};

class CPingES final : public Zephrin::Lathmere::IZephrinPingES
{
public:
    int Ping(const Ice::Current& = Ice::emptyCurrent) override;
};
} // namespace zp::lathmere
