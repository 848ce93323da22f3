// Stand-ins for the analyzer's tests: a scripted IDemodulationData that records its calls in order and can
// hold a read for as long as a test wants, a permission check and a snapshot log answering from scripts, the
// factory that makes them, and a frame sink that records the document's messages and title.
#pragma once

#include "Client/Tolvane/DemodAnalyzerDoc.h"
#include "Client/Tolvane/TolvaneFrameSink.h"
#include "Client/Tolvane/TolvaneServer.h"

#include "Ui/PostMessage.h"

#include <HOBRINLib.h>

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// A packet as the server sends it: mode, MER and level in hundredths, sequence number, symbols.
DemodWireData MakeWire(int mode, int mer, int level = 1000, std::uint32_t sequence = 0, int symbols = 2);

struct FakeDemodScript
{
    std::mutex lock;
    std::vector<std::string> calls;                      // "Name(args)" in order
    std::deque<std::pair<HRESULT, DemodWireData>> reads; // empty: E_PENDING-like empty reads
    HRESULT connectResult = S_OK;
    std::deque<HRESULT> checks; // DemodCheckConnection answers; S_OK when none left
    HRESULT putResult = S_OK;
    HRESULT requestResult = S_OK;
    std::atomic<int> readCalls{0};
    // While set, DemodReadTrace waits until released (a call stuck past its time-out).
    std::atomic<bool> blockReads{false};
    std::condition_variable released;
    std::atomic<bool> inBlockedRead{false};
    std::atomic<int> objectsAlive{0};
    void Record(const std::string& call)
    {
        std::lock_guard held(lock);
        calls.push_back(call);
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard held(lock);
        return calls;
    }
    void Release()
    {
        {
            std::lock_guard held(lock);
            blockReads = false;
        }
        released.notify_all();
    }
};

class CFakeDemodData final : public ITolvaneDemodData
{
public:
    explicit CFakeDemodData(std::shared_ptr<FakeDemodScript> script);
    ~CFakeDemodData() override;
    HRESULT DemodConnect(long token, long uid, short queueSize, unsigned& connectionId) override;
    HRESULT DemodCheckConnection(unsigned connectionId, long uid) override;
    HRESULT DemodDisconnect(unsigned connectionId, long uid) override;
    HRESULT DemodReqMultTrace(unsigned connectionId, long uid, long interval) override;
    HRESULT DemodHaltMultTrace(unsigned connectionId, long uid) override;
    HRESULT DemodReadTrace(unsigned connectionId, long uid, short mode, DemodWireData& data,
                           short& traces) override;
    HRESULT DemodPutFrequency(unsigned connectionId, long uid, std::uint32_t hz) override;
    HRESULT DemodPutCarrierLevel(unsigned connectionId, long uid, short level) override;
    HRESULT DemodPutSymbolRate(unsigned connectionId, long uid, std::uint16_t rate) override;
    HRESULT DemodPutMode(unsigned connectionId, long uid, short mode) override;
    HRESULT Ping() override;

private:
    std::shared_ptr<FakeDemodScript> m_script;
};

struct FakePermissionAnswer
{
    HRESULT hr = S_OK;
    long granted = 1;
    long code = 0;
};

struct FakeSnapshotStore
{
    std::vector<std::string> calls;
    long logResult = 0;        // LogSnapshot's, LogOCData's and LogProperties' return code
    HRESULT retrieveHr = S_OK; // RetrieveSnapshot's HRESULT
    std::string label, user;
    std::vector<std::uint8_t> bytes;
    Zephrin::Hobrin::DemodHistory history;
};

class CFakeServerFactory final : public ITolvaneServerFactory
{
public:
    void SetServer(const std::string& machine, CViewerServerInfo*) override { this->machine = machine; }
    HRESULT CreateDemodData(REFCLSID clsid, std::unique_ptr<ITolvaneDemodData>& made) override;
    HRESULT CreatePermission(std::unique_ptr<ITolvanePermission>& made) override;
    HRESULT CreateSnapshotLog(std::unique_ptr<ITolvaneSnapshotLog>& made) override;
    HRESULT GetReportData(long token, long uid, TolvaneReportData& data) override;
    HRESULT GetServerTime(double& date) override;

    std::shared_ptr<FakeDemodScript> script = std::make_shared<FakeDemodScript>();
    std::atomic<int> created{0};
    std::atomic<int> failCreationsFrom{-1}; // creations from this number on fail (-1: none)
    FakePermissionAnswer permission;
    int permissionChecks = 0;
    long lastPermissionBit = 0;
    std::atomic<int> creationDelayMs{0}; // each creation of a data object waits this long
    FakeSnapshotStore snapshots;
    TolvaneReportData report{"Unit 7", "Headend A", 3, 2, "Node 12", -1.5, 20.0};
    std::string machine;
};

// Records every message the document posts; Deliver() hands the queued ones over.
class CRecordingSink final : public QObject, public zp::ui::CMessageTarget, public ITolvaneFrameSink
{
public:
    CRecordingSink();
    ~CRecordingSink() override;
    std::shared_ptr<zp::ui::CPostTarget> PostTarget() override { return m_post; }
    void SetTitle(const std::string& text) override { title = text; }
    QWidget* Widget() override { return nullptr; }
    LPARAM OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Dispatches the posted messages.
    void Deliver();
    int Count(UINT msg) const;

    std::vector<std::pair<UINT, WPARAM>> messages;
    std::vector<int> quits;
    std::string title;
    CDemodDataServer* server = nullptr; // takes WM_DEMOD_THREAD_ERROR

private:
    std::shared_ptr<zp::ui::CPostTarget> m_post;
};

// A QCoreApplication for the tests that post (one per process).
void EnsureTestApplication();
