// Side servers of a test process (test code only): an event log and an alarm server that record what
// they are told, served as objects of the process (zp::remote::ExportObject) and held in a test's interface
// cache.
#pragma once

#include "Com/HResult.h"

#include "LATHMERELib.h"
#include "SEDGEFALLLib.h"

#include <Ice/Ice.h>

#include <mutex>
#include <string>
#include <vector>

namespace zp::server::testing
{
// One LogEvent: source, text, type.
struct LoggedEvent
{
    int source = 0;
    std::string text;
    int type = 0;
};

// An event log whose methods but LogEvent answer S_OK.
class CQuietLogBase : public Zephrin::Lathmere::ILogEvent
{
public:
    int LogInternalEvent(int, double, int, std::string, int, int, int& result, const Ice::Current&) override
    {
        result = 0;
        return S_OK;
    }
    int SetDatabaseMaintenanceParameters(int, int, int, int, int, int& result, const Ice::Current&) override
    {
        result = 0;
        return S_OK;
    }
    int GetDatabaseMaintenanceParameters(int, int&, int&, int&, int&, int& result,
                                         const Ice::Current&) override
    {
        result = 0;
        return S_OK;
    }
    int PurgeDatabase(int, int& result, const Ice::Current&) override
    {
        result = 0;
        return S_OK;
    }
};

// The event log: every LogEvent recorded; the other methods answer S_OK.
class CRecordingLog final : public CQuietLogBase
{
public:
    int LogEvent(int, double, int source, std::string text, int type, int& result,
                 const Ice::Current&) override
    {
        std::lock_guard lock(mutex);
        events.push_back({source, std::move(text), type});
        result = 0;
        return S_OK;
    }
    std::vector<LoggedEvent> Events()
    {
        std::lock_guard lock(mutex);
        return events;
    }

    std::mutex mutex;
    std::vector<LoggedEvent> events;
};

// The alarm server of the test: the alarm updates recorded ("UpdateAlarm id level event").
class CRecordingAlarms final : public Zephrin::Sedgefall::IAlarmManager
{
public:
    int NewAlarm(Zephrin::Sedgefall::ALARMINFO info, int, int& id, const Ice::Current&) override
    {
        Record("NewAlarm " + std::to_string(info.CURRENT_TYPE) + " " + std::to_string(info.EVENT));
        id = 900;
        return S_OK;
    }
    int UpdateAlarm(int id, Zephrin::Sedgefall::ALARMINFO info, int, int, const Ice::Current&) override
    {
        Record("UpdateAlarm " + std::to_string(id) + " " + std::to_string(info.CURRENT_TYPE) + " " +
               std::to_string(info.EVENT));
        return S_OK;
    }
    int SendActiveAlarms(int, const Ice::Current&) override { return S_OK; }
    int UpdateSourceName(int, std::string, int, const Ice::Current&) override { return S_OK; }
    int UpdateAckState(int id, int state, std::string, int, const Ice::Current&) override
    {
        Record("UpdateAckState " + std::to_string(id) + " " + std::to_string(state));
        return S_OK;
    }
    int UpdateSecurity(int, const Ice::Current&) override { return S_OK; }
    void Record(std::string call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::mutex mutex;
    std::vector<std::string> calls;
};

} // namespace zp::server::testing
