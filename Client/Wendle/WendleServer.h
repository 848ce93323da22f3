// The viewer's server objects as the viewer uses them: the port manager's live data, the security server's
// permission check and the keep-alive, behind small interfaces so that the viewer's logic runs against a
// test's stand-ins as well as against the real servers (RemoteWendleServer.h).
//
// Threads: an object is used by the thread that made it (the GUI thread's port manager, or the live
// thread's own port manager and permission check); the factory may be used from any thread.
#pragma once

#include "Client/Wendle/WendleTypes.h"

#include "Client/ViewerCommon/LimitLines.h"
#include "Client/ViewerCommon/ViewerPortReport.h"

#include "Com/Guid.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IWendlePortManager
{
public:
    virtual ~IWendlePortManager() = default;
    virtual HRESULT MVConnect(long token, const WendlePorts& ports, unsigned short queueSize,
                              unsigned& connectionId) = 0;
    virtual HRESULT MVCheckConnection(unsigned connectionId, long uid) = 0;
    virtual HRESULT MVReqMultTrace(unsigned connectionId, long uid, unsigned long interval) = 0;
    virtual HRESULT MVHaltMultTrace(unsigned connectionId, long uid) = 0;
    // room: the number of arrays asked for. The reply is filled as the server answered it.
    virtual HRESULT MVReadTrace(unsigned connectionId, long uid, int room, short mode,
                                WendleReadReply& reply) = 0;
    virtual HRESULT MVDisconnect(unsigned connectionId, long uid) = 0;
    // The keep-alive of the object; its result is not read.
    virtual HRESULT Ping() = 0;
    // The plan of a revision of the port: at most `capacity` records.
    virtual HRESULT MVGetMonitoringPlan(long /*uid*/, long /*token*/, WendlePlanRevision /*revision*/,
                                        int /*capacity*/, std::vector<LimitPlanPoint>& plan)
    {
        plan.clear();
        return E_NOTIMPL;
    }
};

class IWendlePermission
{
public:
    virtual ~IWendlePermission() = default;
    // The call's result; granted and code as the security server answered.
    virtual HRESULT CheckPermission(long token, long bit, long& granted, long& code) = 0;
};

// The snapshot catalogue's records as the viewer fills and reads them (_HEADER_INFO, _MVProperties).
struct WendleSnapshotHeader
{
    long sourceId = 0;
    std::string label;
    double time = 0.0; // OLE date, UTC
};

struct WendleSnapshotProperties
{
    int scale = 10;
    double referenceLevel = 0.0;
    std::string date; // the trace time, "%lf" of its OLE date in the C locale
    std::string time; // null in a saved snapshot
    std::string testPointCompensation;
    int averageTraceCount = 0;
    int maximumSpan = 0; // the zoom state's two flags
    int minimumSpan = 0;
    int activeMarker = 0;
    double graphFrequency = 0.0;
    int point = 0;
    std::string title;
    std::string alarmState;
    int amplitudeUnits = 0;
    std::array<std::int32_t, 6> limits{};
    double maxInputLevel = 0.0;
    int uid = 0;
    std::string location; // the QNB label
    std::string address;  // the QNB location
    int slot = 0;
    int portNumber = 0;
    std::string mpv;
    std::string defaultLocation; // the port location
};

using WendlePortReport = ViewerPortReport;

// The catalogue's WendleSnapshotLog (IWendleSnapshotLog): each call's HRESULT, and its return code in rc.
class IWendleSnapshotLog
{
public:
    virtual ~IWendleSnapshotLog() = default;
    virtual HRESULT LogSnapshot(long token, const WendleSnapshotHeader& header, long& rc) = 0;
    virtual HRESULT RetrieveSnapshot(long token, long uid, std::string& label, std::string& user,
                                     long& rc) = 0;
    virtual HRESULT LogOCData(long token, const std::vector<std::uint8_t>& block, long& rc) = 0;
    // size: the room given; on success the block's length (unchanged when rc is 10, the room too small).
    virtual HRESULT RetrieveOCData(long token, unsigned long& size, std::vector<std::uint8_t>& block,
                                   long& rc) = 0;
    virtual HRESULT LogProperties(long token, const WendleSnapshotProperties& properties, long& rc) = 0;
    virtual HRESULT RetrieveProperties(long token, WendleSnapshotProperties& properties, long& rc) = 0;
};

class IWendleServerFactory
{
public:
    virtual ~IWendleServerFactory() = default;
    // The catalogue's snapshot log on the server.
    virtual HRESULT CreateSnapshotLog(std::unique_ptr<IWendleSnapshotLog>& /*made*/) { return E_NOTIMPL; }
    // The port's report data through the front's port manager (made for the call).
    virtual HRESULT GetReportData(long /*token*/, long /*uid*/, WendlePortReport& /*data*/)
    {
        return E_NOTIMPL;
    }
    // A port manager of the class on the server; the blanket rule is applied before it is returned.
    virtual HRESULT CreatePortManager(REFCLSID clsid, std::unique_ptr<IWendlePortManager>& made) = 0;
    virtual HRESULT CreatePermission(std::unique_ptr<IWendlePermission>& made) = 0;
};
