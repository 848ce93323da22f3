// The analyzer's client of the server side: the port manager's IDemodulationData for one port (connect,
// the QAM settings, the packet stream, reads), the permission check, the keep-alive, the report data, the
// server clock and the snapshots. Every error it reports ends the program after its message, which is
// always shown on the GUI thread (an error met on the collection thread is handed over by a message).
//
// Threads: the object belongs to the GUI thread; ReadTrace and CreateDataInterface also run on the
// collection thread, whose read state (connection id, flags, accepted modes, last sequence number) is
// atomic.
#pragma once

#include "Client/Tolvane/TolvaneServer.h"
#include "Client/Tolvane/TolvaneTypes.h"

#include "Client/ViewerCommon/ViewerServerInfo.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ITolvaneFrameSink;

// A snapshot: the chart data block and its record (history->mOcDataSize equals the block's size).
struct DemodSnapshotBlock
{
    DemodSnapshotBlock();
    std::vector<std::uint8_t> chartData;
    std::shared_ptr<Zephrin::Hobrin::DemodHistory> history;
};

class CDemodDataServer
{
public:
    static constexpr long kPermissionBit = 0x20;
    static constexpr short kQueueSize = 5;
    static constexpr long kTraceInterval = 500000;
    static constexpr int kConnectRetries = 14;
    static constexpr HRESULT kStillConnecting = static_cast<HRESULT>(0x80044023);
    static constexpr HRESULT kMaxConnections = static_cast<HRESULT>(0x80044310);

    explicit CDemodDataServer(std::shared_ptr<ITolvaneServerFactory> factory);
    virtual ~CDemodDataServer();
    CDemodDataServer(const CDemodDataServer&) = delete;
    CDemodDataServer& operator=(const CDemodDataServer&) = delete;

    void SetFrameSink(ITolvaneFrameSink* sink) { m_pSink = sink; }

    bool Connect(long uid, long token, const std::string& classIdText);
    // Any thread. A failed creation is reported (empty context).
    HRESULT CreateDataInterface(std::unique_ptr<ITolvaneDemodData>& made);
    HRESULT CheckConnection();
    HRESULT WaitForConnection();
    // With none: the client's own, made on first use. Refused unless granted with return code 0.
    HRESULT CheckSecurity(ITolvanePermission* permission = nullptr);
    bool PutCarrierLevel(short levelDbmv);
    bool PutFrequency(std::uint32_t hz);
    bool PutSymbolRate(std::uint16_t rate);
    bool PutMode(int mode);
    bool RequestTraces();
    bool HaltTraces();
    // Any thread: the collection thread passes its own object. FALSE: no packet.
    bool ReadTrace(DemodPacket* packet, ITolvaneDemodData* data = nullptr);
    void SkipStalePackets() { m_bSkipStale = true; }
    void Disconnect();
    HRESULT Ping();
    bool GetReportData(TolvaneReportData& data);
    bool GetServerTime(double& date);
    bool SaveSnapshot(const std::string& label, const DemodSnapshotBlock& block);
    bool RetrieveSnapshot(long uid, long token, std::string& label, std::string& user,
                          DemodSnapshotBlock& block);

    // The machine of every creation; the identity from the client settings (none: no blanket).
    void SetServerInfo(const std::string& machine, std::unique_ptr<CViewerServerInfo> info);
    std::string GetServerName() const;
    void SetToken(long token) { m_lToken = token; }
    long Token() const { return m_lToken; }
    long PortUid() const { return m_lUid; }
    bool IsConnected() const { return m_bConnected; }
    bool IsCollecting() const { return m_bCollecting; }
    int AcceptedMode(int which) const { return m_nAccepted[which]; }

    // Shows the message (on the GUI thread), halts, disconnects and asks the frame to end the program.
    void ReportError(HRESULT hr, const std::string& context);
    // The text of an error report.
    static std::string ErrorText(HRESULT hr, const std::string& context);
    // The collection thread's reported error, on the GUI thread (WM_DEMOD_THREAD_ERROR).
    void ShowPendingError();

    // Seams: the one-second pause between connection checks (the event loop keeps going), and the
    // "Connecting To Server" wait (answers the last result; connected set on success).
    void SetPause(std::function<void(int ms)> pause) { m_pause = std::move(pause); }
    void SetConnectWait(std::function<HRESULT(CDemodDataServer&, bool& connected)> wait)
    {
        m_connectWait = std::move(wait);
    }

private:
    void Quit(int exitCode);
    void ShowAndEnd(const std::string& text);
    bool SnapshotFailed(HRESULT hr, long code, const char* failureText);

    std::shared_ptr<ITolvaneServerFactory> m_factory;
    ITolvaneFrameSink* m_pSink = nullptr;
    std::thread::id m_guiThread;
    std::unique_ptr<ITolvaneDemodData> m_data;
    std::unique_ptr<ITolvanePermission> m_permission;
    std::unique_ptr<CViewerServerInfo> m_info;
    std::string m_strMachine;
    bool m_bHaveServerInfo = false;
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bCollecting{false};
    long m_lUid = 0;
    long m_lToken = 0;
    std::atomic<unsigned> m_nConnectionId{0};
    CLSID m_clsid{};
    // The read filter, shared with the collection thread.
    std::atomic<bool> m_bSkipStale{false};
    std::atomic<std::uint32_t> m_nLastSequence{0};
    std::atomic<int> m_nAccepted[2] = {0, 0};
    std::mutex m_acceptLock; // the two accepted modes change together
    std::mutex m_errorLock;
    std::vector<std::string> m_pendingErrors;
    std::function<void(int)> m_pause;
    std::function<HRESULT(CDemodDataServer&, bool&)> m_connectWait;
};
