// The hand-over of live traces from the live thread to the GUI thread: one record under a mutex and a count
// of the trace-ready messages still queued, which never passes two, so a slow window builds no backlog (a
// newer record simply replaces the one held).
#pragma once

#include "Client/Wendle/WendleTypes.h"

#include <atomic>
#include <functional>
#include <mutex>

class IWendlePortManager;

// Unpacks one read into rec. At most two arrays and 500 points are taken, whatever the reply reports; a
// reply whose bases, steps or packed words are fewer than those counts need is E_UNEXPECTED and rec is left
// as it was. Any thread.
[[nodiscard]] HRESULT DecodeWendleReply(const WendleReadReply& reply, TraceRecord& rec);

class CTraceBuffer
{
public:
    // post queues one trace-ready message for the window; it is called with the buffer's mutex held and
    // must not wait for the GUI thread. FALSE when the window is gone.
    void SetPoster(std::function<bool()> post);

    // Live thread: one MVReadTrace on that thread's proxy, with mode 1 when readMode is set (the flag is
    // cleared whatever the result). S_OK also when nothing new was ready; otherwise the failing HRESULT.
    [[nodiscard]] HRESULT ReadFromServer(IWendlePortManager& manager, unsigned connectionId, long uid,
                                         std::atomic<bool>& readMode);

    // Any thread: copies the held record out and lowers the pending count. TRUE when the record's level
    // array reports points.
    bool Get(TraceRecord& out);

    // Live thread: hands a decoded record over and posts unless two messages are already queued.
    void Put(const TraceRecord& rec);

    int Pending() const;

private:
    mutable std::mutex m_lock; // guards m_record, m_nPending and m_post
    TraceRecord m_record;
    int m_nPending = 0;
    std::function<bool()> m_post;
    TraceRecord m_staging; // the live thread's own
};
