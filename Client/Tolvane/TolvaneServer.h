// The analyzer's server objects as it uses them: the port manager's demodulation data, the security
// server's permission check, the snapshot catalogue's log, the port's report data and the server clock,
// behind small interfaces so that the analyzer runs against a test's stand-ins as well as against the real
// servers (RemoteTolvaneServer.h).
//
// Threads: an object is used by the thread that made it (the GUI thread's port manager, or the collection
// thread's own); the factory may be used from any thread.
#pragma once

#include "Client/ViewerCommon/ViewerPortReport.h"

#include "Com/Guid.h"
#include "Com/Types.h"

class CViewerServerInfo;

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zephrin::Hobrin
{
struct DemodHistory;
}

// A received _DemodData without the echoed request configuration.
struct DemodWireData
{
    std::uint32_t sequenceNumber = 0;
    std::uint32_t timeStamp = 0;
    std::int16_t status = 0;
    std::int16_t carrierLevel = 0;
    std::int16_t carrierOffset = 0;
    std::int16_t symbolOffset = 0;
    std::int16_t mer = 0;
    std::int16_t mode = 0;
    std::uint32_t macAddressLow = 0;
    std::uint32_t macAddressHigh = 0;
    std::int16_t erredSymbols = 0;
    std::int32_t constellationLength = 0;
    std::vector<std::int32_t> constellation;
    std::uint32_t fftStart = 0;
    std::uint32_t fftStep = 0;
    std::int32_t fftLength = 0;
    std::vector<std::int32_t> fft;
    std::int32_t eqLength = 0;
    std::vector<std::int32_t> eq;
};

class ITolvaneDemodData
{
public:
    virtual ~ITolvaneDemodData() = default;
    virtual HRESULT DemodConnect(long token, long uid, short queueSize, unsigned& connectionId) = 0;
    virtual HRESULT DemodCheckConnection(unsigned connectionId, long uid) = 0;
    virtual HRESULT DemodDisconnect(unsigned connectionId, long uid) = 0;
    virtual HRESULT DemodReqMultTrace(unsigned connectionId, long uid, long interval) = 0;
    virtual HRESULT DemodHaltMultTrace(unsigned connectionId, long uid) = 0;
    virtual HRESULT DemodReadTrace(unsigned connectionId, long uid, short mode, DemodWireData& data,
                                   short& traces) = 0;
    virtual HRESULT DemodPutFrequency(unsigned connectionId, long uid, std::uint32_t hz) = 0;
    virtual HRESULT DemodPutCarrierLevel(unsigned connectionId, long uid, short level) = 0;
    virtual HRESULT DemodPutSymbolRate(unsigned connectionId, long uid, std::uint16_t rate) = 0;
    virtual HRESULT DemodPutMode(unsigned connectionId, long uid, short mode) = 0;
    // IZephrinPingZP of the same object.
    virtual HRESULT Ping() = 0;
};

class ITolvanePermission
{
public:
    virtual ~ITolvanePermission() = default;
    virtual HRESULT CheckPermission(long token, long bit, long& granted, long& code) = 0;
};

class ITolvaneSnapshotLog
{
public:
    virtual ~ITolvaneSnapshotLog() = default;
    virtual HRESULT LogSnapshot(long token, long sourceId, const std::string& label, double time,
                                long& result) = 0;
    virtual HRESULT LogOCData(long token, const std::vector<std::uint8_t>& data, long& result) = 0;
    virtual HRESULT LogProperties(long token, const Zephrin::Hobrin::DemodHistory& history, long& result) = 0;
    virtual HRESULT RetrieveSnapshot(long token, long uid, std::string& label, std::string& user,
                                     long& result) = 0;
    virtual HRESULT RetrieveProperties(long token, Zephrin::Hobrin::DemodHistory& history, long& result) = 0;
    // bufferLength: the room asked for; data holds what came.
    virtual HRESULT RetrieveOCData(long token, std::uint32_t bufferLength, std::vector<std::uint8_t>& data,
                                   long& result) = 0;
};

using TolvaneReportData = ViewerPortReport;

class ITolvaneServerFactory
{
public:
    virtual ~ITolvaneServerFactory() = default;
    // The machine and identity of every later creation (info may be null: no blanket is set).
    virtual void SetServer(const std::string& machine, CViewerServerInfo* info) = 0;
    virtual HRESULT CreateDemodData(REFCLSID clsid, std::unique_ptr<ITolvaneDemodData>& made) = 0;
    virtual HRESULT CreatePermission(std::unique_ptr<ITolvanePermission>& made) = 0;
    virtual HRESULT CreateSnapshotLog(std::unique_ptr<ITolvaneSnapshotLog>& made) = 0;
    // IJBNPortProperties::GetReportData of the front's port manager (object made and let go).
    virtual HRESULT GetReportData(long token, long uid, TolvaneReportData& data) = 0;
    // The server clock's time (OLE date, UTC).
    virtual HRESULT GetServerTime(double& date) = 0;
};
