// What the data families' tests use to hold the server's main thread in a modal wait: an event log that
// keeps every entry waiting until the test lets it go, and the server's message filter with its judgements
// of one interface's calls recorded. Test code only.
#pragma once

#include "RecordingEventLog.h"

#include "Server/ZPServer/ElementServer/MessageFilter/MessageFilter.h"

#include "Remote/MessageFilter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zp::server::testing
{
// An event log that holds every LogEvent until the test lets it go (at most ten seconds), served by a
// communicator of its own, so that the main thread waits on it in a modal call.
class CSlowLog final : public CQuietLogBase
{
public:
    int LogEvent(int, double, int, std::string, int, int& result, const Ice::Current&) override
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
        result = 0;
        return S_OK;
    }
    bool WaitEntered()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_entered; });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

// The server's filter, with every judgement of a pending call on one interface recorded ("MVReadTrace 0").
class CRecordingFilter final : public zp::remote::IMessageFilter
{
public:
    explicit CRecordingFilter(std::string iid = "IWendleData") : m_iid(std::move(iid)) {}
    DWORD HandleInComingCall(DWORD type, DWORD ticks, const zp::remote::INTERFACEINFO* info) override
    {
        const DWORD answer = m_filter.HandleInComingCall(type, ticks, info);
        if (info && info->iid == m_iid && type == zp::remote::CALLTYPE_TOPLEVEL_CALLPENDING)
        {
            std::lock_guard lock(m_mutex);
            m_judged.push_back(std::string(info->operation) + " " + std::to_string(answer));
        }
        return answer;
    }
    DWORD RetryRejectedCall(DWORD ticks, DWORD type) override
    {
        return m_filter.RetryRejectedCall(ticks, type);
    }
    DWORD MessagePending(DWORD ticks, DWORD type) override { return m_filter.MessagePending(ticks, type); }
    std::vector<std::string> Judged()
    {
        std::lock_guard lock(m_mutex);
        return m_judged;
    }

private:
    const std::string m_iid;
    MessageFilter m_filter;
    std::mutex m_mutex;
    std::vector<std::string> m_judged;
};
} // namespace zp::server::testing
