// The viewer's server objects as the viewer uses them: the port manager's performance-history view and the
// security server's permission check, each with its keep-alive, behind small interfaces so that the viewer's
// logic runs against a test's stand-ins as well as against the real servers (RemotePSVServer.h).
// The connection calls on the GUI thread; the archive reads on the one fetch worker that the data view was
// handed to (CPerformanceStatisticsViewApp::MarshalDataInterface).
#pragma once

#include "Com/Guid.h"
#include "Com/HResult.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CViewerServerInfo;
struct ViewerPortReport;

// One archived trace as the viewer holds it: at most kPSVTracePoints points, 1e308 for a point without a
// value.
inline constexpr int kPSVTracePoints = 500;
inline constexpr double kPSVMissingValue = 1e308;

struct PSVArchTrace
{
    short dataValid = 0;
    short traceNo = 0;
    short numTraces = 0;
    long startTime = 0; // seconds since 1970 UTC
    long stopTime = 0;
    short startMonPlanMajRev = 0;
    short stopMonPlanMajRev = 0;
    short statID = 0;
    short numDataPnts = 0; // within 0 .. kPSVTracePoints
    std::array<double, kPSVTracePoints> stat{};
    std::array<double, kPSVTracePoints> freq{};
};

// ArchMultTrace_t: one trace of a series of intervals.
struct PSVMultTrace : PSVArchTrace
{
    long intervalTime = 0;
};

// ArchMultDTWTrace_t: one day's window of a multi-day series; the window in UTC seconds of the day.
struct PSVMultDTWTrace : PSVArchTrace
{
    long windowOpen = 0;
    long windowClose = 0;
};

// ArchTimeTrace_t: one statistic of one frequency, one point per interval.
struct PSVTimeTrace
{
    short dataValid = 0;
    long startTime = 0; // seconds since 1970 UTC
    long stopTime = 0;
    long numTraces = 0;
    long intervalTime = 0;
    short startMonPlanMajRev = 0;
    short stopMonPlanMajRev = 0;
    short statID = 0;
    double freq = 0.0;     // MHz
    short numDataPnts = 0; // within 0 .. kPSVTracePoints
    std::array<double, kPSVTracePoints> stat{};
    std::array<long, kPSVTracePoints> time{}; // seconds since 1970 UTC
};

// ArchSumTrace_t: one statistic per frequency of the plan over a time span (traceNo unused).
struct PSVSumTrace : PSVArchTrace
{
};

// One measurement of a monitoring plan as the limit lines read it (ViewerCommon/LimitLines.h).
struct LimitPlanPoint;

// IMonitoringPlanEdit of the port manager, as far as the viewer reads it.
class IPSVPlanEdit
{
public:
    virtual ~IPSVPlanEdit() = default;
    // The port's latest plan: at most size measurements into plan (the server's code as it came).
    virtual HRESULT GetLatest(long uid, long token, short size, std::vector<LimitPlanPoint>& plan) = 0;
};

class IPSVDataView
{
public:
    virtual ~IPSVDataView() = default;
    virtual HRESULT PSVConnect(long token, long uid) = 0;
    virtual HRESULT PSVCheckConnection() = 0;
    virtual HRESULT PSVDisconnect() = 0;
    // IZephrinPingZP of the same object (the front answers it itself); the result is not read.
    virtual HRESULT Ping() = 0;

    // The archive's multi-trace sets (any thread; one fetch at a time).
    virtual HRESULT PSVReqMultTrace(long startTime, long stopTime, long intervalTime, short statID,
                                    short& handle) = 0;
    virtual HRESULT PSVReqMultDayTimeWindowTrace(long startTime, long stopTime, long windowOpen,
                                                 long windowClose, short statID, short& handle) = 0;
    virtual HRESULT PSVReqMultTraceNext(short& handle) = 0;
    virtual HRESULT PSVReadMultTrace(short handle, PSVMultTrace& trace) = 0;
    virtual HRESULT PSVReadMultDayTimeWindow(short handle, PSVMultDTWTrace& trace) = 0;
    virtual HRESULT PSVAbortMultTrace() = 0;

    // The single-frequency and summary traces (the fetch worker's thread). Views that serve only the
    // multi-trace sets answer E_NOTIMPL.
    virtual HRESULT PSVReqTimeTrace(long /*startTime*/, long /*stopTime*/, long /*intervalTime*/,
                                    short /*statID*/, double /*freq*/, short& /*handle*/)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT PSVReadTimeTrace(short /*handle*/, PSVTimeTrace& /*trace*/) { return E_NOTIMPL; }
    virtual HRESULT PSVReqSumTrace(long /*startTime*/, long /*stopTime*/, short /*statID*/, short& /*handle*/)
    {
        return E_NOTIMPL;
    }
    virtual HRESULT PSVReadSumTrace(short /*handle*/, PSVSumTrace& /*trace*/) { return E_NOTIMPL; }
};

class IPSVPermission
{
public:
    virtual ~IPSVPermission() = default;
    virtual HRESULT CheckPermission(long token, long bit, long& granted, long& code) = 0;
    // IZephrinPingSS of the same object; the result is not read.
    virtual HRESULT Ping() = 0;
};

class IPSVServerFactory
{
public:
    virtual ~IPSVServerFactory() = default;
    // The machine the objects are made on and its server information (null: none; no blanket is set).
    virtual void SetServer(const std::string& machine, CViewerServerInfo* info) = 0;
    // The class's IPerformanceDataView on the server; the blanket rule is applied before it is returned.
    virtual HRESULT CreateDataView(REFCLSID clsid, std::unique_ptr<IPSVDataView>& made) = 0;
    // The security server's SecurityPermissionCheck (ICheckPermission) on the server.
    virtual HRESULT CreatePermission(std::unique_ptr<IPSVPermission>& made) = 0;
    // The front's JBNPortManager for its IMonitoringPlanEdit (any thread: the summary fetch's worker makes
    // its own); the blanket rule is applied before it is returned.
    virtual HRESULT CreatePlanEdit(std::unique_ptr<IPSVPlanEdit>& /*made*/) { return E_NOTIMPL; }
    // The report's port data: the front's JBNPortManager for IJBNPortProperties::GetReportData, made for
    // this call and released after it (the blanket rule applied).
    virtual HRESULT GetReportData(long /*token*/, long /*uid*/, ViewerPortReport& /*data*/)
    {
        return E_NOTIMPL;
    }
};
