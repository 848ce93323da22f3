// The client's working copy of one port's monitoring plan: the header, 250 measurement slots and the
// port's default measurement (CMonitoringPlan), the wrapper of one measurement record (CMPMeasurement)
// and the walk over the slots through a filter (CMonitoringPlanIter). Every plan function of the client
// (report, copy and paste, CSV files, the editors) goes through them: load, change in memory, send back
// only what changed. GUI thread.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace Zephrin::Brenmarsh
{
struct MONITORING_PLAN_HEADER_TAG;
struct MONITORING_PLAN_MEAS_TAG;
class IMonitoringPlanEditPrx;
} // namespace Zephrin::Brenmarsh

class CMPMeasurement
{
public:
    using Record = Zephrin::Brenmarsh::MONITORING_PLAN_MEAS_TAG;

    CMPMeasurement() = default;
    // An own copy of the other's record, made as by assignment; modified.
    CMPMeasurement(const CMPMeasurement& other);
    virtual ~CMPMeasurement();
    // Copies everything but `present` and `percentile` (an own record made when there is none); modified.
    CMPMeasurement& operator=(const CMPMeasurement& other);

    // Points at a record of the plan's buffer, not owning it (an owned record is freed first).
    void Attach(Record* pRecord);
    // The record, an own one made (zeroed) when the wrapper owns none.
    Record* EnsureRecord();
    const Record* GetRecord() const { return m_pRecord; }

    long IsPresent() const;
    BOOL IsModified() const { return m_bModified; }
    // Copies the whole record; nothing without a record.
    void GetData(Record& out) const;

    // The setters do nothing without a record and otherwise mark the wrapper modified.
    void SetParameters(short enabled, double frequency, unsigned long dwell, short detMode, short rbw,
                       short vbw);
    // Threshold 0..3: state, relational operator (1 above), level (dBmV), Z, X, Y.
    void SetLimit(int index, short state, short relationalOp, double level, unsigned long z, unsigned short x,
                  unsigned long y);
    void SetArchLimit(short state, unsigned short statId, short relationalOp, double level);
    void GetParameters(long& enabled, double& frequency, unsigned long& dwell, long& detMode, long& rbw,
                       long& vbw) const;
    // Threshold 0..3; GetRelationalOp reads the interval threshold for an index above 3.
    double GetLimitLevel(int index) const;
    short GetRelationalOp(int index) const;
    void GetLimit(int index, long& state, short& relationalOp, double& level, unsigned long& z,
                  unsigned long& x, unsigned long& y) const;
    void GetArchLimit(short& state, unsigned short& statId, short& relationalOp, double& level) const;

    // Ordered by frequency.
    bool operator<(const CMPMeasurement& other) const;

private:
    friend class CMonitoringPlan;

    Record* m_pRecord = nullptr;
    BOOL m_bOwns = FALSE;
    BOOL m_bModified = FALSE;
};

class CMonitoringPlan
{
public:
    static constexpr int kSlots = 250;
    using Record = CMPMeasurement::Record;

    CMonitoringPlan();
    virtual ~CMonitoringPlan();
    CMonitoringPlan(const CMonitoringPlan&) = delete;
    CMonitoringPlan& operator=(const CMonitoringPlan&) = delete;

    // Loads the port's latest plan (and, unless bSkipDefault, the default measurement) with the session's
    // token; a refusal is shown (ReportLoadError) and answers FALSE.
    BOOL GetLatest(long lPortUid,
                   const std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx>& pPlanEdit,
                   BOOL bSkipDefault);
    // Sends the modified slots with the header (and, unless bSkipDefault, a modified default measurement).
    // The result is the plan part's failure when it failed, else the default's result when it was sent,
    // else the plan part's; refusals are shown here.
    HRESULT Save(long lPortUid, const std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx>& pPlanEdit,
                 BOOL bSkipDefault);
    // A slot passes MP_ITER_MODIFIED, the default measurement or the header is modified.
    BOOL IsModified() const;
    // TRUE unless the plan part of the last save was refused.
    BOOL GetLastSaveResult() const { return m_bLastSave; }

    void SetAt(int index, const CMPMeasurement& measurement);
    // Into the lowest free slot, present, measID its index; FALSE for a frequency the plan has or a full
    // plan.
    BOOL AddMeasurement(const CMPMeasurement& measurement);
    // start, start + step, ... up to stop (within 0.0001 MHz), each a copy of the default measurement:
    // 0 done, 1 a duplicate frequency (nothing added), 2 the plan full (the points added so far stay).
    int AddSeries(double start, double stop, double step);
    // present 0, the slot modified (so that the server learns of the deletion).
    BOOL DeleteMeasurement(int index);
    int FindFreeSlot() const;
    // Within 0.0001 MHz of a present slot's frequency.
    BOOL HasFrequency(double frequency) const;
    BOOL HasFrequencyOf(const CMPMeasurement& measurement) const;
    // Monitoring and the five requires-clear flags: a differing value marks the header modified, and a
    // modified header is stamped with the time and the user.
    void SetHeaderInfo(long enabled, long ack1, long ack2, long ack3, long ack4, long ackInterval);
    // Written without marking the header modified.
    void SetMonitoringEnabled(long enabled);
    CMPMeasurement& GetDefaultMeasurement() { return m_default; }
    long GetEditVersion() const { return m_lEditVersion; }
    // The version "%u.%u", the creator, the last change (seconds, 0 for none), the last changer, the
    // requires-clear flags of thresholds 1 to 4 and of the interval threshold, monitoring enabled.
    void GetHeaderInfo(std::string& strVersion, std::string& strCreator, std::time_t& lastModified,
                       std::string& strLastModifier, long& ack1, long& ack2, long& ack3, long& ack4,
                       long& ackInterval, long& enabled) const;
    CMPMeasurement& GetAt(int index);
    const CMPMeasurement& GetAt(int index) const;
    int GetSize() const { return static_cast<int>(m_slots.size()); }
    long IsMonitoringEnabled() const;
    const CMPMeasurement& GetDefaultMeasurement() const { return m_default; }

    // The message box of a failed load: the session logged off, no access, a backup running, or
    // "Could not load monitoring plan %1" with the code as "%#x".
    static void ReportLoadError(HRESULT hr);

private:
    BOOL m_bLastSave = TRUE;
    BOOL m_bHeaderModified = FALSE;
    long m_lEditVersion = 0;
    long m_lDefaultEditVersion = 0;
    CMPMeasurement m_default;
    std::unique_ptr<Zephrin::Brenmarsh::MONITORING_PLAN_HEADER_TAG> m_pHeader;
    std::unique_ptr<Zephrin::Brenmarsh::MONITORING_PLAN_HEADER_TAG> m_pDefaultHeader;
    std::vector<CMPMeasurement> m_slots;
    std::vector<Zephrin::Brenmarsh::MONITORING_PLAN_MEAS_TAG> m_records;
    std::unique_ptr<Zephrin::Brenmarsh::MONITORING_PLAN_MEAS_TAG> m_pDefaultRecord;
};

class CMonitoringPlanIter
{
public:
    enum
    {
        MP_ITER_PRESENT = 1,
        MP_ITER_FREE = 2,
        MP_ITER_MODIFIED = 4,
    };

    CMonitoringPlanIter(const CMonitoringPlan& plan, int nFilter);
    virtual ~CMonitoringPlanIter() = default;

    // The next slot that passes the filter, -1 when none is left.
    int Next();
    void Reset();
    // The passing slots from the current position to the end (the iterator is left at the end).
    int Count();

private:
    bool Passes(int index) const;

    int m_nIndex = -1;
    bool m_bFirst = true;
    const CMonitoringPlan& m_plan;
    int m_nFilter;
};
