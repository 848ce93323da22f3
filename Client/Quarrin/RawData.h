// The raw trace store of the live 3D view: the last fifteen traces of one port (FAT, newest first) or the
// latest trace of every port of the card (FAP), the preparation that adds edge columns so that isolated
// points stay visible, the interpolation of FAP gaps, and the hand-over to the window (at most two update
// messages pending).
//
// One mutex (Lock()) guards the store and the view data the application derives from it. A read calls the
// server and unpacks outside it and takes it only to store, so the window never waits on a slow server.
#pragma once

#include "Client/Quarrin/QuarrinTypes.h"

#include <atomic>
#include <functional>
#include <mutex>

class IQuarrinPortManager;

// What the store reads of and tells the application; every call is made with the store's mutex held.
class IRawDataOwner
{
public:
    virtual ~IRawDataOwner() = default;
    virtual bool IsRibbon() const = 0;
    virtual int NumTraces() const = 0;
    virtual int PortCount() const = 0;
    virtual double StartFrequency() const = 0;
    virtual double StopFrequency() const = 0;
    // First data or a plan change: the display window becomes the record's whole range, the frequency
    // axis is reset and the next update lays the chart out again.
    virtual void OnNewFrequencyRange(double first, double last) = 0;
    virtual void SetPlanChanged() = 0;
    // Queues one update message for the window; FALSE when the window is gone. Must not wait for it.
    virtual bool PostUpdate() = 0;
};

// Unpacks one read into rec: at most nine arrays and 500 points whatever the reply reports, each level kept
// to three decimals. A reply whose bases, steps or packed words are fewer than its counts need is
// E_UNEXPECTED and rec is left as it was. traces and points get the counts taken.
[[nodiscard]] HRESULT DecodeQuarrinReply(const QuarrinReadReply& reply, RawTraceRecord& rec, int& traces,
                                         int& points);
// The three-decimal rounding of the reads (add 0.0005, scale, cut toward zero).
double QuarrinRoundLevel(double level);

// The column operations (no lock: the caller holds it or owns the record).
int QuarrinInsertColumn(RawTraceRecord& rec, double frequency, int traces, int& points);
void QuarrinDeleteColumn(RawTraceRecord& rec, int column, int traces, int& points);
void QuarrinRemoveEdgeColumns(RawTraceRecord& rec, int traces, int& points);
// Fills the gaps of each level row along the frequency; leading holes take the first value in surface mode
// and stay in ribbon mode, trailing holes stay.
void QuarrinInterpolateHoles(RawTraceRecord& rec, int traces, int points, double hole, bool ribbon);

class CRawData
{
public:
    CRawData();

    void SetOwner(IRawDataOwner* owner) { m_pOwner = owner; }
    std::mutex& Lock() const { return m_lock; }

    // Live thread: one read on that thread's proxy, with mode 1 when readMode is set (cleared whatever the
    // result). 0 when there is nothing to report (stored, or no data yet); otherwise the failing HRESULT.
    [[nodiscard]] HRESULT ReadFAT(IQuarrinPortManager& manager, unsigned connectionId, long uid,
                                  std::atomic<bool>& readMode);
    [[nodiscard]] HRESULT ReadFAP(IQuarrinPortManager& manager, unsigned connectionId, long uid,
                                  std::atomic<bool>& readMode);

    // The stores of a read once it is unpacked (the mutex is taken here).
    void StoreFAT(const RawTraceRecord& rec, int traces, int points);
    void StoreFAP(const RawTraceRecord& rec, int traces, int points);

    // Re-preparation after a display change (the mutex is taken here).
    void CopyFAPFromLatest();
    void PrepareFAP();
    void RemoveEdgeColumnsFAT();
    void PrepareFAT();

    // With the mutex held: the edge columns and the single-value copies of one record.
    void PrepareRecord(RawTraceRecord& rec, int traces, int& points, bool ribbon, bool reset) const;

    // With the mutex held.
    const RawTraceRecord& History(int entry) const { return m_history[entry]; }
    const RawTraceRecord& FAPRecord() const { return m_fap; }
    RawTraceRecord& HistoryForTest(int entry) { return m_history[entry]; }
    // A stored snapshot's rows are put here (with the mutex held).
    RawTraceRecord& HistoryEntry(int entry) { return m_history[entry]; }
    RawTraceRecord& FAPEntry() { return m_fap; }
    RawTraceRecord& FAPRecordForTest() { return m_fap; }
    // The update took one message.
    void TakePost() { --m_nPending; }
    int Pending() const { return m_nPending; }
    bool IsFirstData() const { return m_bFirstData; }

private:
    void Post();

    mutable std::mutex m_lock;
    IRawDataOwner* m_pOwner = nullptr;
    RawTraceRecord m_history[kQuarrinHistory];
    RawTraceRecord m_fap;
    QuarrinPlanRevision m_fatRevision;
    QuarrinPlanRevision m_fapRevision[kQuarrinMaxPorts];
    int m_nPending = 0;
    bool m_bFirstData = true;
    RawTraceRecord m_staging; // the live thread's own
};
