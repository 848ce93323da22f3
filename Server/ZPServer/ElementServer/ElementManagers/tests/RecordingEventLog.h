// The event log of a test process (test code only): it records what it is told, served as an object of the
// process (zp::remote::ExportObject) and held in a test's interface cache. The alarm server of the same kind
// is in RecordingAlarmServer.h.
#pragma once

#include "Com/HResult.h"

#include "LATHMERELib.h"

#include <Ice/Current.h>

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

} // namespace zp::server::testing
