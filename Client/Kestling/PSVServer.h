// The viewer's server objects as the viewer uses them: the port manager's performance-history view and the
// security server's permission check, each with its keep-alive, behind small interfaces so that the viewer's
// logic runs against a test's stand-ins as well as against the real servers (RemotePSVServer.h).
// GUI thread.
#pragma once

#include "Com/Guid.h"
#include "Com/HResult.h"

#include <memory>
#include <string>

class CViewerServerInfo;

class IPSVDataView
{
public:
    virtual ~IPSVDataView() = default;
    virtual HRESULT PSVConnect(long token, long uid) = 0;
    virtual HRESULT PSVCheckConnection() = 0;
    virtual HRESULT PSVDisconnect() = 0;
    // IZephrinPingZP of the same object (the front answers it itself); the result is not read.
    virtual HRESULT Ping() = 0;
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
};
