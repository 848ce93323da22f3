// The alarm server of a test process (test code only): it records the alarm updates it is told, served as an
// object of the process (zp::remote::ExportObject) and held in a test's interface cache.
#pragma once

#include "Com/HResult.h"

#include "SEDGEFALLLib.h"

#include <Ice/Current.h>

#include <mutex>
#include <string>
#include <vector>

namespace zp::server::testing
{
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
