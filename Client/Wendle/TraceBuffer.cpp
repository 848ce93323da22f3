// The live thread's read and unpacking of one trace set, and its hand-over to the GUI thread.
#include "Client/Wendle/TraceBuffer.h"

#include "Client/Wendle/WendleServer.h"

#include <algorithm>
#include <cstddef>

// Everything is checked before the first write to rec. Values beyond numPoints are not cleared,
// and ReadFromServer reuses the same record, so readers must stop at numPoints.
HRESULT DecodeWendleReply(const WendleReadReply& reply, TraceRecord& rec)
{
    const int arrays = std::clamp(reply.numArrays, 0, kWendleMaxArrays);
    const int points = std::clamp(reply.numPoints, 0, kWendleMaxPoints);
    if (arrays > 0 && points > 0)
    {
        // The words the counts need: every array but the last whole, the last up to its last point.
        const std::size_t needWords = static_cast<std::size_t>(arrays - 1) * kWendlePackedWords +
                                      static_cast<std::size_t>(points + 1) / 2;
        if (reply.packed.size() < needWords || reply.base.size() < static_cast<std::size_t>(arrays) ||
            reply.step.size() < static_cast<std::size_t>(arrays))
            return E_UNEXPECTED;
    }
    rec.numArrays = static_cast<std::uint16_t>(arrays);
    rec.numPoints = static_cast<std::uint16_t>(points);
    for (int t = 0; t < arrays && points > 0; ++t)
    {
        const double base = reply.base[t];
        const double step = reply.step[t];
        auto& out = rec.values[t];
        for (int p = 0; p < points; ++p)
        {
            // Two points share a word, the even one in the low half. Point 5 of the second array
            // is the high half of word kWendlePackedWords + 2. Raw 100 with step 0.5 and base -80
            // gives -30.
            const auto word = static_cast<std::uint32_t>(reply.packed[t * kWendlePackedWords + p / 2]);
            const auto raw = static_cast<std::uint16_t>(p % 2 == 0 ? word & 0xFFFFu : word >> 16);
            out[p] = raw == kWendleRawMissing ? kWendleMissingValue : raw * step + base;
        }
    }
    rec.info = {};
    const std::size_t infos = std::min(reply.info.size(), rec.info.size());
    std::copy_n(reply.info.begin(), infos, rec.info.begin());
    return S_OK;
}

void CTraceBuffer::SetPoster(std::function<bool()> post)
{
    std::lock_guard lock(m_lock);
    m_post = std::move(post);
}

HRESULT CTraceBuffer::ReadFromServer(IWendlePortManager& manager, unsigned connectionId, long uid,
                                     std::atomic<bool>& readMode)
{
    WendleReadReply reply;
    // Taking and clearing the flag in one step means that a request made while this read is under
    // way is kept for the next one.
    const short mode = readMode.exchange(false) ? 1 : 0;
    const HRESULT hr = manager.MVReadTrace(connectionId, uid, kWendleMaxArrays, mode, reply);
    if (hr == ZPW_S_NOTHING_QUEUED || hr == ZPW_S_NO_POINTS)
        return S_OK;
    if (hr != S_OK)
        return hr;
    // Decoding goes into the live thread's own record without the lock, so the GUI thread waits at
    // most for the copy in Put.
    if (const HRESULT decoded = DecodeWendleReply(reply, m_staging); decoded != S_OK)
        return decoded;
    Put(m_staging);
    return S_OK;
}

void CTraceBuffer::Put(const TraceRecord& rec)
{
    std::lock_guard lock(m_lock);
    m_record = rec;
    // The count goes up only when the message was really queued. Get cannot lower it in between,
    // because the lock is held throughout.
    if (m_nPending < 2 && m_post && m_post())
        ++m_nPending;
}

bool CTraceBuffer::Get(TraceRecord& out)
{
    std::lock_guard lock(m_lock);
    out = m_record;
    // Call Get once per trace-ready message; otherwise the count no longer matches the queue and
    // the limit of two shifts.
    --m_nPending;
    return out.info[1].numDataPoints > 0;
}

int CTraceBuffer::Pending() const
{
    std::lock_guard lock(m_lock);
    return m_nPending;
}
