/*
 * Runs a demodulator document in one of three ways: live collection from a server, a stored
 * snapshot or an imported text record. In live use a worker thread reads packets, steps the MER
 * trigger, converts levels, hands packets to the store and posts messages to the frame, while the
 * document starts, stops and configures it. Both sides share the collection state, and a run
 * record with its own lock tells when the thread is up and when it has ended. Settings are sent to
 * the server only after the thread is up. Snapshot and import fill the same document fields
 * without a thread.
 */
#include "Client/Tolvane/DemodAnalyzerDoc.h"

#include "Client/Tolvane/DemodImportExport.h"
#include "Client/Tolvane/LevelConvert.h"
#include "Client/Tolvane/TolvaneFrameSink.h"
#include "Client/Tolvane/TolvaneText.h"

#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "Common/FormatMessageText.h"
#include "Ui/UiService.h"

#include "HOBRINLib.h"
#include "Ui/DialogCodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
namespace TH = Zephrin::Hobrin;

// Waits up to the given time but wakes at once when a stop is requested. The predicate never holds
// and nothing notifies the condition, so only the timeout or the stop token ends the wait. True
// tells the caller to leave its loop.
bool DemodWaitDefault(std::stop_token stop, std::chrono::milliseconds time)
{
    std::mutex lock;
    std::condition_variable_any never;
    std::unique_lock held(lock);
    (void)never.wait_for(held, stop, time, [] { return false; });
    return stop.stop_requested();
}

std::string DemodLiveTitle(const std::string& portName)
{
    return FormatMessageText(tolvane_text::kTitleFormat, {tolvane_text::kAppTitle, portName});
}

// A DWORD value of an open key; FALSE when missing or not 4 bytes.
bool DemodReadDword(HKEY key, const char* subKey, const char* name, std::int64_t& value)
{
    HKEY sub = nullptr;
    if (RegOpenKeyEx(key, subKey, 0, KEY_READ, &sub) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    // The size goes in as the buffer's capacity and comes back as the stored length, which the
    // test below compares. The key is closed before any result is judged, so both outcomes release
    // it.
    const LONG rc = RegQueryValueEx(sub, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    RegCloseKey(sub);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof data)
        return false;
    // A DWORD is unsigned, so the wider result is never negative: 0xFFFFFFFF arrives as 4294967295
    // and fails the callers' upper limits.
    value = data;
    return true;
}

bool DemodInList(std::int64_t value, std::initializer_list<std::int64_t> allowed)
{
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

constexpr const char* kDemodQamKey = "QAM Properties";
constexpr const char* kDemodStripKey = "Strip Chart Properties";
} // namespace

// Advances the trigger by one packet. True tells the collection thread to pass the packet to
// AccumulatePacket instead of AddPacket, which only the filter mode asks for. The stop mode just
// changes the state and the countdown; ending the collection is left to the thread.
bool MerTriggerStep(CDemodCollectionState& state, int merHundredths)
{
    switch (state.triggerMode.load())
    {
    case MER_TRIGGER_OFF:
        state.triggerState = MER_STATE_OFF;
        return false;
    case MER_TRIGGER_FILTER:
        // The comparison is strict and in hundredths: at a level of 2500 (25.00 dB) a packet of
        // 2501 is filtered and one of 2500 is not. A packet that fails the test leaves
        // triggerState as it was.
        if (merHundredths > state.triggerLevel)
        {
            state.triggerState = MER_STATE_TRIGGERED;
            return true;
        }
        return false;
    case MER_TRIGGER_STOP:
        // The packet that trips the trigger only loads the countdown. Each later one takes one off
        // whatever its MER, so a recovery does not cancel the stop.
        if (state.triggerState == MER_STATE_ARMED && merHundredths <= state.triggerLevel)
        {
            state.countdown = kMerStopCountdown;
            state.triggerState = MER_STATE_TRIGGERED;
        }
        else if (state.triggerState == MER_STATE_TRIGGERED)
            --state.countdown;
        return false;
    default:
        return false;
    }
}

CDemodAnalyzerDoc::CDemodAnalyzerDoc(std::shared_ptr<ITolvaneServerFactory> factory)
    : m_server(std::make_shared<CDemodDataServer>(std::move(factory))),
      m_record(std::make_unique<CDemodImportExport>()), m_wait(DemodWaitDefault)
{
    // A live launch or an import replaces this zero date; a snapshot launch leaves it.
    m_startDate.m_dtValue.m_dt = 0.0;
}

CDemodAnalyzerDoc::~CDemodAnalyzerDoc()
{
    // jthread's destructor asks each thread to stop and joins it, the abandoned ones included: none
    // outlives the document.
    if (m_thread.joinable())
        m_thread.request_stop();
    // All stops are requested before the first join begins, so the threads wind down side by side
    // instead of one after another.
    for (auto& [thread, run] : m_abandoned)
        thread.request_stop();
}

// The sink is not owned and may be null, so each use tests it. The thread takes its post target
// when it is started, so a sink set later does not reach a running thread.
void CDemodAnalyzerDoc::SetFrameSink(ITolvaneFrameSink* sink)
{
    m_pSink = sink;
    m_server->SetFrameSink(sink);
}

// Without a sink or a post target the message is dropped, and the caller is not told.
void CDemodAnalyzerDoc::PostToFrame(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (m_pSink)
        if (auto target = m_pSink->PostTarget())
            (void)target->Post(msg, wParam, lParam);
}

void CDemodAnalyzerDoc::Quit(int exitCode)
{
    if (m_pSink)
        PostDemodQuit(m_pSink->PostTarget(), exitCode);
}

// The order of steps matters: the units come before any level conversion, the connection and the
// security check before the report, and the property sheet before collection, so that the values
// chosen there are the ones sent to the server. Each early return leaves collection unstarted.
void CDemodAnalyzerDoc::LaunchDemodAnalyzer(long uid, const std::string& classId, const std::string& server,
                                            long token, short units, const std::string& portName)
{
    m_strPortName = portName;
    m_startDate = CZPDateTime::GetCurrentTime();
    m_nDocMode = DEMOD_DOC_LIVE;
    if (units < 0 || units > 2)
    {
        (void)zp::ui::UiMessageBox(m_pSink ? m_pSink->Widget() : nullptr, tolvane_text::kUnitsNotSupported,
                                   zp::ui::MB_OK);
        Quit(0);
        return;
    }
    // The level held so far counts as dBmV (units 0). From here on m_qam.carrierLevel is kept in
    // the document's units, and whatever sends or saves it converts a copy back.
    m_state->units = units;
    (void)ConvertLevelHundredths(m_qam.carrierLevel, 0, units);
    if (m_pSink)
        m_pSink->SetTitle(DemodLiveTitle(portName));
    SetServerName(server);
    if (!m_server->Connect(uid, token, classId))
    {
        Quit(0);
        return;
    }
    if (FAILED(m_server->CheckSecurity()))
    {
        Quit(0);
        return;
    }
    if (!m_server->GetReportData(m_report))
        return; // reported: the program ends
    m_dTpc = m_report.testPointComp;
    // The property sheet, modal, before any packet is read; its pages apply their values.
    if (m_pSink)
        m_pSink->RunCommand(kDemodPropertiesCommand);
    // The program was ended while the sheet was up (its window closed, SIGTERM): nothing more to start.
    if (!m_server->IsConnected())
        return;
    StartCollection();
    // The flags are raised before the message is posted, so the receiver finds the full set
    // marked. The strip chart pair below follows the same order.
    m_qamChanged.fill(true);
    PostToFrame(WM_DEMOD_QAM_APPLIED);
    m_stripChanged.fill(true);
    PostToFrame(WM_DEMOD_STRIP_APPLIED);
}

// Fills the document from one stored history: report, frequency limits, statistics, settings and
// marker, then passes the chart data to the frame. No thread is started and no packets go into the
// store, which is why the marker's packet is kept apart in m_snapshotMarker. If the retrieval
// fails, none of these are filled.
void CDemodAnalyzerDoc::LaunchDemodAnalyzerSnapshot(long snapshotUid, long token, const std::string& server)
{
    m_nDocMode = DEMOD_DOC_SNAPSHOT;
    SetServerName(server);
    DemodSnapshotBlock block;
    if (!m_server->RetrieveSnapshot(snapshotUid, token, m_strSnapshotLabel, m_strSnapshotUser, block))
        return;
    const TH::DemodHistory& h = *block.history;
    if (m_pSink)
        m_pSink->SetTitle(h.mTitle);
    m_report.qnbLocation = h.mAddress;
    m_report.qnbLabel = h.mLocation;
    m_report.portLocation = h.mDefaultLocation;
    m_dFreqLow = h.mMinFrequency;
    m_dFreqHigh = h.mMaxFrequency;
    m_dTpc = m_report.testPointComp = h.mTpc;
    m_report.maxInputPower = h.mMaxInputLevel;
    m_report.slot = h.mSlot;
    m_report.port = h.mPort;
    m_strModelNumber = h.mJbnModelNumber;
    m_strPortName = h.mJbnPortName;
    m_state->units = h.mUnits;
    {
        auto lock = m_state->store.Lock();
        DemodStatistics& s = m_state->store.Statistics();
        const TH::DemodRunningStats& r = h.mRunningStats;
        s.packetCount = static_cast<std::uint32_t>(r.mPacketCount);
        s.filteredPacketCount = static_cast<std::uint32_t>(r.mFilteredPacketCount);
        // The history holds averages while the store works with sums, so each sum is rebuilt as
        // count times average: 200 packets averaging 35.5 give 7100.
        s.levelSum = s.packetCount * r.mLevelAvg;
        s.levelMax = r.mLevelMax;
        s.levelMin = r.mLevelMin;
        s.merSum = s.packetCount * r.mMerAvg;
        s.merMax = r.mMerMax;
        s.merMin = r.mMerMin;
    }
    m_qam.frequency = static_cast<std::uint32_t>(h.mDemodProps.mFrequency);
    m_qam.carrierLevel = h.mDemodProps.mCarrierLevel;
    m_qam.standard = h.mDemodProps.mStandard;
    m_qam.symbolRate = h.mDemodProps.mSymRate;
    m_qam.mode = h.mDemodProps.mMode;
    m_strip.levelScale = h.mStripChartProps.mLevelScale;
    m_strip.triggerMode = h.mStripChartProps.mMerTrigger;
    m_strip.triggerLevel = h.mStripChartProps.mMerTriggerLevel;
    // Trigger mode and level live twice, in m_strip for the settings and in m_state, which
    // MerTriggerStep reads. Both copies have to be written together, or the thread would go on
    // with the old values.
    m_state->triggerMode = m_strip.triggerMode;
    m_state->triggerLevel = m_strip.triggerLevel;
    // Only the bottom of the range decides. Values other than 0, 10 and 15, the regular 5
    // included, give range 1. This is the inverse of the switch in BuildHistory, so a new range
    // has to be added to both.
    switch (h.mStripChartProps.mMerRangeBottom)
    {
    case 0:
        m_strip.merRange = 0;
        break;
    case 10:
        m_strip.merRange = 2;
        break;
    case 15:
        m_strip.merRange = 3;
        break;
    default:
        m_strip.merRange = 1;
        break;
    }
    const TH::DemodMarkerData& m = h.mMarkerData;
    m_snapshotMarker = DemodPacket{};
    m_snapshotMarker.timeStamp = static_cast<std::uint32_t>(m.mTimeStamp);
    m_snapshotMarker.carrierLevel = m.mCarrierLevel;
    m_snapshotMarker.carrierOffset = m.mCarrierOffset;
    m_snapshotMarker.symbolOffset = m.mSymbolOffset;
    m_snapshotMarker.mer = m.mMer;
    m_snapshotMarker.mode = m.mMode;
    m_snapshotMarker.macAddressLow = static_cast<std::uint32_t>(m.mMacAddressLow);
    m_snapshotMarker.macAddressHigh = static_cast<std::uint32_t>(m.mMacAddressHigh);
    m_snapshotMarker.symbolCount = static_cast<std::uint16_t>(m.mConstNumSymbols);
    m_snapshotMarker.erredSymbolCount = m.mConstNumErredSymbols;
    m_snapshotMarker.fftStartFrequency = static_cast<std::uint32_t>(m.mFftStartFreq);
    m_snapshotMarker.fftStepFrequency = static_cast<std::uint32_t>(m.mFftStepFreq);
    m_snapshotMarker.fftPointCount = static_cast<std::uint16_t>(m.mFftNumDataPoints);
    m_snapshotMarker.eqPointCount = static_cast<std::uint16_t>(m.mEqNumDataPoints);
    // The receiver of WM_USER+6 frees the buffer.
    auto* buffer = new std::uint8_t[block.chartData.size() + 1];
    // The buffer is one byte longer than the data, so it is never a zero-length allocation, while
    // the size posted is the data's own. The copy is skipped for an empty vector, whose data
    // pointer may be null.
    if (!block.chartData.empty())
        std::memcpy(buffer, block.chartData.data(), block.chartData.size());
    PostToFrame(WM_DEMOD_SNAPSHOT, block.chartData.size(), reinterpret_cast<LPARAM>(buffer));
}

void CDemodAnalyzerDoc::LaunchDemodAnalyzerImport(const std::string& path, long token,
                                                  const std::string& server)
{
    m_nDocMode = DEMOD_DOC_IMPORT;
    // ImportRecord replaces this with the record's own date once it has read the Start Date line.
    m_startDate = CZPDateTime::GetCurrentTime();
    m_server->SetToken(token);
    SetServerName(server);
    // The record's server line leaves this server as it is; the level units stay the document's.
    ImportRecord(path);
}

void CDemodAnalyzerDoc::SetFreqRange(double lowestMHz, double highestMHz)
{
    m_dFreqLow = lowestMHz;
    m_dFreqHigh = highestMHz;
}

void CDemodAnalyzerDoc::SetJBNModelNumber(const std::string& modelNumber)
{
    m_strModelNumber = modelNumber;
}

void CDemodAnalyzerDoc::SetServerName(const std::string& server)
{
    m_server->SetServerInfo(server, CViewerServerInfo::Build(server));
}

void CDemodAnalyzerDoc::CheckSecurity()
{
    if (FAILED(m_server->CheckSecurity()))
        Quit(0);
}

// The thread has to be up before RequestTraces goes out, so that the first traces find a reader.
// The calls to the server form one chain: the first that is refused skips the rest and ends the
// program.
void CDemodAnalyzerDoc::StartCollection()
{
    m_state->marker = 0;
    if (!StartCollectionThread())
    {
        m_state->collectionStopped = true;
        return;
    }
    // The server is given dBmV, so a copy is converted and m_qam keeps the document's units.
    std::int16_t level = m_qam.carrierLevel;
    (void)ConvertLevelHundredths(level, m_state->units, 0);
    if (!m_server->PutCarrierLevel(level) || !m_server->PutFrequency(m_qam.frequency) ||
        !m_server->PutMode(m_qam.mode) ||
        !m_server->PutSymbolRate(static_cast<std::uint16_t>(m_qam.symbolRate)) || !m_server->RequestTraces())
        Quit(0);
}

// Returns true only once the thread has reported itself up. There is at most one current thread:
// one that has ended is joined and replaced, while one still running is kept and its report
// awaited again.
bool CDemodAnalyzerDoc::StartCollectionThread()
{
    if (m_thread.joinable() && m_run)
    {
        std::unique_lock lock(m_run->lock);
        // A thread may have ended by itself, after a trigger stop for example, and still be
        // joinable. It must be joined here, or the block below would not start a new one. Setting
        // ended is almost its last act, so the join is short.
        if (m_run->ended)
        {
            lock.unlock();
            m_thread.join();
        }
    }
    if (!m_thread.joinable())
    {
        // Each thread gets a run record of its own. A thread given up earlier goes on reporting
        // through its old record and cannot be mistaken for the new one.
        m_run = std::make_shared<ThreadRun>();
        // The thread shares ownership of the state, the server and the run record and gets no
        // pointer to the document, so it can finish a slow call after the document has stopped
        // treating it as current.
        m_thread = std::jthread(CollectionThreadProc, m_state, m_server,
                                m_pSink ? m_pSink->PostTarget() : nullptr, m_run, m_wait);
    }
    std::unique_lock lock(m_run->lock);
    // Waiting for ended as well as up catches a thread that could not create its data interface at
    // once, instead of sitting out the whole of m_upTime.
    if (m_run->changed.wait_for(lock, m_upTime, [this] { return m_run->up || m_run->ended; }) && m_run->up)
        return true;
    // The thread needs this lock to report its end, so joining while holding it would never
    // return.
    lock.unlock();
    // Not up in time: stop it and wait for it, so that it never reads beside a later thread.
    m_thread.request_stop();
    m_thread.join();
    m_state->collectionStopped = true;
    return false;
}

// Halts the traces at the server, then asks the thread to stop and waits at most m_stopTime, so a
// read that hangs cannot hold up the caller for good. Either way the document ends up with no
// current thread, and the marker is placed on what was stored.
void CDemodAnalyzerDoc::StopCollection()
{
    (void)m_server->HaltTraces();
    if (m_thread.joinable())
    {
        m_thread.request_stop();
        bool ended = false;
        {
            std::unique_lock lock(m_run->lock);
            ended = m_run->changed.wait_for(lock, m_stopTime, [this] { return m_run->ended; });
        }
        if (ended)
            m_thread.join();
        else
        {
            // Stuck in a call: it keeps the shared state alive, stores nothing more and is joined when the
            // document goes.
            m_abandoned.emplace_back(std::move(m_thread), m_run);
        }
        // After the join or the move m_thread is no longer joinable; with the record dropped too,
        // the next start builds a fresh pair.
        m_run.reset();
        m_state->collectionStopped = true;
    }
    // Erasing an entry destroys its jthread, which joins it. Only runs that have ended are picked,
    // so this does not block on a thread still stuck in a call.
    std::erase_if(m_abandoned,
                  [](auto& entry)
                  {
                      std::lock_guard lock(entry.second->lock);
                      return entry.second->ended;
                  });
    PlaceMarker();
}

// Counts the threads that are still running. Those that have ended since stay in the list,
// uncounted, until the next StopCollection or the destructor removes them.
int CDemodAnalyzerDoc::AbandonedThreads() const
{
    int running = 0;
    for (const auto& [thread, run] : m_abandoned)
    {
        std::lock_guard lock(run->lock);
        running += run->ended ? 0 : 1;
    }
    return running;
}

// The marker is an index counted back from the newest packet: 0 is the newest and 1 - stored the
// oldest. With 5 packets it goes to -4, the oldest; from 11 packets on it goes to -10, or after a
// trigger stop to the packet that tripped the trigger.
void CDemodAnalyzerDoc::PlaceMarker()
{
    const int stored = m_state->store.StoredCount();
    if (stored == 0)
        m_state->marker = 0;
    else if (stored < 11)
        m_state->marker = 1 - stored;
    else if (m_state->triggerState != MER_STATE_STOPPED)
        m_state->marker = -10;
    else
        m_state->marker = -kMerStopCountdown;
}

// Empties the store without stopping a running thread. A countdown under way is given up, because
// the armed state makes the next low packet load it afresh.
void CDemodAnalyzerDoc::ResetData()
{
    m_state->overrangeCount = 0;
    m_state->overrangeFlag = false;
    m_state->marker = 0;
    if (m_state->triggerMode != MER_TRIGGER_OFF)
        m_state->triggerState = MER_STATE_ARMED;
    m_state->store.Reset();
}

// Readies the trigger again without touching the stored packets or the marker. With the trigger
// off, the state must stay off, hence the test.
void CDemodAnalyzerDoc::ArmTrigger()
{
    if (m_state->triggerMode != MER_TRIGGER_OFF)
        m_state->triggerState = MER_STATE_ARMED;
}

// Collection ends before the disconnect, because the thread reads through the same server object.
void CDemodAnalyzerDoc::Shutdown()
{
    // Both tests are needed: a thread that ended by itself has already set collectionStopped but
    // still has to be joined.
    if (!m_state->collectionStopped || m_thread.joinable())
        StopCollection();
    if (m_server->IsConnected())
        m_server->Disconnect();
    Quit(0);
}

// Copies the values that differ and raises one flag for each: 0 for frequency, 1 for carrier
// level, 3 for symbol rate and 4 for mode. Flags raised earlier stay raised. The standard is not
// compared here, so a caller that changes it stores it itself, and nothing is sent to the server.
bool CDemodAnalyzerDoc::ApplyQamProperties(const DemodQamValues& values)
{
    bool changed = false;
    if (values.carrierLevel != m_qam.carrierLevel)
    {
        m_qam.carrierLevel = values.carrierLevel;
        m_qamChanged[1] = changed = true;
    }
    if (values.frequency != m_qam.frequency)
    {
        m_qam.frequency = values.frequency;
        m_qamChanged[0] = changed = true;
    }
    if (values.mode != m_qam.mode)
    {
        m_qam.mode = values.mode;
        m_qamChanged[4] = changed = true;
    }
    if (values.symbolRate != m_qam.symbolRate)
    {
        m_qam.symbolRate = values.symbolRate;
        m_qamChanged[3] = changed = true;
    }
    return changed;
}

bool CDemodAnalyzerDoc::ApplyStripChartProperties(const DemodStripValues& values)
{
    // The flags are cleared first, so afterwards they describe this call alone.
    m_stripChanged.fill(false);
    bool changed = false;
    if (values.levelScale != m_strip.levelScale)
    {
        m_strip.levelScale = values.levelScale;
        m_stripChanged[1] = changed = true;
    }
    if (values.merRange != m_strip.merRange)
    {
        m_strip.merRange = values.merRange;
        m_stripChanged[0] = changed = true;
    }
    if (values.triggerMode != m_strip.triggerMode)
    {
        m_strip.triggerMode = values.triggerMode;
        m_state->triggerMode = values.triggerMode;
        // A new mode starts the trigger over, so a state or countdown reached under the old mode
        // is not carried into it.
        m_state->triggerState = values.triggerMode != MER_TRIGGER_OFF ? MER_STATE_ARMED : MER_STATE_OFF;
        m_stripChanged[2] = changed = true;
    }
    if (values.triggerLevel != m_strip.triggerLevel)
    {
        m_strip.triggerLevel = values.triggerLevel;
        m_state->triggerLevel = values.triggerLevel;
        // The mode tested is the new one, already stored above. Only the stop mode has to be armed
        // again for a new level; the filter compares each packet afresh.
        if (m_strip.triggerMode == MER_TRIGGER_STOP)
            m_state->triggerState = MER_STATE_ARMED;
        m_stripChanged[3] = changed = true;
    }
    return changed;
}

// Gathers the document into a history that LaunchDemodAnalyzerSnapshot can read back, so a field
// added here needs its counterpart there. Levels stay in the document's units, and the units
// travel with them.
Zephrin::Hobrin::DemodHistory CDemodAnalyzerDoc::BuildHistory() const
{
    TH::DemodHistory h{};
    h.mTitle = DemodLiveTitle(m_strPortName);
    h.mAddress = m_report.qnbLocation;
    h.mLocation = m_report.qnbLabel;
    h.mDefaultLocation = m_report.portLocation;
    h.mMinFrequency = m_dFreqLow;
    h.mMaxFrequency = m_dFreqHigh;
    h.mMaxInputLevel = m_report.maxInputPower;
    h.mTpc = m_dTpc;
    h.mSlot = m_report.slot;
    h.mPort = m_report.port;
    h.mJbnModelNumber = m_strModelNumber;
    h.mJbnPortName = m_strPortName;
    h.mUnits = static_cast<short>(m_state->units.load());
    h.mUid = static_cast<int>(m_server->PortUid());
    {
        // The collection thread may be adding packets meanwhile. One lock spans the statistics and
        // the marker's packet, and the pointer from GetPacket is used only while it is held.
        auto lock = m_state->store.Lock();
        const DemodStatistics& s = m_state->store.Statistics();
        h.mRunningStats.mPacketCount = static_cast<int>(s.packetCount);
        h.mRunningStats.mFilteredPacketCount = static_cast<int>(s.filteredPacketCount);
        h.mRunningStats.mLevelAvg = s.LevelAverage();
        h.mRunningStats.mMerAvg = s.MerAverage();
        h.mRunningStats.mLevelMax = s.levelMax;
        h.mRunningStats.mLevelMin = s.levelMin;
        h.mRunningStats.mMerMax = s.merMax;
        h.mRunningStats.mMerMin = s.merMin;
        // Without a packet at the marker, the marker data stays as the initialization of h left
        // it.
        if (const DemodPacket* p = m_state->store.GetPacket(m_state->marker))
        {
            TH::DemodMarkerData& m = h.mMarkerData;
            // Unsigned fields pass through signed ones of the same width and come back by the
            // reverse cast with the same bits: 3000000000 travels as -1294967296.
            m.mTimeStamp = static_cast<int>(p->timeStamp);
            m.mCarrierLevel = p->carrierLevel;
            m.mCarrierOffset = p->carrierOffset;
            m.mSymbolOffset = p->symbolOffset;
            m.mMer = p->mer;
            m.mMode = static_cast<short>(p->mode);
            m.mMacAddressLow = static_cast<int>(p->macAddressLow);
            m.mMacAddressHigh = static_cast<int>(p->macAddressHigh);
            m.mConstNumSymbols = static_cast<short>(p->symbolCount);
            m.mConstNumErredSymbols = p->erredSymbolCount;
            m.mFftStartFreq = static_cast<int>(p->fftStartFrequency);
            m.mFftStepFreq = static_cast<int>(p->fftStepFrequency);
            m.mFftNumDataPoints = static_cast<short>(p->fftPointCount);
            m.mEqNumDataPoints = static_cast<short>(p->eqPointCount);
        }
    }
    h.mDemodProps.mFrequency = static_cast<int>(m_qam.frequency);
    h.mDemodProps.mCarrierLevel = m_qam.carrierLevel;
    h.mDemodProps.mStandard = static_cast<short>(m_qam.standard);
    h.mDemodProps.mSymRate = m_qam.symbolRate;
    h.mDemodProps.mMode = static_cast<short>(m_qam.mode);
    h.mStripChartProps.mLevelScale = static_cast<short>(m_strip.levelScale);
    h.mStripChartProps.mMerTrigger = static_cast<short>(m_strip.triggerMode);
    h.mStripChartProps.mMerTriggerLevel = m_strip.triggerLevel;
    // Each range spans 30 dB. The default branch covers range 1, which runs from 5 to 35.
    switch (m_strip.merRange)
    {
    case 0:
        h.mStripChartProps.mMerRangeTop = 30;
        h.mStripChartProps.mMerRangeBottom = 0;
        break;
    case 2:
        h.mStripChartProps.mMerRangeTop = 40;
        h.mStripChartProps.mMerRangeBottom = 10;
        break;
    case 3:
        h.mStripChartProps.mMerRangeTop = 45;
        h.mStripChartProps.mMerRangeBottom = 15;
        break;
    default:
        h.mStripChartProps.mMerRangeTop = 35;
        h.mStripChartProps.mMerRangeBottom = 5;
        break;
    }
    return h;
}

// Starts from the current values and replaces only those that are present and acceptable, so a
// missing or bad entry keeps its present setting. The results go through the Apply methods, so
// that change flags and trigger state follow. The document's units must be set beforehand, since
// the stored level is converted to them.
void CDemodAnalyzerDoc::LoadSettings(HKEY settings)
{
    DemodQamValues qam = m_qam;
    std::int64_t v = 0;
    if (DemodReadDword(settings, kDemodQamKey, "Frequency", v) && v > 0)
        qam.frequency = static_cast<std::uint32_t>(v);
    if (DemodReadDword(settings, kDemodQamKey, "Carrier Level", v))
    {
        // Stored in dBmV as a 16-bit value; read back in the level units.
        auto level = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
        // Accepts a bare 16-bit value or one sign-extended to 32 bits: 0x0000FC18 and 0xFFFFFC18
        // both read as -1000, that is -10.00 dBmV. A value such as 0x00012345 is neither, and is
        // ignored.
        if (static_cast<std::uint32_t>(v) <= 0xFFFFu || static_cast<std::int32_t>(v) == level)
        {
            (void)ConvertLevelHundredths(level, 0, m_state->units);
            qam.carrierLevel = level;
        }
    }
    if (DemodReadDword(settings, kDemodQamKey, "Standard", v) && v == 0)
        qam.standard = 0;
    if (DemodReadDword(settings, kDemodQamKey, "Symbol Rate", v) &&
        DemodInList(v, {160, 320, 640, 1280, 2560, 5120}))
        qam.symbolRate = static_cast<std::int16_t>(v);
    if (DemodReadDword(settings, kDemodQamKey, "Mode", v) && v >= 0 && v <= 4)
        qam.mode = static_cast<int>(v);
    (void)ApplyQamProperties(qam);
    // ApplyQamProperties does not carry the standard over, so it is copied separately.
    m_qam.standard = qam.standard;
    DemodStripValues strip = m_strip;
    if (DemodReadDword(settings, kDemodStripKey, "MER Range", v) && v >= 0 && v <= 3)
        strip.merRange = static_cast<int>(v);
    if (DemodReadDword(settings, kDemodStripKey, "Level Scale", v) && DemodInList(v, {2, 5, 10}))
        strip.levelScale = static_cast<int>(v);
    if (DemodReadDword(settings, kDemodStripKey, "MER Trigger", v) && v >= 0 && v <= 2)
        strip.triggerMode = static_cast<int>(v);
    // 0x7FFF is the largest value the 16-bit level can hold, so the cast below cannot change it.
    if (DemodReadDword(settings, kDemodStripKey, "MER Trigger Level", v) && v >= 0 && v <= 0x7FFF)
        strip.triggerLevel = static_cast<std::int16_t>(v);
    (void)ApplyStripChartProperties(strip);
}

// Writes the values under the names LoadSettings looks up. A key that cannot be opened or a value
// that cannot be written is passed over silently, and the remaining values are still tried.
void CDemodAnalyzerDoc::SaveSettings(HKEY settings) const
{
    const auto write = [settings](const char* subKey, const char* name, DWORD value)
    {
        HKEY sub = nullptr;
        if (RegCreateKeyEx(settings, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &sub,
                           nullptr) != ERROR_SUCCESS)
            return;
        (void)RegSetValueEx(sub, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(sub);
    };
    // The level is saved in dBmV whatever the display units, so a later run with other units reads
    // the same level.
    std::int16_t level = m_qam.carrierLevel;
    (void)ConvertLevelHundredths(level, m_state->units, 0);
    write(kDemodQamKey, "Frequency", m_qam.frequency);
    // The cast through a signed 32-bit value extends the sign, so -1000 is stored as 0xFFFFFC18, a
    // form LoadSettings accepts.
    write(kDemodQamKey, "Carrier Level", static_cast<DWORD>(static_cast<std::int32_t>(level)));
    write(kDemodQamKey, "Standard", static_cast<DWORD>(m_qam.standard));
    write(kDemodQamKey, "Symbol Rate", static_cast<DWORD>(m_qam.symbolRate));
    write(kDemodQamKey, "Mode", static_cast<DWORD>(m_qam.mode));
    write(kDemodStripKey, "MER Range", static_cast<DWORD>(m_strip.merRange));
    write(kDemodStripKey, "Level Scale", static_cast<DWORD>(m_strip.levelScale));
    write(kDemodStripKey, "MER Trigger", static_cast<DWORD>(m_strip.triggerMode));
    write(kDemodStripKey, "MER Trigger Level", static_cast<DWORD>(m_strip.triggerLevel));
}

// The worker's loop: read a trace, step the trigger, store the packet, tell the frame, wait. It
// works only on the objects passed to it and not on document members, so it can go on while the
// document has moved to another thread. Both ways out call finish, on which StartCollectionThread
// and StopCollection wait.
void CDemodAnalyzerDoc::CollectionThreadProc(std::stop_token stop,
                                             std::shared_ptr<CDemodCollectionState> state,
                                             std::shared_ptr<CDemodDataServer> server,
                                             std::shared_ptr<zp::ui::CPostTarget> post,
                                             std::shared_ptr<ThreadRun> run, WaitFunction wait)
{
    const auto finish = [&run]
    {
        std::lock_guard lock(run->lock);
        run->ended = true;
        run->changed.notify_all();
    };
    const auto postToFrame = [&post](UINT msg, WPARAM wParam = 0)
    {
        if (post)
            (void)post->Post(msg, wParam);
    };
    std::unique_ptr<ITolvaneDemodData> data;
    if (FAILED(server->CreateDataInterface(data)) || !data)
    {
        finish();
        return;
    }
    // Set before the thread reports itself up, so a caller returning from StartCollectionThread
    // already finds collection marked as running and the trigger armed.
    state->collectionStopped = false;
    if (state->triggerMode != MER_TRIGGER_OFF)
        state->triggerState = MER_STATE_ARMED;
    {
        std::lock_guard lock(run->lock);
        run->up = true;
        run->changed.notify_all();
    }
    using std::chrono::milliseconds;
    // The wait after a packet. Each empty read waits 50 ms and takes 500 ms off it, so a single
    // empty read brings it to 0 and the next packet is followed by another read at once. After
    // that packet it is back at 500.
    milliseconds pause{500};
    while (!stop.stop_requested())
    {
        DemodPacket packet;
        const bool got = server->ReadTrace(&packet, data.get());
        if (stop.stop_requested())
            break; // nothing is stored or posted after the stop
        if (got)
        {
            bool stopped = false;
            // An overrange packet is counted and flagged but neither stored nor shown to the
            // trigger, so it does not use up the countdown. The next ordinary packet lowers the
            // flag; the count stays until ResetData.
            if (packet.status == kDemodStatusOverrange)
            {
                ++state->overrangeCount;
                state->overrangeFlag = true;
                postToFrame(WM_DEMOD_OVERRANGE);
            }
            else
            {
                state->overrangeFlag = false;
                // The trigger sees the packet first, because its answer decides how the store
                // takes it. The level is then converted before storing, so the store holds levels
                // in the document's units.
                const bool filtered = MerTriggerStep(*state, packet.mer);
                (void)ConvertLevelHundredths(packet.carrierLevel, 0, state->units);
                if (filtered)
                    state->store.AccumulatePacket(packet);
                else
                    state->store.AddPacket(packet);
                postToFrame(WM_DEMOD_PACKET, static_cast<WPARAM>(packet.mode));
                // Tested after the packet is stored, so the last one counted is kept too. With a
                // countdown of 3, a trigger tripped by packet 10 ends the run after packet 13, and
                // index -3 is packet 10 again.
                if (state->triggerMode == MER_TRIGGER_STOP && state->triggerState == MER_STATE_TRIGGERED &&
                    state->countdown <= 0)
                {
                    state->triggerState = MER_STATE_STOPPED;
                    state->marker = -kMerStopCountdown;
                    postToFrame(WM_DEMOD_STOPPED);
                    stopped = true;
                }
            }
            // No wait at all after a packet that followed an empty read.
            if (pause.count() > 0 ? wait(stop, pause) : stop.stop_requested())
                break;
            pause = milliseconds{500};
            if (stopped)
                break;
        }
        else
        {
            if (wait(stop, milliseconds{50}))
                break;
            pause = std::max(milliseconds{0}, pause - milliseconds{500});
        }
    }
    // A stop asked for by the GUI thread marks collection stopped there (a later thread may already run).
    if (!stop.stop_requested())
        state->collectionStopped = true;
    // The data interface is released on the thread that created it, and before the end is
    // reported, so whoever sees ended can rely on its being gone.
    data.reset();
    finish();
}

// Writes settings, statistics and packets as labelled lines in the order in which ImportRecord
// reads them, so labels and order have to change in both. Levels are written in dBmV whatever the
// document's units.
void CDemodAnalyzerDoc::ExportRecord(const std::string& path)
{
    CDemodImportExport& r = *m_record;
    r.SetMessageParent(m_pSink ? m_pSink->Widget() : nullptr);
    if (!r.OpenExport(path))
        return;
    const int units = m_state->units;
    // Held from the first statistic to the last packet, so that the summary lines and the packet
    // list describe the same data.
    auto lock = m_state->store.Lock();
    const DemodStatistics& s = m_state->store.Statistics();
    const auto toDbmv = [units](double level)
    {
        (void)ConvertLevel(level, units, 0);
        return level;
    };
    std::int16_t carrier = m_qam.carrierLevel;
    (void)ConvertLevelHundredths(carrier, units, 0);
    // Stands in when there is no packet at the marker, so the Marker line still has a date, which
    // the import requires.
    CZPDateTime markerTime = CZPDateTime::GetCurrentTime();
    if (const DemodPacket* p = m_state->store.GetPacket(m_state->marker))
    {
        const time_t t = static_cast<time_t>(p->timeStamp);
        markerTime.SetFromTimeT(&t);
    }
    const bool counted = s.packetCount > 0;
    // Each step runs only when the one before it wrote its line: the export stops at the first failure.
    bool ok =
        r.WriteLabelLine(CDemodImportExport::kTitle) && r.WriteTextLine("QNB", m_server->GetServerName()) &&
        r.WriteTextLine("Port", m_strPortName) && r.WriteDateTimeLine("Start Date", m_startDate) &&
        r.WriteNumberLine("Frequency (MHz)", "%.3f", ((m_qam.frequency + 500u) / 1000u) / 1000.0) &&
        r.WriteNumberLine("Carrier Level (dBmV)", "%.2f", carrier / 100.0) &&
        r.WriteTextLine("Standard", StandardText(m_qam.standard)) &&
        r.WriteTextLine("Sym/BW", SymbolRateText(m_qam.standard, m_qam.symbolRate)) &&
        r.WriteTextLine("Mode", ModeText(m_qam.mode)) &&
        r.WriteTextLine("MER Top (dB)", MerRangeTopText(m_strip.merRange)) &&
        r.WriteTextLine("MER Bottom (dB)", MerRangeBottomText(m_strip.merRange)) &&
        r.WriteIntegerLine("Level Scale (dB / div)", "%d", m_strip.levelScale) &&
        r.WriteNumberLine("MER Filter Trigger", "%.2f", m_strip.triggerLevel / 100.0) &&
        r.WriteDateTimeLine("Marker", markerTime) && r.WriteNumberLine("TPC", "%.3f", m_dTpc) &&
        r.WriteIntegerLine("Packet Count", "%d", static_cast<std::int32_t>(s.packetCount)) &&
        r.WriteIntegerLine("Filtered Packet Count", "%d", static_cast<std::int32_t>(s.filteredPacketCount)) &&
        r.WriteNumberLine("MER Average (dB)", "%.2f", s.MerAverage()) &&
        r.WriteNumberLine("MER Minimum (dB)", "%.2f", s.merMin) &&
        r.WriteNumberLine("MER Maximum (dB)", "%.2f", s.merMax) &&
        // No packet counted: 0.00 in dBmV, which the import takes (0 in dBuV would be -60, below its
        // range).
        r.WriteNumberLine("Level Average (dBmV)", "%.2f", counted ? toDbmv(s.LevelAverage()) : 0.0) &&
        r.WriteNumberLine("Level Minimum (dBmV)", "%.2f", counted ? toDbmv(s.levelMin) : 0.0) &&
        r.WriteNumberLine("Level Maximum (dBmV)", "%.2f", counted ? toDbmv(s.levelMax) : 0.0) &&
        r.WriteLabelLine(CDemodImportExport::kDivider) && r.WritePacketHeader();
    // Runs from the oldest packet to the newest: 3 packets have the indices -2, -1 and 0.
    // ImportRecord appends in file order and so restores the same sequence. For an empty store the
    // loop starts at 1 and does nothing.
    const int count = m_state->store.StoredCount();
    for (int index = 1 - count; ok && index <= 0; ++index)
        ok = r.WritePacket(*m_state->store.GetPacket(index), units);
    // A failed export closes its file too, so that the next one may open.
    r.Close();
}

// Reads a record line by line into the document. Values are stored as they are read, so a failure
// halfway leaves the earlier ones changed; it also closes the file and ends the program with exit
// code -1.
void CDemodAnalyzerDoc::ImportRecord(const std::string& path)
{
    zp::ui::CWaitCursor wait;
    CDemodImportExport& r = *m_record;
    r.SetMessageParent(m_pSink ? m_pSink->Widget() : nullptr);
    const auto fail = [this, &r]
    {
        r.Close();
        Quit(-1);
    };
    if (!r.OpenImport(path))
    {
        (void)zp::ui::UiMessageBox(m_pSink ? m_pSink->Widget() : nullptr,
                                   "Unable to open the import file:\n" + path, zp::ui::MB_OK);
        fail();
        return;
    }
    std::string text;
    if (!r.ReadLabelLine(CDemodImportExport::kTitle) || !r.ReadTextLine("QNB", text) ||
        !r.ReadTextLine("Port", m_strPortName))
        return fail();
    if (m_pSink)
        m_pSink->SetTitle(DemodLiveTitle(m_strPortName));
    double v = 0.0;
    // The frequency is checked against the document's own limits, so a range given to SetFreqRange
    // counts only if it was set before the import.
    if (!r.ReadDateTimeLine("Start Date", m_startDate) ||
        !r.ReadNumberLine("Frequency (MHz)", v, m_dFreqLow, m_dFreqHigh))
        return fail();
    // Converts MHz to Hz. The small addition guards the truncation against binary rounding: a
    // product that falls just short of 123457000 would otherwise lose a whole hertz.
    m_qam.frequency = static_cast<std::uint32_t>(std::trunc(v * 1000000.0 + 1e-6));
    if (!r.ReadNumberLine("Carrier Level (dBmV)", v, -15, 60))
        return fail();
    {
        // The line holds dBmV while the document works in hundredths of its own units: 25.50
        // becomes 2550 and is then converted.
        auto level = static_cast<std::int16_t>(DemodTruncHundredths(v));
        (void)ConvertLevelHundredths(level, 0, m_state->units);
        m_qam.carrierLevel = level;
    }
    // Reads one labelled text line and lets parse judge and store it. Text that parse rejects is
    // reported here; when the line itself cannot be read, this adds no message.
    const auto setting = [this, &r](const char* label, auto parse)
    {
        std::string value;
        if (!r.ReadTextLine(label, value))
            return false;
        if (parse(value))
            return true;
        (void)zp::ui::UiMessageBox(m_pSink ? m_pSink->Widget() : nullptr,
                                   std::string("Import Format Error: Invalid ") + label + " Line Format",
                                   zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return false;
    };
    int code = 0;
    // The order is needed as well as the file's: the symbol rate text is parsed against the
    // standard that was just read.
    if (!setting("Standard", [&](const std::string& t) { return ParseStandardText(t, m_qam.standard); }) ||
        !setting("Sym/BW",
                 [&](const std::string& t)
                 {
                     if (!ParseSymbolRateText(t, m_qam.standard, code))
                         return false;
                     m_qam.symbolRate = static_cast<std::int16_t>(code);
                     return true;
                 }) ||
        !setting("Mode", [&](const std::string& t) { return ParseModeText(t, m_qam.mode); }))
        return fail();
    // MER range and level scale fall back instead of failing.
    double top = 35, bottom = 5;
    if (!r.ReadNumberLine("MER Top (dB)", top, 30, 45))
        top = 35;
    if (!r.ReadNumberLine("MER Bottom (dB)", bottom, 0, 15))
        bottom = 5;
    const int t = static_cast<int>(top), b = static_cast<int>(bottom);
    // Top and bottom must match as a pair: 30/0, 40/10 and 45/15 give ranges 0, 2 and 3, and
    // anything else, such as 35/5 or 40/5, gives 1.
    m_strip.merRange = t == 30 && b == 0 ? 0 : t == 40 && b == 10 ? 2 : t == 45 && b == 15 ? 3 : 1;
    std::int32_t scale = 10;
    // The limits alone would let 3 or 7 through, so the three permitted scales are tested as well.
    if (!r.ReadIntegerLine("Level Scale (dB / div)", scale, 2, 10) ||
        (scale != 2 && scale != 5 && scale != 10))
        scale = 10;
    m_strip.levelScale = scale;
    if (!r.ReadNumberLine("MER Filter Trigger", v, 0, 45))
        return fail();
    // The record carries a trigger level but no trigger mode, so the mode stays as it was.
    m_strip.triggerLevel = static_cast<std::int16_t>(DemodTruncHundredths(v));
    m_state->triggerLevel = m_strip.triggerLevel;
    CZPDateTime marker;
    if (!r.ReadDateTimeLine("Marker", marker) || !r.ReadNumberLine("TPC", m_dTpc, -100, 100))
        return fail();
    std::int32_t packets = 0, filtered = 0;
    if (!r.ReadIntegerLine("Packet Count", packets, 0, 2147483647) ||
        !r.ReadIntegerLine("Filtered Packet Count", filtered, 0, 2147483647))
        return fail();
    {
        auto lock = m_state->store.Lock();
        DemodStatistics& s = m_state->store.Statistics();
        // The counts come from the summary lines and must be in place before the averages are
        // read, because the sums below are built as packetCount times average.
        s.packetCount = static_cast<std::uint32_t>(packets);
        s.filteredPacketCount = static_cast<std::uint32_t>(filtered);
    }
    double merAvg = 0, merMin = 0, merMax = 0;
    if (!r.ReadNumberLine("MER Average (dB)", merAvg, 0, 45) ||
        !r.ReadNumberLine("MER Minimum (dB)", merMin, 0, 45) ||
        !r.ReadNumberLine("MER Maximum (dB)", merMax, 0, 45))
        return fail();
    {
        auto lock = m_state->store.Lock();
        DemodStatistics& s = m_state->store.Statistics();
        s.merSum = s.packetCount * merAvg;
        s.merMin = merMin;
        s.merMax = merMax;
    }
    // Passes through 16-bit hundredths, which the limits of the lines below allow: -15 to 60 dBmV
    // is -1500 to 6000. The division then gives plain units, as the statistics hold them.
    const auto toUnits = [this](double level)
    {
        auto hundredths = static_cast<std::int16_t>(DemodTruncHundredths(level));
        (void)ConvertLevelHundredths(hundredths, 0, m_state->units);
        return hundredths / 100.0;
    };
    double levelAvg = 0, levelMin = 0, levelMax = 0;
    if (!r.ReadNumberLine("Level Average (dBmV)", levelAvg, -15, 60) ||
        !r.ReadNumberLine("Level Minimum (dBmV)", levelMin, -15, 60) ||
        !r.ReadNumberLine("Level Maximum (dBmV)", levelMax, -15, 60))
        return fail();
    {
        auto lock = m_state->store.Lock();
        DemodStatistics& s = m_state->store.Statistics();
        s.levelSum = s.packetCount * toUnits(levelAvg);
        s.levelMin = toUnits(levelMin);
        s.levelMax = toUnits(levelMax);
    }
    if (!r.ReadLabelLine(CDemodImportExport::kDivider) || !r.ReadPacketListHeader())
        return fail();
    const time_t markerSeconds = marker.GetTimeT();
    int k = 0;
    int m = 0; // 0: none yet
    // Stops at the store's capacity, so any packet lines beyond it are left unread and nothing
    // read earlier is pushed out.
    while (k < kDemodStoreCapacity)
    {
        DemodPacket p;
        bool eof = false;
        if (!r.ReadPacket(p, eof))
            return fail();
        if (eof)
            break;
        ++k;
        (void)ConvertLevelHundredths(p.carrierLevel, 0, m_state->units);
        {
            auto lock = m_state->store.Lock();
            m_state->store.AppendPacket(p);
        }
        // The record names the marker by time only. The first packet from the same second is
        // taken, and m keeps its position counted from 1.
        if (m == 0 && static_cast<time_t>(p.timeStamp) == markerSeconds)
            m = k;
    }
    // Turns the position from the front into an index from the newest: the second of 5 packets
    // gives 2 - 5 = -3. With no match among 5 packets the result is -6, below the oldest index of
    // -4, so it points at no imported packet.
    m_state->marker = k == 0 ? 0 : m != 0 ? m - k : -(k + 1);
    PostToFrame(WM_DEMOD_IMPORTED);
    r.Close();
}
