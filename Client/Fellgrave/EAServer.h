// The enhanced alarm view's server objects as it uses them: the alarm server's EnhancedAlarm object and the
// security server's permission check, each with its keep-alive, behind small interfaces so that the data
// object runs against a test's stand-ins as well as against the real servers (RemoteEAServer.h).
// The answers come as the servers sent them (counts as given, arrays as arrived); the data object keeps to
// what arrived. GUI thread.
#pragma once

#include "Client/Fellgrave/EAPeakAnalysis.h"

#include "Com/HResult.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CViewerServerInfo;

// One entry of the alarm list.
struct ZP_CEAThresholdList
{
    std::uint32_t ulAlarmId = 0;
    std::uint16_t usThresholdIndex = 0;
    std::uint32_t ulStartTime = 0;
    std::uint32_t ulStopTime = 0;
};

// One violation record as it arrived.
struct ZP_CEAThresholdAnswer
{
    std::uint16_t usPlanMajor = 0;
    std::uint16_t usPlanMinor = 0;
    std::uint32_t ulStartTime = 0;
    std::uint32_t ulStopTime = 0;
    std::uint16_t usTsIndex = 0;
    std::uint16_t usNumScans = 0;
    std::uint16_t usNumFreqs = 0; // the server's count
    std::vector<ZP_CEAThresholdPoint> points;
};

class IEAEnhancedAlarm
{
public:
    virtual ~IEAEnhancedAlarm() = default;
    virtual HRESULT GetThresholdList(long existOnly, long uid, const std::uint32_t ids[4],
                                     std::uint32_t& count, std::vector<ZP_CEAThresholdList>& list) = 0;
    virtual HRESULT GetThresholdData(std::uint32_t alarmId, std::uint16_t thresholdIndex,
                                     ZP_CEAThresholdAnswer& answer) = 0;
    virtual HRESULT DeleteEnhancedAlarm(std::uint32_t alarmId) = 0;
    // IZephrinPingAS of the same object; the result is not read.
    virtual HRESULT Ping() = 0;
};

class IEAPermission
{
public:
    virtual ~IEAPermission() = default;
    virtual HRESULT CheckPermission(long token, long bit, long& granted, long& code) = 0;
    // IZephrinPingSS of the same object; the result is not read.
    virtual HRESULT Ping() = 0;
};

class IEAServerFactory
{
public:
    virtual ~IEAServerFactory() = default;
    // The machine the objects are made on and its server information (the blanket rule after each creation).
    virtual void SetServer(const std::string& machine, CViewerServerInfo* info) = 0;
    virtual HRESULT CreatePermission(std::unique_ptr<IEAPermission>& made) = 0;
    virtual HRESULT CreateEnhancedAlarm(std::unique_ptr<IEAEnhancedAlarm>& made) = 0;
};
