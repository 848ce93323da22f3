// What the enhanced alarm view's process tests share on the real road: the taken-up unit's threshold
// statistics (the simulator's script) and the port's enhanced alarms as Sedgefall lists them. The client run
// time must be started (StartClient). Test code only.
#pragma once

#include "Interfaces/Slice/SideServerClasses.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include <Ice/Proxy.h>

#include "SEDGEFALLLib.h"

#include <memory>
#include <string>
#include <vector>

// The card of the taken-up unit is in slot 2; its first port is port 0.
inline constexpr int kFgRoadCard = 2;

// The simulator's line for threshold k of port 0: statistics over 4 scans at points frequencies, the last
// scan at stop (seconds since 1970).
inline std::string FgThresholdStats(int k, unsigned stop, int points)
{
    return "thresholdstats " + std::to_string(kFgRoadCard) + " 0 " + std::to_string(k) + " " +
           std::to_string(stop - 900) + " " + std::to_string(stop) + " 4 " + std::to_string(points);
}

// The port's enhanced alarms as Sedgefall lists them (existOnly: stored only, nobody asked; else Sedgefall
// asks the card for the ids and stores them): the answer, or the creation's failure, and the listed ids.
struct FgServerList
{
    HRESULT hr = E_FAIL;
    std::vector<int> ids;
};
inline FgServerList FgListOnServer(int existOnly, int port, const Zephrin::Sedgefall::IdSeq& ids)
{
    FgServerList listed;
    zp::remote::RemoteQI qi{"IEnhancedAlarm", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    listed.hr = zp::remote::CreateInstanceEx(CLSID_EnhancedAlarm, "localhost", 1, &qi, &object);
    if (FAILED(listed.hr) || FAILED(qi.hr))
    {
        if (SUCCEEDED(listed.hr))
            listed.hr = qi.hr;
        return listed;
    }
    // The card is asked through the central server: allow it the unit's time.
    const auto alarms =
        Ice::uncheckedCast<Zephrin::Sedgefall::IEnhancedAlarmPrx>(qi.itf)->ice_invocationTimeout(120000);
    int count = 0;
    Zephrin::Sedgefall::ThresholdListSeq entries;
    listed.hr =
        zp::remote::Modal([&] { return alarms->GetThresholdList(existOnly, port, ids, count, entries); });
    for (const auto& e : entries)
        listed.ids.push_back(e.uAlarmId);
    return listed;
}
