// The live 3D view's reads, their unpacking and preparation, and the raw trace store.
#include "Client/Quarrin/RawData.h"

#include "Client/Quarrin/QuarrinServer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace
{
// The test is strict, so the marker itself is no value, while kQuarrinHoleLevel (1000) still
// counts as one.
bool RawIsValue(double v)
{
    return v < kQuarrinMissingValue;
}
} // namespace

// Adds half a thousandth and then cuts, so 12.3456 becomes 12346.1 after scaling, 12346 after the
// cut and 12.346 as the result.
double QuarrinRoundLevel(double level)
{
    return std::trunc((level + 0.0005) * 1000.0) * 0.001;
}

HRESULT DecodeQuarrinReply(const QuarrinReadReply& reply, RawTraceRecord& rec, int& traces, int& points)
{
    // Both counts come from the server and later serve as array bounds, so they are forced into
    // the record's size first; a negative count becomes 0 and the reply is then taken as empty.
    const int arrays = std::clamp(reply.numArrays, 0, kQuarrinMaxArrays);
    const int count = std::clamp(reply.numPoints, 0, kQuarrinMaxPoints);
    if (arrays > 0 && count > 0)
    {
        // The words the counts need: every array but the last whole, the last up to its last point.
        const std::size_t needWords = static_cast<std::size_t>(arrays - 1) * kQuarrinPackedWords +
                                      static_cast<std::size_t>(count + 1) / 2;
        // Checked before the first write, so a short reply cannot leave a half-filled record.
        // Three arrays of 5 points need 2 * 250 + 3 = 503 words.
        if (reply.packed.size() < needWords || reply.base.size() < static_cast<std::size_t>(arrays) ||
            reply.step.size() < static_cast<std::size_t>(arrays))
            return E_UNEXPECTED;
    }
    for (int t = 0; t < arrays && count > 0; ++t)
    {
        const double base = reply.base[t];
        const double step = reply.step[t];
        for (int p = 0; p < count; ++p)
        {
            // Each array starts on its own block of 250 words, even points in the low half of a
            // word and odd ones in the high half. Point 7 of array 1 is the high half of word 250
            // + 3 = 253. The unsigned type keeps the shift from dragging in sign bits.
            const auto word = static_cast<std::uint32_t>(reply.packed[t * kQuarrinPackedWords + p / 2]);
            const auto raw = static_cast<std::uint16_t>(p % 2 == 0 ? word & 0xFFFFu : word >> 16);
            if (raw == kQuarrinRawMissing)
            {
                rec.value[t][p] = kQuarrinMissingValue;
                rec.missing[t][p] = 1;
            }
            else
            {
                // With base 50, step 0.25 and raw 100 this stores 75. Row 0 takes the same path,
                // so frequencies are kept to three decimals too.
                rec.value[t][p] = QuarrinRoundLevel(base + raw * step);
                rec.missing[t][p] = 0;
            }
        }
    }
    // The record is reused from read to read, so entries the reply does not describe are zeroed
    // here instead of keeping those of an earlier read. Values beyond the counts are not cleared;
    // traces and points tell how much is current.
    rec.info = {};
    std::copy_n(reply.info.begin(), std::min(reply.info.size(), rec.info.size()), rec.info.begin());
    traces = arrays;
    points = count;
    return S_OK;
}

// Keeps row 0 ascending and returns the column's index, or -1 without room. Inserting 55 into 50,
// 60, 70 returns 1 and raises points to 4. The new column holds no level until the caller writes
// one.
int QuarrinInsertColumn(RawTraceRecord& rec, double frequency, int traces, int& points)
{
    int i = 0;
    for (; i < points; ++i)
    {
        // A frequency already present is not doubled: the existing column is handed back, with its
        // levels, its real mark and the count unchanged.
        if (rec.value[0][i] == frequency)
            return i;
        if (rec.value[0][i] > frequency)
            break;
    }
    if (i >= kQuarrinMaxPoints)
        return -1; // a full record with nothing above the frequency: no room
    // Highest column written by the shift: with 3 points it is the new slot 3, with 500 it is 499,
    // whose old content is lost.
    const int last = std::min(points, kQuarrinMaxPoints - 1); // a point at 499 falls off
    for (int t = 0; t < traces; ++t)
    {
        // Runs from the right so that each column is copied before it is overwritten.
        for (int p = last; p > i; --p)
        {
            rec.value[t][p] = rec.value[t][p - 1];
            rec.missing[t][p] = rec.missing[t][p - 1];
        }
        rec.value[t][i] = t == 0 ? frequency : kQuarrinMissingValue;
        rec.missing[t][i] = t == 0 ? 0 : 1;
    }
    for (int p = last; p > i; --p)
        rec.real[p] = rec.real[p - 1];
    // Marks the column as added, which is what QuarrinRemoveEdgeColumns later looks for.
    rec.real[i] = 0;
    // A full record lost its last point to the shift, so its count stays at 500.
    if (points < kQuarrinMaxPoints)
    {
        ++points;
        // PointCount() reads the info entries, so they have to follow the local count.
        for (int t = 0; t < traces; ++t)
            rec.info[t].numDataPoints = static_cast<std::uint16_t>(points);
    }
    return i;
}

// Closes the gap by moving later columns left. Rows from traces upward are not moved, so traces
// must cover the rows in use or their levels lose their frequencies.
void QuarrinDeleteColumn(RawTraceRecord& rec, int column, int traces, int& points)
{
    if (column < 0 || column >= points)
        return;
    for (int t = 0; t < traces; ++t)
        for (int p = column; p + 1 < points; ++p)
        {
            rec.value[t][p] = rec.value[t][p + 1];
            rec.missing[t][p] = rec.missing[t][p + 1];
        }
    for (int p = column; p + 1 < points; ++p)
        rec.real[p] = rec.real[p + 1];
    --points;
    for (int t = 0; t < traces; ++t)
        rec.info[t].numDataPoints = static_cast<std::uint16_t>(points);
}

// The index advances only past a measured column; after a deletion the next column has moved into
// k and must be tested as well.
void QuarrinRemoveEdgeColumns(RawTraceRecord& rec, int traces, int& points)
{
    for (int k = 0; k < points;)
    {
        if (rec.real[k])
            ++k;
        else
            QuarrinDeleteColumn(rec, k, traces, points);
    }
}

// Works on rows 1 and up and leaves the missing flags alone, so a filled point can still be told
// from a measured one. Levels 10, hole, 20 at 50, 60, 70 MHz give 15 in the middle.
void QuarrinInterpolateHoles(RawTraceRecord& rec, int traces, int points, double hole, bool ribbon)
{
    const auto& freq = rec.value[0];
    for (int t = 1; t < traces; ++t)
    {
        auto& row = rec.value[t];
        // Index of the latest value met in this row; -1 until there is one.
        int last = -1;
        for (int i = 0; i < points; ++i)
        {
            if (row[i] >= hole)
                continue;
            if (last >= 0 && i > last + 1)
            {
                // Two columns of the same frequency would divide by zero; the left value is
                // repeated instead.
                const double span = freq[i] - freq[last];
                for (int j = last + 1; j < i; ++j)
                    row[j] = span != 0.0 ? row[last] + (freq[j] - freq[last]) * (row[i] - row[last]) / span
                                         : row[last];
            }
            else if (last < 0 && i > 0 && !ribbon)
            {
                for (int j = 0; j < i; ++j)
                    row[j] = row[i];
            }
            last = i;
        }
    }
}

// Until the first read the levels are ones the chart draws as nothing and the point counts are
// zero.
CRawData::CRawData()
{
    for (auto& row : m_fap.value)
        row.fill(kQuarrinHoleLevel);
    for (auto& entry : m_history)
        entry = m_fap;
}

// Adds columns in place and raises points. It declares all present columns measured, so a record
// prepared earlier must first lose its edge columns or be replaced by an unprepared copy.
void CRawData::PrepareRecord(RawTraceRecord& rec, int traces, int& points, bool ribbon, bool reset) const
{
    double lo = m_pOwner ? m_pOwner->StartFrequency() : 0.0;
    double hi = m_pOwner ? m_pOwner->StopFrequency() : 0.0;
    // On first data or a new plan the owner still has the old window, since it is told the new
    // range only after this call; the record's own ends are used instead.
    if (reset)
    {
        lo = rec.value[0][0];
        hi = rec.value[0][std::max(points - 1, 0)];
    }
    const double span = hi - lo;
    for (int p = 0; p < points; ++p)
        rec.real[p] = 1;
    if (points <= 1)
    {
        // A lone point at 100 MHz gets a column without value at 101; in ribbon mode also a copy
        // at 100.02, which gives the ribbon a width.
        const double f0 = rec.value[0][0];
        if (ribbon)
        {
            const int k = QuarrinInsertColumn(rec, f0 + 0.02, traces, points);
            // Index 0 means the record was empty and there is no column to copy from.
            if (k > 0)
                for (int t = 1; t < traces; ++t)
                {
                    rec.value[t][k] = rec.value[t][0];
                    rec.missing[t][k] = rec.missing[t][0];
                }
        }
        (void)QuarrinInsertColumn(rec, f0 + 1.0, traces, points);
        return;
    }
    if (!ribbon || traces <= 1)
        return;
    // A row with just one value gets a copy 2 percent of the window to its right: at 100 MHz in a
    // window of 50 to 550 the copy stands at 110. Rows are counted afresh each time because
    // earlier rows may have added columns.
    for (int t = 1; t < traces; ++t)
    {
        int values = 0;
        int k = -1;
        for (int p = 0; p < points; ++p)
            if (RawIsValue(rec.value[t][p]))
            {
                ++values;
                k = p;
            }
        // A value in the last possible column has no room to its right, so it gets no copy.
        if (values != 1 || k >= kQuarrinMaxPoints - 1)
            continue;
        const double fk = rec.value[0][k];
        if (fk < lo || fk > hi)
            continue;
        // Taken before the insertion, which may move columns.
        const double copy = rec.value[t][k];
        const std::int32_t flag = rec.missing[t][k];
        const int at = QuarrinInsertColumn(rec, fk + 0.02 * span, traces, points);
        if (at >= 0)
        {
            rec.value[t][at] = copy;
            rec.missing[t][at] = flag;
        }
    }
}

// Asks for two arrays, the frequencies and the port's levels, and stores them as the newest
// history entry.
HRESULT CRawData::ReadFAT(IQuarrinPortManager& manager, unsigned connectionId, long uid,
                          std::atomic<bool>& readMode)
{
    QuarrinReadReply reply;
    // The flag is taken and cleared in one step before the call, so a request set while the server
    // is answering is kept for the next read.
    const short mode = readMode.exchange(false) ? 1 : 0;
    // The server call and the unpacking hold no lock: the window keeps updating meanwhile.
    const HRESULT hr = manager.MVReadTrace(connectionId, uid, 2, mode, reply);
    // These codes mean that there is nothing to store this time, and the reading goes on.
    if (hr == ZPQ_S_NOTHING_QUEUED || hr == ZPQ_S_NO_POINTS || hr == ZPQ_E_CALL_REJECTED)
        return S_OK;
    if (hr != S_OK)
        return hr;
    int traces = 0;
    int points = 0;
    if (const HRESULT decoded = DecodeQuarrinReply(reply, m_staging, traces, points); decoded != S_OK)
        return decoded;
    StoreFAT(m_staging, traces, points);
    return S_OK;
}

HRESULT CRawData::ReadFAP(IQuarrinPortManager& manager, unsigned connectionId, long uid,
                          std::atomic<bool>& readMode)
{
    // The port count belongs to the owner, which may be asked only under the mutex; the lock ends
    // with this block, ahead of the server call.
    int ports = 1;
    {
        std::lock_guard lock(m_lock);
        if (m_pOwner)
            ports = std::clamp(m_pOwner->PortCount(), 1, kQuarrinMaxPorts);
    }
    QuarrinReadReply reply;
    const short mode = readMode.exchange(false) ? 1 : 0;
    const HRESULT hr = manager.MVReadTrace(connectionId, uid, ports + 1, mode, reply);
    // Unlike in ReadFAT, a rejected call is passed on to the caller here.
    if (hr == ZPQ_S_NOTHING_QUEUED || hr == ZPQ_S_NO_POINTS)
        return S_OK;
    if (hr != S_OK)
        return hr;
    int traces = 0;
    int points = 0;
    if (const HRESULT decoded = DecodeQuarrinReply(reply, m_staging, traces, points); decoded != S_OK)
        return decoded;
    StoreFAP(m_staging, traces, points);
    return S_OK;
}

// The caller holds the mutex. Only a message really queued is counted, so that TakePost() balances
// it; a store made while two are pending still changes the record but queues no third.
void CRawData::Post()
{
    if (m_nPending < 2 && m_pOwner && m_pOwner->PostUpdate())
        ++m_nPending;
}

void CRawData::StoreFAT(const RawTraceRecord& unpacked, int traces, int points)
{
    // Held to the end, so the window cannot see a history half shifted or a range that does not
    // match it.
    std::lock_guard lock(m_lock);
    RawTraceRecord rec = unpacked;
    bool planChange = false;
    if (!(rec.info[1].monPlanRev == m_fatRevision))
    {
        m_fatRevision = rec.info[1].monPlanRev;
        planChange = true;
        if (m_pOwner)
            m_pOwner->SetPlanChanged();
    }
    // A read that reports no points changes nothing of the view (the preparation would add edge columns).
    const bool hasPoints = rec.info[0].numDataPoints != 0;
    PrepareRecord(rec, traces, points, m_pOwner && m_pOwner->IsRibbon(), m_bFirstData || planChange);
    if (!hasPoints)
        return;
    // Reported after the preparation, so the range includes edge columns added at the end.
    if (m_bFirstData || planChange)
    {
        m_bFirstData = false;
        if (m_pOwner)
            m_pOwner->OnNewFrequencyRange(rec.value[0][0], rec.value[0][std::max(points - 1, 0)]);
    }
    // Runs from the oldest entry, since the other direction would copy the newest trace into all
    // of them; entry 14 drops out.
    for (int e = kQuarrinHistory - 1; e > 0; --e)
        m_history[e] = m_history[e - 1];
    m_history[0] = rec;
    Post();
}

void CRawData::StoreFAP(const RawTraceRecord& unpacked, int traces, int points)
{
    std::lock_guard lock(m_lock);
    // The unprepared record is kept here, so that CopyFAPFromLatest can start over after a change
    // of display mode.
    m_history[0] = unpacked;
    RawTraceRecord rec = unpacked;
    bool planChange = false;
    // Row 0 holds the frequencies, so row t belongs to port t - 1; one port with a new revision is
    // enough to reset the range.
    for (int t = 1; t < traces; ++t)
        if (!(rec.info[t].monPlanRev == m_fapRevision[t - 1]))
        {
            m_fapRevision[t - 1] = rec.info[t].monPlanRev;
            planChange = true;
        }
    if (planChange && m_pOwner)
        m_pOwner->SetPlanChanged();
    const bool ribbon = m_pOwner && m_pOwner->IsRibbon();
    PrepareRecord(rec, traces, points, ribbon, m_bFirstData || planChange);
    // Must follow the preparation: filled gaps would hide the rows with a single value.
    QuarrinInterpolateHoles(rec, traces, points, kQuarrinMissingValue, ribbon);
    if (m_bFirstData || planChange)
    {
        m_bFirstData = false;
        if (m_pOwner)
            m_pOwner->OnNewFrequencyRange(rec.value[0][0], rec.value[0][std::max(points - 1, 0)]);
    }
    m_fap = rec;
    Post();
}

// Drops edge columns and interpolated levels at once by going back to the unprepared read;
// PrepareFAP then builds on it.
void CRawData::CopyFAPFromLatest()
{
    std::lock_guard lock(m_lock);
    m_fap = m_history[0];
}

// Works on the stored record itself and keeps the owner's window. Rows are the ports plus the
// frequency row.
void CRawData::PrepareFAP()
{
    std::lock_guard lock(m_lock);
    const int traces = (m_pOwner ? std::clamp(m_pOwner->PortCount(), 1, kQuarrinMaxPorts) : 1) + 1;
    int points = m_fap.PointCount();
    const bool ribbon = m_pOwner && m_pOwner->IsRibbon();
    PrepareRecord(m_fap, traces, points, ribbon, false);
    QuarrinInterpolateHoles(m_fap, traces, points, kQuarrinMissingValue, ribbon);
}

// FAT history has no unprepared copy, so the added columns are taken out of the displayed entries
// one by one. Run it before PrepareFAT, which would otherwise mark them as measured.
void CRawData::RemoveEdgeColumnsFAT()
{
    std::lock_guard lock(m_lock);
    const int entries = std::clamp(m_pOwner ? m_pOwner->NumTraces() : 1, 1, kQuarrinHistory);
    for (int e = 0; e < entries; ++e)
    {
        int points = m_history[e].PointCount();
        QuarrinRemoveEdgeColumns(m_history[e], 2, points);
    }
}

void CRawData::PrepareFAT()
{
    std::lock_guard lock(m_lock);
    const int entries = std::clamp(m_pOwner ? m_pOwner->NumTraces() : 1, 1, kQuarrinHistory);
    const bool ribbon = m_pOwner && m_pOwner->IsRibbon();
    for (int e = 0; e < entries; ++e)
    {
        int points = m_history[e].PointCount();
        PrepareRecord(m_history[e], 2, points, ribbon, false);
    }
}
