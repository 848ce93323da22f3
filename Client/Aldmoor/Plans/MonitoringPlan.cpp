/*
 * Holds a port's monitoring plan in memory between a load and a save. GetLatest copies the
 * server's answer into one buffer of records and lets the slots point into it; edits go through
 * the slot wrappers, which mark themselves modified. Save walks the slots with the modified
 * filter, sends those records with the header, and then treats the default measurement as a
 * separate second transaction. Slots without a record count as free, so adding, deleting and
 * searching all rest on the iterator's filters. The buffer must not be resized while slots point
 * into it.
 */
#include "Client/Aldmoor/Plans/MonitoringPlan.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Plans/PlanIds.h"
#include "Client/Aldmoor/Reports/ReportIds.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ReportServerError.h"
#include "Common/ZPDateTime.h"
#include "Remote/Modal.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibPlans.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace B = Zephrin::Brenmarsh;

namespace
{
// A record with its fixed-length parts in place (four thresholds, one interval threshold), all zero.
B::MONITORING_PLAN_MEAS_TAG EmptyPlanRecord()
{
    B::MONITORING_PLAN_MEAS_TAG record{};
    record.measLimit.resize(4);
    record.archLimit.resize(1);
    return record;
}

// Older or shorter answers still read as four thresholds and one interval threshold.
void CompletePlanRecord(B::MONITORING_PLAN_MEAS_TAG& record)
{
    // The lists only grow here: missing entries are added as zeros, and a longer list keeps its
    // extra entries.
    if (record.measLimit.size() < 4)
        record.measLimit.resize(4);
    if (record.archLimit.empty())
        record.archLimit.resize(1);
}

// Null stands for both a missing record and an index outside the list, so the getters need just
// one check.
const B::MONITORING_PLAN_MEAS_LIMIT_TAG* PlanLimit(const B::MONITORING_PLAN_MEAS_TAG* record, int index)
{
    if (!record || index < 0 || static_cast<size_t>(index) >= record->measLimit.size())
        return nullptr;
    return &record->measLimit[static_cast<size_t>(index)];
}

const B::MONITORING_PLAN_ARCH_LIMIT_TAG* PlanArchLimit(const B::MONITORING_PLAN_MEAS_TAG* record)
{
    return record && !record->archLimit.empty() ? &record->archLimit[0] : nullptr;
}

// Frequencies closer than this are one frequency.
constexpr double kPlanFreqEpsilon = 0.0001;

std::string PlanUserName()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    return app ? app->GetUserName() : std::string();
}

// The default measurement's header dates: the OLE date of now with its fraction dropped (whole days
// since 30 December 1899), not seconds.
int PlanOleDays()
{
    // Time 0 is day 25569, and 1,000,000,000 seconds is 11574.07 days, which gives 37143 once the
    // fraction is dropped.
    return static_cast<int>(
        std::floor(static_cast<double>(CZPDateTime::GetCurrentTimeT()) / 86400.0 + 25569.0));
}
} // namespace

// The record pointer starts out null, so the assignment makes an own record and the two wrappers
// never share one. As `present` is not copied, the copy of an occupied slot reads as not present.
CMPMeasurement::CMPMeasurement(const CMPMeasurement& other)
{
    *this = other;
}

CMPMeasurement::~CMPMeasurement()
{
    if (m_bOwns)
        delete m_pRecord;
}

CMPMeasurement& CMPMeasurement::operator=(const CMPMeasurement& other)
{
    if (this == &other)
        return *this;
    // A wrapper on a slot of the plan's buffer keeps that record, so that `present` and `percentile` stay.
    Record* target = m_pRecord ? m_pRecord : EnsureRecord();
    // When the other side has no record, the target keeps its values but is still marked modified
    // below.
    if (const Record* source = other.m_pRecord)
    {
        target->measID = source->measID;
        target->enabled = source->enabled;
        target->freq = source->freq;
        target->dwellTime = source->dwellTime;
        target->rbw = source->rbw;
        target->vbw = source->vbw;
        target->detMode = source->detMode;
        target->measLimit = source->measLimit;
        target->archLimit = source->archLimit;
        // The source's lists replace the target's and may be shorter, so the fixed sizes are
        // restored afterwards.
        CompletePlanRecord(*target);
    }
    m_bModified = TRUE;
    return *this;
}

// The caller keeps ownership: the record has to outlive the wrapper or its next Attach. It must
// not be the wrapper's own record, which is freed before the pointer is stored.
void CMPMeasurement::Attach(Record* pRecord)
{
    if (m_bOwns)
        delete m_pRecord;
    m_pRecord = pRecord;
    m_bOwns = FALSE;
}

// A wrapper attached to a buffer record lets go of it here and continues on a zeroed own one; the
// buffer record is neither freed nor changed. That is why operator= calls this just for a null
// pointer.
CMPMeasurement::Record* CMPMeasurement::EnsureRecord()
{
    if (!m_bOwns)
    {
        m_pRecord = new Record(EmptyPlanRecord());
        m_bOwns = TRUE;
    }
    return m_pRecord;
}

long CMPMeasurement::IsPresent() const
{
    // A slot that was never given a record answers 0, which the iterator takes as free.
    return m_pRecord ? m_pRecord->present : 0;
}

void CMPMeasurement::GetData(Record& out) const
{
    if (m_pRecord)
        out = *m_pRecord;
}

void CMPMeasurement::SetParameters(short enabled, double frequency, unsigned long dwell, short detMode,
                                   short rbw, short vbw)
{
    if (!m_pRecord)
        return;
    m_pRecord->enabled = enabled;
    m_pRecord->freq = frequency;
    // The record holds 32-bit signed fields, so the value is kept as a bit pattern: 3000000000 is
    // stored as -1294967296, and GetParameters reads it back through unsigned int as 3000000000.
    m_pRecord->dwellTime = static_cast<int>(static_cast<unsigned int>(dwell));
    m_pRecord->detMode = detMode;
    m_pRecord->rbw = rbw;
    m_pRecord->vbw = vbw;
    m_bModified = TRUE;
}

void CMPMeasurement::SetLimit(int index, short state, short relationalOp, double level, unsigned long z,
                              unsigned short x, unsigned long y)
{
    if (!m_pRecord || index < 0 || index > 3)
        return;
    // Makes sure that entries 0 to 3 exist before one of them is indexed.
    CompletePlanRecord(*m_pRecord);
    auto& limit = m_pRecord->measLimit[static_cast<size_t>(index)];
    limit.state = state;
    limit.relationalOp = relationalOp;
    limit.level = level;
    limit.time = static_cast<int>(static_cast<unsigned int>(z));
    // Stored as a signed 16-bit pattern: 40000 becomes -25536, and GetLimit turns it back into
    // 40000.
    limit.numViolations = static_cast<short>(x);
    limit.resetTime = static_cast<int>(static_cast<unsigned int>(y));
    m_bModified = TRUE;
}

void CMPMeasurement::SetArchLimit(short state, unsigned short statId, short relationalOp, double level)
{
    if (!m_pRecord)
        return;
    CompletePlanRecord(*m_pRecord);
    auto& arch = m_pRecord->archLimit[0];
    arch.state = state;
    arch.statID = static_cast<short>(statId);
    arch.relationalOp = relationalOp;
    arch.level = level;
    m_bModified = TRUE;
}

void CMPMeasurement::GetParameters(long& enabled, double& frequency, unsigned long& dwell, long& detMode,
                                   long& rbw, long& vbw) const
{
    // Without a record the caller's variables stay as they were, so they need starting values, as
    // AddSeries gives them. GetLimit and GetArchLimit behave the same way.
    if (!m_pRecord)
        return;
    enabled = m_pRecord->enabled;
    frequency = m_pRecord->freq;
    dwell = static_cast<unsigned int>(m_pRecord->dwellTime);
    detMode = m_pRecord->detMode;
    rbw = m_pRecord->rbw;
    vbw = m_pRecord->vbw;
}

double CMPMeasurement::GetLimitLevel(int index) const
{
    const auto* limit = PlanLimit(m_pRecord, index);
    return limit ? limit->level : 0.0;
}

short CMPMeasurement::GetRelationalOp(int index) const
{
    // Each index above 3 means the interval threshold; a negative one falls through to PlanLimit
    // and answers 0.
    if (index > 3)
    {
        const auto* arch = PlanArchLimit(m_pRecord);
        return arch ? arch->relationalOp : 0;
    }
    const auto* limit = PlanLimit(m_pRecord, index);
    return limit ? limit->relationalOp : 0;
}

void CMPMeasurement::GetLimit(int index, long& state, short& relationalOp, double& level, unsigned long& z,
                              unsigned long& x, unsigned long& y) const
{
    const auto* limit = PlanLimit(m_pRecord, index);
    if (!limit)
        return;
    state = limit->state;
    relationalOp = limit->relationalOp;
    level = limit->level;
    z = static_cast<unsigned int>(limit->time);
    x = static_cast<unsigned short>(limit->numViolations);
    y = static_cast<unsigned int>(limit->resetTime);
}

void CMPMeasurement::GetArchLimit(short& state, unsigned short& statId, short& relationalOp,
                                  double& level) const
{
    const auto* arch = PlanArchLimit(m_pRecord);
    if (!arch)
        return;
    state = arch->state;
    statId = static_cast<unsigned short>(arch->statID);
    relationalOp = arch->relationalOp;
    level = arch->level;
}

// Compares the raw values without the tolerance that HasFrequency uses. A wrapper without a record
// sorts as frequency 0.
bool CMPMeasurement::operator<(const CMPMeasurement& other) const
{
    const double mine = m_pRecord ? m_pRecord->freq : 0.0;
    const double theirs = other.m_pRecord ? other.m_pRecord->freq : 0.0;
    return mine < theirs;
}

CMonitoringPlan::CMonitoringPlan()
    : m_pHeader(std::make_unique<B::MONITORING_PLAN_HEADER_TAG>()),
      m_pDefaultHeader(std::make_unique<B::MONITORING_PLAN_HEADER_TAG>())
{
    // Five flags: thresholds 1 to 4, then the interval threshold. SetHeaderInfo and GetHeaderInfo
    // rely on this order.
    m_pHeader->ackRequired.resize(5);
    m_pDefaultHeader->ackRequired.resize(5);
}

// Defined here because the unique_ptr members need the complete record types to delete them, and
// the header only declares those types.
CMonitoringPlan::~CMonitoringPlan() = default;

// The old slots are dropped before anything can fail, so after a failed plan call the object has
// 250 free slots and a default without a record, while the header and the edit version are still
// those of the previous load.
BOOL CMonitoringPlan::GetLatest(long lPortUid, const std::shared_ptr<B::IMonitoringPlanEditPrx>& pPlanEdit,
                                BOOL bSkipDefault)
{
    // Fresh slots and buffers for every load; the slots point into the buffer.
    m_slots.clear();
    m_slots.resize(kSlots);
    // Detached before the default's buffer is replaced two lines below, which frees the record
    // that the wrapper may point at.
    m_default.Attach(nullptr);
    m_records.clear();
    m_pDefaultRecord = std::make_unique<B::MONITORING_PLAN_MEAS_TAG>(EmptyPlanRecord());
    if (!pPlanEdit)
    {
        ReportLoadError(E_POINTER);
        return FALSE;
    }
    const int token = static_cast<int>(GetSecurityToken());
    short sizeOut = 0;
    int editVersion = 0;
    // The answer lands in locals and is taken over only after the call succeeded.
    B::MONITORING_PLAN_HEADER_TAG header;
    B::PlanMeasSeq measurements;
    const HRESULT hr = zp::remote::Modal(
        [&]
        {
            return static_cast<HRESULT>(pPlanEdit->GetLatest(static_cast<int>(lPortUid), token, kSlots,
                                                             sizeOut, editVersion, header, measurements));
        });
    if (FAILED(hr))
    {
        ReportLoadError(hr);
        return FALSE;
    }
    m_lEditVersion = editVersion;
    *m_pHeader = std::move(header);
    if (m_pHeader->ackRequired.size() < 5)
        m_pHeader->ackRequired.resize(5);
    // Never more slots than the plan has, whatever the answer says.
    const size_t returned = std::min<size_t>(
        {static_cast<size_t>(std::max<short>(sizeOut, 0)), measurements.size(), static_cast<size_t>(kSlots)});
    // The buffer gets its final size before the slots take addresses from it; growing it later
    // would leave them dangling. A size of 300 with 260 measurements gives 250 records, a negative
    // size gives none. Slots past the last record stay without one and count as free.
    m_records.assign(measurements.begin(), measurements.begin() + static_cast<std::ptrdiff_t>(returned));
    for (size_t i = 0; i < m_records.size(); ++i)
    {
        CompletePlanRecord(m_records[i]);
        m_slots[i].Attach(&m_records[i]);
    }
    if (!bSkipDefault)
    {
        int defaultVersion = 0;
        B::MONITORING_PLAN_HEADER_TAG defaultHeader;
        B::MONITORING_PLAN_MEAS_TAG defaultRecord;
        // A failure here answers FALSE although the port's own slots are already filled; the
        // default then stays without a record.
        const HRESULT hrDefault = zp::remote::Modal(
            [&] {
                return static_cast<HRESULT>(
                    pPlanEdit->GetDefault(token, defaultVersion, defaultHeader, defaultRecord));
            });
        if (FAILED(hrDefault))
        {
            ReportLoadError(hrDefault);
            return FALSE;
        }
        m_lDefaultEditVersion = defaultVersion;
        *m_pDefaultHeader = std::move(defaultHeader);
        *m_pDefaultRecord = std::move(defaultRecord);
        CompletePlanRecord(*m_pDefaultRecord);
        // Replaces whatever frequency the server sent for the default. AddSeries sets the
        // frequency of each point itself, so it takes just the other settings from here.
        m_pDefaultRecord->freq = 5.0;
        m_default.Attach(m_pDefaultRecord.get());
    }
    return TRUE;
}

// Runs in two independent parts, the plan and then the default; the default is tried even when the
// plan was refused. Each part sends the edit version it was loaded with, and the server can refuse
// the call if somebody else has changed the data since.
HRESULT CMonitoringPlan::Save(long lPortUid, const std::shared_ptr<B::IMonitoringPlanEditPrx>& pPlanEdit,
                              BOOL bSkipDefault)
{
    AddPlanStrings();
    const int token = static_cast<int>(GetSecurityToken());
    const std::string user = PlanUserName();
    HRESULT hrPlan = S_OK;
    bool bPlanSent = false;
    CMonitoringPlanIter modified(*this, CMonitoringPlanIter::MP_ITER_MODIFIED);
    if (modified.Count() > 0 || m_bHeaderModified)
    {
        m_bHeaderModified = FALSE;
        // Deleted slots are sent too, with `present` 0. A modified slot that has no record is
        // counted above but has nothing to send. The slots' own modified flags stay set after the
        // send; the next GetLatest drops them with the old slots.
        B::PlanMeasSeq changed;
        // Count has left the iterator at its end; without the reset the loop would find no slot
        // and an empty list would be sent.
        modified.Reset();
        for (int i = modified.Next(); i >= 0; i = modified.Next())
            if (const Record* record = m_slots[static_cast<size_t>(i)].GetRecord())
                changed.push_back(*record);
        const int now = static_cast<int>(CZPDateTime::GetCurrentTimeT());
        // A creation date of 0 means that the plan has no creator yet, so the creator is stamped
        // on the first save and kept afterwards. These dates are seconds, unlike those of the
        // default's header.
        if (m_pHeader->createDate == 0)
        {
            m_pHeader->createDate = now;
            m_pHeader->createUserID = user;
        }
        m_pHeader->lastModifiedDate = now;
        m_pHeader->lastModifiedUserID = user;
        const B::MONITORING_PLAN_HEADER_TAG header = *m_pHeader;
        hrPlan = pPlanEdit ? zp::remote::Modal(
                                 [&]
                                 {
                                     return static_cast<HRESULT>(pPlanEdit->VerifyAndModify(
                                         static_cast<int>(lPortUid), token, static_cast<int>(m_lEditVersion),
                                         header, static_cast<short>(changed.size()), changed));
                                 })
                           : E_POINTER;
        bPlanSent = true;
        // Follows the plan part alone. When there is nothing to send, the result of the earlier
        // save stands.
        m_bLastSave = TRUE;
        if (FAILED(hrPlan))
        {
            // The header was not stored: it stays modified, so that the next save sends it again.
            m_bHeaderModified = TRUE;
            m_bLastSave = FALSE;
            if (static_cast<unsigned>(hrPlan) == 0x80044021u)
                zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_PLAN_ALTERED_BY_OTHER),
                                     zp::ui::MB_OK);
            else
                ReportServerError(hrPlan);
        }
    }
    // When the default is not sent, the answer is the plan part's result, which is S_OK if nothing
    // had to be sent.
    if (bSkipDefault || !m_default.IsModified() || !m_default.GetRecord())
        return hrPlan;

    // Cleared before the send and set again below if the default could not be stored.
    m_default.m_bModified = FALSE;
    const Record copy = *m_default.GetRecord();
    const int days = PlanOleDays();
    if (m_pDefaultHeader->createDate == 0)
    {
        m_pDefaultHeader->createDate = days;
        m_pDefaultHeader->createUserID = user;
    }
    m_pDefaultHeader->lastModifiedDate = days;
    m_pDefaultHeader->lastModifiedUserID = user;
    const B::MONITORING_PLAN_HEADER_TAG defaultHeader = *m_pDefaultHeader;
    HRESULT hrDefault =
        pPlanEdit ? zp::remote::Modal(
                        [&]
                        {
                            return static_cast<HRESULT>(pPlanEdit->VerifyAndSetDefault(
                                token, static_cast<int>(m_lDefaultEditVersion), defaultHeader, copy));
                        })
                  : E_POINTER;
    bool bDefaultDropped = false;
    // The version conflict is put to the user, with No as the preset button. On No the conflict
    // code remains the result, but the default no longer counts as modified.
    if (static_cast<unsigned>(hrDefault) == 0x80044021u)
    {
        if (zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_PLAN_DEFAULT_OVERWRITE),
                                 zp::ui::MB_YESNO | zp::ui::MB_DEFBUTTON2) == zp::ui::IDYES)
        {
            // SetDefault takes no edit version, so it overwrites the other user's change. The
            // proxy cannot be null here, as a null one would have given E_POINTER instead of the
            // conflict code.
            hrDefault = zp::remote::Modal(
                [&] { return static_cast<HRESULT>(pPlanEdit->SetDefault(token, defaultHeader, copy)); });
            if (FAILED(hrDefault))
                ReportServerError(hrDefault);
        }
        else
            bDefaultDropped = true; // the question said No erases the user's changes
    }
    else if (FAILED(hrDefault))
        ReportServerError(hrDefault);
    // A default that was not stored stays modified, so that the next save sends it again.
    if (FAILED(hrDefault) && !bDefaultDropped)
        m_default.m_bModified = TRUE;
    // A refused plan part stays the answer: a good default save must not make the caller think that the
    // plan edits were stored (it would reload and lose them).
    if (bPlanSent && FAILED(hrPlan))
        return hrPlan;
    return hrDefault;
}

BOOL CMonitoringPlan::IsModified() const
{
    CMonitoringPlanIter modified(*this, CMonitoringPlanIter::MP_ITER_MODIFIED);
    // One step of a fresh iterator is enough, as it stops at the first modified slot.
    return modified.Next() >= 0 || m_default.IsModified() || m_bHeaderModified;
}

void CMonitoringPlan::SetAt(int index, const CMPMeasurement& measurement)
{
    // The assignment leaves `present` alone, so writing into a free slot does not make it
    // occupied; AddMeasurement does that. An index outside the slots throws std::out_of_range.
    GetAt(index) = measurement;
}

// The duplicate check runs before the search for a slot. FALSE does not tell the two reasons
// apart, so a caller that needs to know has to check the frequency first, as AddSeries does.
BOOL CMonitoringPlan::AddMeasurement(const CMPMeasurement& measurement)
{
    if (HasFrequencyOf(measurement))
        return FALSE;
    const int slot = FindFreeSlot();
    if (slot < 0)
        return FALSE;
    CMPMeasurement& target = m_slots[static_cast<size_t>(slot)];
    target = measurement;
    // The assignment has given the slot a record if it had none, but it skips `present` and copies
    // the source's measID. Both are set here, so that the measurement is found again and carries
    // its own slot number.
    target.m_pRecord->present = 1;
    target.m_pRecord->measID = static_cast<short>(slot);
    target.m_bModified = TRUE;
    return TRUE;
}

int CMonitoringPlan::AddSeries(double start, double stop, double step)
{
    AddPlanStrings();
    // Check pass: no point of the series may be in the plan already.
    bool bLast = false;
    // Both passes step in the same way, so the points checked are the points added. From 5 to 6 by
    // 0.4 gives 5, 5.4 and 5.8; from 50 to 51 by 0.5 includes 51, since a point within the
    // tolerance of stop still belongs to the series. The test comes after the body, so start
    // itself is taken even when it lies above stop.
    for (double f = start;;)
    {
        if (HasFrequency(f))
        {
            zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_PLAN_DUPLICATE_FREQUENCY), zp::ui::MB_OK);
            return 1;
        }
        bLast = stop - f < kPlanFreqEpsilon;
        f += step;
        if (!(f - stop <= kPlanFreqEpsilon) || bLast)
            break;
    }
    // A copy with a record of its own, so that setting each point's frequency does not touch the
    // default. It also brings the default's thresholds along.
    CMPMeasurement point(m_default);
    long enabled = 0, detMode = 0, rbw = 0, vbw = 0;
    double frequency = 0.0;
    unsigned long dwell = 0;
    m_default.GetParameters(enabled, frequency, dwell, detMode, rbw, vbw);
    bLast = false;
    for (double f = start;;)
    {
        // Each point is enabled, whatever the default says; dwell, detector mode and bandwidths
        // come from the default.
        point.SetParameters(1, f, dwell, static_cast<short>(detMode), static_cast<short>(rbw),
                            static_cast<short>(vbw));
        // The first pass has ruled out frequencies already in the plan, so what is left to fail in
        // an ordinary series is the lack of a free slot.
        if (!AddMeasurement(point))
        {
            zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_PLAN_SERIES_FULL), zp::ui::MB_OK);
            return 2;
        }
        bLast = stop - f < kPlanFreqEpsilon;
        f += step;
        if (!(f - stop <= kPlanFreqEpsilon) || bLast)
            break;
    }
    return 0;
}

// The record stays in the slot, because Save needs it to report the deletion. The slot counts as
// free at once, so a measurement added before the save may take it over.
BOOL CMonitoringPlan::DeleteMeasurement(int index)
{
    CMPMeasurement& slot = GetAt(index);
    if (slot.m_pRecord)
        slot.m_pRecord->present = 0;
    slot.m_bModified = TRUE;
    return TRUE;
}

int CMonitoringPlan::FindFreeSlot() const
{
    CMonitoringPlanIter free(*this, CMonitoringPlanIter::MP_ITER_FREE);
    return free.Next();
}

BOOL CMonitoringPlan::HasFrequency(double frequency) const
{
    CMonitoringPlanIter present(*this, CMonitoringPlanIter::MP_ITER_PRESENT);
    // Slots that pass this filter have a record, since IsPresent answers 0 without one; the
    // dereference below depends on that. With 100 in the plan, 100.00005 is found and 100.0002 is
    // not.
    for (int i = present.Next(); i >= 0; i = present.Next())
        if (std::fabs(m_slots[static_cast<size_t>(i)].GetRecord()->freq - frequency) < kPlanFreqEpsilon)
            return TRUE;
    return FALSE;
}

BOOL CMonitoringPlan::HasFrequencyOf(const CMPMeasurement& measurement) const
{
    const Record* record = measurement.GetRecord();
    // A measurement without a record is looked up as frequency 0.
    return HasFrequency(record ? record->freq : 0.0);
}

void CMonitoringPlan::SetHeaderInfo(long enabled, long ack1, long ack2, long ack3, long ack4,
                                    long ackInterval)
{
    // The flag is only ever set here, never cleared, so setting a value back to the old one leaves
    // the header modified until a save stores it.
    auto change = [this](int& field, long value)
    {
        if (field != static_cast<int>(value))
        {
            field = static_cast<int>(value);
            m_bHeaderModified = TRUE;
        }
    };
    if (m_pHeader->ackRequired.size() < 5)
        m_pHeader->ackRequired.resize(5);
    change(m_pHeader->enabled, enabled);
    const long acks[5] = {ack1, ack2, ack3, ack4, ackInterval};
    for (size_t i = 0; i < 5; ++i)
        change(m_pHeader->ackRequired[i], acks[i]);
    // Tests the flag and not this call's changes: a header still modified from before is stamped
    // again even if the values are equal.
    if (m_bHeaderModified)
    {
        m_pHeader->lastModifiedDate = static_cast<int>(CZPDateTime::GetCurrentTimeT());
        m_pHeader->lastModifiedUserID = PlanUserName();
    }
}

void CMonitoringPlan::SetMonitoringEnabled(long enabled)
{
    // IsModified does not react to this, and it does not cause a save. The value goes out with the
    // next save that sends the header for another reason.
    m_pHeader->enabled = static_cast<int>(enabled);
}

void CMonitoringPlan::GetHeaderInfo(std::string& strVersion, std::string& strCreator,
                                    std::time_t& lastModified, std::string& strLastModifier, long& ack1,
                                    long& ack2, long& ack3, long& ack4, long& ackInterval,
                                    long& enabled) const
{
    char version[32];
    // The casts through unsigned short print a revision stored as a negative 16-bit number as
    // positive, so -1 shows as 65535.
    std::snprintf(version, sizeof version, "%u.%u",
                  static_cast<unsigned>(static_cast<unsigned short>(m_pHeader->version.majorRevNumber)),
                  static_cast<unsigned>(static_cast<unsigned short>(m_pHeader->version.minorRevNumber)));
    strVersion = version;
    strCreator = m_pHeader->createUserID;
    // Read as unsigned, so that seconds beyond the signed 32-bit range do not turn into a negative
    // time.
    lastModified = static_cast<std::time_t>(static_cast<unsigned int>(m_pHeader->lastModifiedDate));
    strLastModifier = m_pHeader->lastModifiedUserID;
    const auto& ack = m_pHeader->ackRequired;
    ack1 = ack.size() > 0 ? ack[0] : 0;
    ack2 = ack.size() > 1 ? ack[1] : 0;
    ack3 = ack.size() > 2 ? ack[2] : 0;
    ack4 = ack.size() > 3 ? ack[3] : 0;
    ackInterval = ack.size() > 4 ? ack[4] : 0;
    enabled = m_pHeader->enabled;
}

CMPMeasurement& CMonitoringPlan::GetAt(int index)
{
    // A bad index throws std::out_of_range. Before the first GetLatest there are no slots, so each
    // index is bad then.
    return m_slots.at(static_cast<size_t>(index));
}

const CMPMeasurement& CMonitoringPlan::GetAt(int index) const
{
    return m_slots.at(static_cast<size_t>(index));
}

long CMonitoringPlan::IsMonitoringEnabled() const
{
    return m_pHeader->enabled;
}

void CMonitoringPlan::ReportLoadError(HRESULT hr)
{
    AddReportStrings();
    std::string text;
    // Failure codes are negative as HRESULT; the cast lets them match the unsigned constants
    // below.
    switch (static_cast<unsigned>(hr))
    {
    case 0x80044009u:
        text = zp::ui::LoadResString(IDS_LOGGED_OFF);
        break;
    case 0x80044005u:
        text = zp::ui::LoadResString(IDS_NO_ACCESS);
        break;
    case 0x8004431Bu:
        text = zp::ui::LoadResString(IDS_BACKUP_IN_PROGRESS);
        break;
    default:
    {
        char code[32];
        std::snprintf(code, sizeof code, zp::ui::LoadResString(IDS_HRESULT_FORMAT).c_str(),
                      static_cast<unsigned>(hr));
        text = FormatMessageText(zp::ui::LoadResString(IDS_PLAN_LOAD_FAILED), {code});
    }
    }
    zp::ui::UiMessageBox(nullptr, text, zp::ui::MB_OK);
}

// Keeps a reference to the plan, which has to outlive the iterator. Slots are examined anew at
// each step, so changes made during a walk show up from the next step on.
CMonitoringPlanIter::CMonitoringPlanIter(const CMonitoringPlan& plan, int nFilter)
    : m_plan(plan), m_nFilter(nFilter)
{
}

// MP_ITER_MODIFIED narrows the other filters: 4 + 1 passes slots that are both modified and
// present. If free and present are both given, free decides. A filter of 0 passes every slot.
bool CMonitoringPlanIter::Passes(int index) const
{
    const CMPMeasurement& slot = m_plan.GetAt(index);
    if ((m_nFilter & MP_ITER_MODIFIED) && !slot.IsModified())
        return false;
    if (m_nFilter & MP_ITER_FREE)
        return slot.IsPresent() == 0;
    if (m_nFilter & MP_ITER_PRESENT)
        return slot.IsPresent() != 0;
    return true;
}

int CMonitoringPlanIter::Next()
{
    int start = m_bFirst ? 0 : m_nIndex + 1;
    m_bFirst = false;
    for (int i = start; i < m_plan.GetSize(); ++i)
        if (Passes(i))
        {
            m_nIndex = i;
            return i;
        }
    // Parks the position at the end, so that further calls keep answering -1 until Reset.
    m_nIndex = m_plan.GetSize();
    return -1;
}

void CMonitoringPlanIter::Reset()
{
    m_nIndex = -1;
    m_bFirst = true;
}

// Uses up the walk: a caller that wants to visit the slots afterwards has to call Reset first, as
// Save does.
int CMonitoringPlanIter::Count()
{
    int n = 0;
    while (Next() >= 0)
        ++n;
    return n;
}
