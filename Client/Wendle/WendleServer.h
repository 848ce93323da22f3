// The viewer's server objects as the viewer uses them: the port manager's live data, the security server's
// permission check and the keep-alive, behind small interfaces so that the viewer's logic runs against a
// test's stand-ins as well as against the real servers (RemoteWendleServer.h).
//
// Threads: an object is used by the thread that made it (the GUI thread's port manager, or the live
// thread's own port manager and permission check); the factory may be used from any thread.
#pragma once

#include "Client/Wendle/WendleTypes.h"

#include "Client/ViewerCommon/LimitLines.h"

#include "Com/Guid.h"

#include <memory>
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

class IWendleServerFactory
{
public:
    virtual ~IWendleServerFactory() = default;
    // A port manager of the class on the server; the blanket rule is applied before it is returned.
    virtual HRESULT CreatePortManager(REFCLSID clsid, std::unique_ptr<IWendlePortManager>& made) = 0;
    virtual HRESULT CreatePermission(std::unique_ptr<IWendlePermission>& made) = 0;
};
