/*
 * Test doubles for the demodulation server, its permission check and snapshot log, and the
 * document's frame. CFakeServerFactory hands out objects that answer from state the factory owns,
 * so a test sets results there beforehand and reads the recorded calls there afterwards. The data
 * objects share one FakeDemodScript, whose mutex guards the call log and the queues of scripted
 * answers because reads may run on another thread. Messages go the other way: CRecordingSink notes
 * what reaches OnMessage, and Deliver pushes the queued ones through.
 */
#include "TolvaneFakes.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

// Builds a packet whose arrays keep a fixed size while the length fields tell how much of them
// counts. The symbols argument must not exceed 512, the size of the constellation array.
DemodWireData MakeWire(int mode, int mer, int level, std::uint32_t sequence, int symbols)
{
    DemodWireData wire;
    wire.sequenceNumber = sequence;
    wire.timeStamp = 1700000000;
    wire.mode = static_cast<std::int16_t>(mode);
    wire.mer = static_cast<std::int16_t>(mer);
    wire.carrierLevel = static_cast<std::int16_t>(level);
    wire.constellationLength = symbols;
    wire.constellation.assign(512, 0);
    // Each symbol packs two 16-bit halves: 300 * (n + 1) above, 0xFF00 below. Symbol 0 is
    // 0x012CFF00 and symbol 1 is 0x0258FF00. From n = 109 the upper half passes 32767 (300 * 110 =
    // 33000) and the packed value turns negative.
    for (int n = 0; n < symbols; ++n)
        wire.constellation[static_cast<std::size_t>(n)] =
            static_cast<std::int32_t>((static_cast<std::uint32_t>(300 * (n + 1)) << 16) | 0x0000FF00u);
    wire.fftLength = 4;
    wire.fft.assign(512, 7);
    wire.eqLength = 2;
    wire.eq.assign(64, 3);
    return wire;
}

// Together with the destructor this keeps objectsAlive equal to the number of live data objects,
// so a test can tell whether the code under test let go of them.
CFakeDemodData::CFakeDemodData(std::shared_ptr<FakeDemodScript> script) : m_script(std::move(script))
{
    ++m_script->objectsAlive;
}

CFakeDemodData::~CFakeDemodData()
{
    --m_script->objectsAlive;
}

HRESULT CFakeDemodData::DemodConnect(long token, long uid, short queueSize, unsigned& connectionId)
{
    m_script->Record("DemodConnect(" + std::to_string(token) + "," + std::to_string(uid) + "," +
                     std::to_string(queueSize) + ")");
    // The id is filled in even when the scripted result is a failure. The other methods ignore the
    // id they are given, so nothing here checks that a caller passes 41 back.
    connectionId = 41;
    return m_script->connectResult;
}

HRESULT CFakeDemodData::DemodCheckConnection(unsigned, long)
{
    // Record takes the script's mutex itself and that mutex is not recursive, so it has to run
    // before the lock below is taken.
    m_script->Record("DemodCheckConnection");
    std::lock_guard held(m_script->lock);
    if (m_script->checks.empty())
        return S_OK;
    // Answers are used up one per call. With checks holding one failure, the first call returns it
    // and the second returns S_OK.
    const HRESULT hr = m_script->checks.front();
    m_script->checks.pop_front();
    return hr;
}

HRESULT CFakeDemodData::DemodDisconnect(unsigned, long)
{
    m_script->Record("DemodDisconnect");
    return S_OK;
}

HRESULT CFakeDemodData::DemodReqMultTrace(unsigned, long, long interval)
{
    m_script->Record("DemodReqMultTrace(" + std::to_string(interval) + ")");
    return m_script->requestResult;
}

HRESULT CFakeDemodData::DemodHaltMultTrace(unsigned, long)
{
    m_script->Record("DemodHaltMultTrace");
    return S_OK;
}

HRESULT CFakeDemodData::DemodReadTrace(unsigned, long, short, DemodWireData& data, short& traces)
{
    // Counted before the lock and outside the call log, so a test sees the call even while it is
    // held up below.
    ++m_script->readCalls;
    std::unique_lock held(m_script->lock);
    if (m_script->blockReads)
    {
        m_script->inBlockedRead = true;
        // The wait gives up the mutex while it sleeps, which lets other calls be recorded and lets
        // Release clear blockReads under the same lock. The predicate keeps a spurious wake-up
        // from ending the hold early.
        m_script->released.wait(held, [this] { return !m_script->blockReads; });
        m_script->inBlockedRead = false;
    }
    // An empty queue leaves data and traces as the caller had them. S_FALSE still passes
    // SUCCEEDED, so callers have to compare the code itself.
    if (m_script->reads.empty())
        return S_FALSE;
    const HRESULT hr = m_script->reads.front().first;
    data = m_script->reads.front().second;
    m_script->reads.pop_front();
    // Counts the packets left after this one: with three queued, the first read reports 2 and the
    // last reports 0.
    traces = static_cast<short>(m_script->reads.size());
    return hr;
}

HRESULT CFakeDemodData::DemodPutFrequency(unsigned, long, std::uint32_t hz)
{
    // Recorded before the scripted result is returned, so a refused put shows in the log as well.
    // The other puts work alike.
    m_script->Record("DemodPutFrequency(" + std::to_string(hz) + ")");
    return m_script->putResult;
}

HRESULT CFakeDemodData::DemodPutCarrierLevel(unsigned, long, short level)
{
    m_script->Record("DemodPutCarrierLevel(" + std::to_string(level) + ")");
    return m_script->putResult;
}

HRESULT CFakeDemodData::DemodPutSymbolRate(unsigned, long, std::uint16_t rate)
{
    m_script->Record("DemodPutSymbolRate(" + std::to_string(rate) + ")");
    return m_script->putResult;
}

HRESULT CFakeDemodData::DemodPutMode(unsigned, long, short mode)
{
    m_script->Record("DemodPutMode(" + std::to_string(mode) + ")");
    return m_script->putResult;
}

HRESULT CFakeDemodData::Ping()
{
    m_script->Record("Ping");
    return S_OK;
}

namespace
{
// Answers from the factory's permission fields and writes the count and the last bit back to it.
// It holds a plain reference, so the factory must outlive it.
class CFakePermission final : public ITolvanePermission
{
public:
    explicit CFakePermission(CFakeServerFactory& factory) : m_factory(factory) {}
    HRESULT CheckPermission(long, long bit, long& granted, long& code) override
    {
        ++m_factory.permissionChecks;
        m_factory.lastPermissionBit = bit;
        granted = m_factory.permission.granted;
        code = m_factory.permission.code;
        return m_factory.permission.hr;
    }

private:
    CFakeServerFactory& m_factory;
};

// Logs into and retrieves from one store held by the factory, so a snapshot logged through one
// object can be retrieved through another. The data is kept even when logResult reports an error.
class CFakeSnapshotLog final : public ITolvaneSnapshotLog
{
public:
    explicit CFakeSnapshotLog(FakeSnapshotStore& store) : m_store(store) {}
    HRESULT LogSnapshot(long, long sourceId, const std::string& label, double, long& result) override
    {
        m_store.calls.push_back("LogSnapshot(" + std::to_string(sourceId) + "," + label + ")");
        m_store.label = label;
        result = m_store.logResult;
        return S_OK;
    }
    HRESULT LogOCData(long, const std::vector<std::uint8_t>& data, long& result) override
    {
        m_store.calls.push_back("LogOCData(" + std::to_string(data.size()) + ")");
        m_store.bytes = data;
        result = m_store.logResult;
        return S_OK;
    }
    HRESULT LogProperties(long, const Zephrin::Hobrin::DemodHistory& history, long& result) override
    {
        m_store.calls.push_back("LogProperties");
        m_store.history = history;
        result = m_store.logResult;
        return S_OK;
    }
    HRESULT RetrieveSnapshot(long, long uid, std::string& label, std::string& user, long& result) override
    {
        m_store.calls.push_back("RetrieveSnapshot(" + std::to_string(uid) + ")");
        label = m_store.label;
        // No log method sets user; a test that expects a name puts it in the store. Label and user
        // are filled in whatever retrieveHr says.
        user = m_store.user;
        result = 0;
        return m_store.retrieveHr;
    }
    HRESULT RetrieveProperties(long, Zephrin::Hobrin::DemodHistory& history, long& result) override
    {
        m_store.calls.push_back("RetrieveProperties");
        history = m_store.history;
        result = 0;
        return S_OK;
    }
    HRESULT RetrieveOCData(long, std::uint32_t bufferLength, std::vector<std::uint8_t>& data,
                           long& result) override
    {
        // The buffer length is recorded for the test to check, but does not shorten the bytes
        // returned.
        m_store.calls.push_back("RetrieveOCData(" + std::to_string(bufferLength) + ")");
        data = m_store.bytes;
        result = 0;
        return S_OK;
    }

private:
    FakeSnapshotStore& m_store;
};
} // namespace

HRESULT CFakeServerFactory::CreateDemodData(REFCLSID, std::unique_ptr<ITolvaneDemodData>& made)
{
    if (creationDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(creationDelayMs.load()));
    // Numbers start at 0 and failed attempts count too. With failCreationsFrom = 2, the first two
    // creations succeed and later ones fail, leaving made untouched. The count rises after the
    // delay, not before it.
    const int number = created++;
    if (failCreationsFrom >= 0 && number >= failCreationsFrom)
        return static_cast<HRESULT>(0x800706BA);
    made = std::make_unique<CFakeDemodData>(script);
    return S_OK;
}

HRESULT CFakeServerFactory::CreatePermission(std::unique_ptr<ITolvanePermission>& made)
{
    made = std::make_unique<CFakePermission>(*this);
    return S_OK;
}

HRESULT CFakeServerFactory::CreateSnapshotLog(std::unique_ptr<ITolvaneSnapshotLog>& made)
{
    made = std::make_unique<CFakeSnapshotLog>(snapshots);
    return S_OK;
}

HRESULT CFakeServerFactory::GetReportData(long, long, TolvaneReportData& data)
{
    data = report;
    return S_OK;
}

HRESULT CFakeServerFactory::GetServerTime(double& date)
{
    date = 45000.5;
    return S_OK;
}

CRecordingSink::CRecordingSink() : m_post(std::make_shared<zp::ui::CPostTarget>(this)) {}

CRecordingSink::~CRecordingSink()
{
    // PostTarget hands out shared ownership, so the target can outlive the sink and must be cut
    // off from it here.
    m_post->Detach();
}

LPARAM CRecordingSink::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    messages.emplace_back(msg, wParam);
    // Going through the signed pointer-sized type keeps a negative exit code: a wParam with all
    // bits set becomes -1.
    if (msg == WM_DEMOD_QUIT)
        quits.push_back(static_cast<int>(static_cast<std::intptr_t>(wParam)));
    else if (msg == WM_DEMOD_SNAPSHOT)
        delete[] reinterpret_cast<std::uint8_t*>(lParam);
    else if (msg == WM_DEMOD_THREAD_ERROR && server)
        server->ShowPendingError();
    return 0;
}

void CRecordingSink::Deliver()
{
    // Qt sends only the events of objects living in the calling thread, so call this on the sink's
    // thread. The second pass sends what the first left queued.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

int CRecordingSink::Count(UINT msg) const
{
    // Counts messages that have arrived; posts still in the queue are missed until Deliver runs.
    int n = 0;
    for (const auto& [m, w] : messages)
        n += m == msg ? 1 : 0;
    return n;
}

void EnsureTestApplication()
{
    if (!QCoreApplication::instance())
    {
        // QCoreApplication keeps references to argc and argv, so these are static to stay valid as
        // long as it does. An application that already exists is used as it is.
        static int argc = 1;
        static char name[] = "TolvaneTests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}
