// The 3D view's server objects as it uses them: the port manager's live data of up to eight ports and the
// security server's permission check, behind small interfaces so that the logic runs against a test's
// stand-ins as well as against the real servers (RemoteQuarrinServer.h).
//
// Threads: an object is used by the thread that made it (the GUI thread's port manager, or the live
// thread's own port manager and permission check); the factory may be used from any thread.
#pragma once

#include "Client/Quarrin/QuarrinSnapshotLog.h"
#include "Client/Quarrin/QuarrinTypes.h"

#include "Com/Guid.h"

#include <memory>

class IQuarrinPortManager
{
public:
    virtual ~IQuarrinPortManager() = default;
    virtual HRESULT MVConnect(long token, const QuarrinPorts& ports, unsigned short queueSize,
                              unsigned& connectionId) = 0;
    virtual HRESULT MVCheckConnection(unsigned connectionId, long uid) = 0;
    virtual HRESULT MVReqMultTrace(unsigned connectionId, long uid, unsigned long interval) = 0;
    virtual HRESULT MVHaltMultTrace(unsigned connectionId, long uid) = 0;
    // room: the number of arrays asked for. The reply is filled as the server answered it.
    virtual HRESULT MVReadTrace(unsigned connectionId, long uid, int room, short mode,
                                QuarrinReadReply& reply) = 0;
    virtual HRESULT MVDisconnect(unsigned connectionId, long uid) = 0;
};

class IQuarrinPermission
{
public:
    virtual ~IQuarrinPermission() = default;
    virtual HRESULT CheckPermission(long token, long bit, long& granted, long& code) = 0;
};

class IQuarrinServerFactory
{
public:
    virtual ~IQuarrinServerFactory() = default;
    // A port manager of the class on the server; the blanket rule is applied before it is returned.
    virtual HRESULT CreatePortManager(REFCLSID clsid, std::unique_ptr<IQuarrinPortManager>& made) = 0;
    virtual HRESULT CreatePermission(std::unique_ptr<IQuarrinPermission>& made) = 0;
};

class CViewerServerInfo;
struct ViewerPortReport;

// The factory as the application makes it, with the server's information once the launch named the server.
class IQuarrinServerSide : public IQuarrinServerFactory
{
public:
    // Server name and server information (null: none, the objects are made on this machine).
    virtual void SetServer(const std::string& machine, CViewerServerInfo* info) = 0;
    // The catalogue's two 3D snapshot logs on the server (GUI thread).
    virtual HRESULT CreateFATSnapshotLog(std::unique_ptr<IQuarrinFATSnapshotLog>& made) = 0;
    virtual HRESULT CreateFAPSnapshotLog(std::unique_ptr<IQuarrinFAPSnapshotLog>& made) = 0;
    // IJBNPortProperties::GetReportData of the front's port manager for one port (GUI thread).
    virtual HRESULT GetReportData(long token, long uid, ViewerPortReport& data) = 0;
};
