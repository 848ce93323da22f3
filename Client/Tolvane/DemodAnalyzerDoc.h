// The analyzer's document: the settings (QAM properties sent to the card's demodulator, strip-chart
// properties with the MER trigger), the packet store, the data client and the port's identity, in one of
// three modes fixed by the launch (live, snapshot, import). In live mode it runs the collection thread, which
// reads a packet every half second, applies the MER trigger and posts WM_USER+1, +4 and +7 to the frame.
//
// Threads: everything here runs on the GUI thread but the collection thread's procedure. The values the
// thread shares (trigger state, countdown, marker, overrange count and flag, collection stopped, trigger
// mode and level, level units) are atomics in CDemodCollectionState, which the thread keeps alive with the
// store and the data client while it runs: a thread abandoned in a stuck call uses nothing that is freed.
#pragma once

#include "Client/Tolvane/DemodData.h"
#include "Client/Tolvane/DemodDataServer.h"

#include "Common/ZPDateTime.h"
#include "Registry/Registry.h"
#include "Ui/PostMessage.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

class CDemodImportExport;
class ITolvaneFrameSink;

enum EDemodDocMode : int
{
    DEMOD_DOC_LIVE = 0,
    DEMOD_DOC_SNAPSHOT = 1,
    DEMOD_DOC_IMPORT = 2,
};

struct CDemodCollectionState
{
    CDemodData store;
    std::atomic<int> triggerMode{MER_TRIGGER_OFF};
    std::atomic<int> triggerLevel{3000}; // hundredths of a dB
    std::atomic<int> triggerState{MER_STATE_OFF};
    std::atomic<int> countdown{0};
    std::atomic<int> marker{0};
    std::atomic<int> overrangeCount{0};
    std::atomic<bool> overrangeFlag{false};
    std::atomic<bool> collectionStopped{true};
    std::atomic<int> units{0};
};

// The MER trigger step for a packet that is not overrange, before it is counted: TRUE when the packet is
// only counted (Filter).
bool MerTriggerStep(CDemodCollectionState& state, int merHundredths);

struct DemodQamValues
{
    std::uint32_t frequency = 35000000; // Hz
    std::int16_t carrierLevel = 0;      // hundredths, in the level units
    int standard = 0;
    std::int16_t symbolRate = 5120;
    int mode = DEMOD_16QAM;
};

struct DemodStripValues
{
    int merRange = 2;
    int levelScale = 10;
    int triggerMode = MER_TRIGGER_OFF;
    std::int16_t triggerLevel = 3000;
};

class CDemodAnalyzerDoc
{
public:
    // The collection thread's wait: TRUE when the stop came. Tests inject one that records the waits.
    using WaitFunction = std::function<bool(std::stop_token, std::chrono::milliseconds)>;

    explicit CDemodAnalyzerDoc(std::shared_ptr<ITolvaneServerFactory> factory);
    virtual ~CDemodAnalyzerDoc();
    CDemodAnalyzerDoc(const CDemodAnalyzerDoc&) = delete;
    CDemodAnalyzerDoc& operator=(const CDemodAnalyzerDoc&) = delete;

    void SetFrameSink(ITolvaneFrameSink* sink);

    // The automation methods, in dispatch order.
    void LaunchDemodAnalyzer(long uid, const std::string& classId, const std::string& server, long token,
                             short units, const std::string& portName);
    void LaunchDemodAnalyzerSnapshot(long snapshotUid, long token, const std::string& server);
    void LaunchDemodAnalyzerImport(const std::string& path, long token, const std::string& server);
    void SetFreqRange(double lowestMHz, double highestMHz);
    void SetJBNModelNumber(const std::string& modelNumber);

    void StartCollection();
    void StopCollection();
    bool StartCollectionThread();
    void ResetData();
    void ArmTrigger();
    void Shutdown();
    bool ApplyQamProperties(const DemodQamValues& values);
    bool ApplyStripChartProperties(const DemodStripValues& values);
    void CheckSecurity();
    // Asks the frame to end the program with the code (the view's invalid snapshot data).
    void Quit(int exitCode);
    // Posts one of the document's messages to the frame (the property pages' WM_USER+2 and +3).
    void PostToFrame(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    void SetServerName(const std::string& server);
    Zephrin::Hobrin::DemodHistory BuildHistory() const;
    CDemodDataServer& GetDataServer() { return *m_server; }
    // The record (DemodImportExport.h): written from the current values and the stored packets, oldest
    // first; read at the import launch, where a failed step ends the program with the exit code -1.
    void ExportRecord(const std::string& path);
    void ImportRecord(const std::string& path);
    CDemodImportExport& Record() { return *m_record; }

    // The QAM and strip-chart values under "<settings>\QAM Properties" and "\Strip Chart Properties": each
    // value read with its range; one outside it, like a missing one, keeps the document's value.
    void LoadSettings(HKEY settings);
    void SaveSettings(HKEY settings) const;

    // State for the frame, the view and the tests.
    CDemodCollectionState& State() { return *m_state; }
    const CDemodCollectionState& State() const { return *m_state; }
    CDemodData& Store() { return m_state->store; }
    int DocMode() const { return m_nDocMode; }
    bool IsCollectionStopped() const { return m_state->collectionStopped; }
    int Units() const { return m_state->units; }
    const DemodQamValues& Qam() const { return m_qam; }
    const DemodStripValues& Strip() const { return m_strip; }
    const std::array<bool, 5>& QamChanged() const { return m_qamChanged; }
    const std::array<bool, 4>& StripChanged() const { return m_stripChanged; }
    void ClearQamChanged() { m_qamChanged.fill(false); }
    double Tpc() const { return m_dTpc; }
    const TolvaneReportData& ReportData() const { return m_report; }
    const std::string& PortName() const { return m_strPortName; }
    const std::string& ModelNumber() const { return m_strModelNumber; }
    double LowestFrequency() const { return m_dFreqLow; }
    double HighestFrequency() const { return m_dFreqHigh; }
    const CZPDateTime& StartDate() const { return m_startDate; }
    const std::string& SnapshotLabel() const { return m_strSnapshotLabel; }
    const std::string& SnapshotUser() const { return m_strSnapshotUser; }
    const DemodPacket& SnapshotMarker() const { return m_snapshotMarker; }
    // Threads abandoned by a stop that timed out, not yet ended.
    int AbandonedThreads() const;

    // Seams: the thread's wait, the time the thread has to come up (10 s) and to end after a stop (5 s).
    void SetWait(WaitFunction wait) { m_wait = std::move(wait); }
    void SetThreadTimes(std::chrono::milliseconds up, std::chrono::milliseconds stop)
    {
        m_upTime = up;
        m_stopTime = stop;
    }

private:
    struct ThreadRun
    {
        std::mutex lock;
        std::condition_variable changed;
        bool up = false;
        bool ended = false;
    };
    static void CollectionThreadProc(std::stop_token stop, std::shared_ptr<CDemodCollectionState> state,
                                     std::shared_ptr<CDemodDataServer> server,
                                     std::shared_ptr<zp::ui::CPostTarget> post,
                                     std::shared_ptr<ThreadRun> run, WaitFunction wait);
    void PlaceMarker();

    std::shared_ptr<CDemodCollectionState> m_state = std::make_shared<CDemodCollectionState>();
    std::shared_ptr<CDemodDataServer> m_server;
    std::unique_ptr<CDemodImportExport> m_record;
    ITolvaneFrameSink* m_pSink = nullptr;
    double m_dFreqLow = 0.5;
    double m_dFreqHigh = 85.0;
    std::string m_strModelNumber;
    TolvaneReportData m_report;
    double m_dTpc = 0.0;
    DemodQamValues m_qam;
    std::array<bool, 5> m_qamChanged{}; // frequency, carrier level, standard, symbol rate, mode
    DemodStripValues m_strip;
    std::array<bool, 4> m_stripChanged{}; // MER range, level scale, trigger mode, trigger level
    int m_nDocMode = DEMOD_DOC_LIVE;
    std::string m_strPortName;
    CZPDateTime m_startDate;
    std::string m_strSnapshotLabel;
    std::string m_strSnapshotUser;
    DemodPacket m_snapshotMarker;
    std::jthread m_thread;
    std::shared_ptr<ThreadRun> m_run;
    std::vector<std::pair<std::jthread, std::shared_ptr<ThreadRun>>> m_abandoned;
    WaitFunction m_wait;
    std::chrono::milliseconds m_upTime{10000};
    std::chrono::milliseconds m_stopTime{5000};
};
