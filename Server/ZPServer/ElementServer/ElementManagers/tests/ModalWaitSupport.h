// What the data families' tests use to hold the server's main thread in a modal wait: an event log that
// keeps every entry waiting until the test lets it go (and its site: a communicator of its own, set as the
// server's event log), the server's message filter with its judgements of one interface's calls recorded,
// and a manager object served as a client sees it with that filter in place. Test code only.
#pragma once

#include "RecordingEventLog.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/MessageFilter/MessageFilter.h"

#include "Remote/MessageFilter.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include <Ice/Communicator.h>
#include <Ice/Current.h>
#include <Ice/Initialize.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/Proxy.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// A slow event log served on `address` by a communicator of its own and set as the server's event log beside
// the permission object; the test's own cache `restore` is set back and the communicator ended at the end.
class SlowLogSite
{
public:
    SlowLogSite(const char* address, const std::shared_ptr<Ice::ObjectPrx>& permission,
                CServerInterfaceCache* restore)
        : m_restore(restore)
    {
        Ice::InitializationData init;
        init.properties = Ice::createProperties();
        m_side = Ice::initialize(init);
        const auto adapter =
            m_side->createObjectAdapterWithEndpoints("SlowLog", std::string("tcp -h ") + address + " -p 0");
        const auto logProxy = adapter->add(log, Ice::stringToIdentity("log"));
        adapter->activate();
        m_cache = std::make_unique<CServerInterfaceCache>(
            std::vector<std::pair<short, std::shared_ptr<Ice::ObjectPrx>>>{
                {SLOT_CHECK_PERMISSION, permission},
                {SLOT_LOG_EVENT,
                 zp::remote::CRemoteRuntime::Communicator()->stringToProxy(logProxy->ice_toString())}});
        set_interface_cache(m_cache.get());
    }
    ~SlowLogSite()
    {
        set_interface_cache(m_restore);
        m_side->destroy();
    }
    SlowLogSite(const SlowLogSite&) = delete;
    SlowLogSite& operator=(const SlowLogSite&) = delete;

    const std::shared_ptr<CSlowLog> log = std::make_shared<CSlowLog>();

private:
    CServerInterfaceCache* m_restore;
    Ice::CommunicatorPtr m_side;
    std::unique_ptr<CServerInterfaceCache> m_cache;
};

// A manager object's facets served here as a client sees them (`object`, null when the export failed), with
// the server's filter recording the judgements of calls on `iid` put in place (`registered`: its answer);
// the thread's former filter is put back and the object withdrawn at the end.
class ServedFacets
{
public:
    ServedFacets(zp::remote::CObjectFacets made, const std::string& iid)
        : object(zp::remote::ExportObject(std::move(made))), filter(std::make_shared<CRecordingFilter>(iid))
    {
        if (object)
            registered = zp::remote::CoRegisterMessageFilter(filter, &m_previous);
    }
    ~ServedFacets()
    {
        if (SUCCEEDED(registered))
            (void)zp::remote::CoRegisterMessageFilter(m_previous);
        if (object)
            zp::remote::UnexportObject(object);
    }
    ServedFacets(const ServedFacets&) = delete;
    ServedFacets& operator=(const ServedFacets&) = delete;

    const std::shared_ptr<Ice::ObjectPrx> object;
    const std::shared_ptr<CRecordingFilter> filter;
    HRESULT registered = E_UNEXPECTED;

private:
    std::shared_ptr<zp::remote::IMessageFilter> m_previous;
};

// A thread that lets the slow log go once the filter has judged a call whose judgement starts with
// `operation` (a call refused while the main thread waits), else after five seconds.
inline std::thread ReleaseOnceJudged(CSlowLog& slow, CRecordingFilter& filter, std::string operation)
{
    return std::thread(
        [&slow, &filter, operation = std::move(operation)]
        {
            for (int n = 0; n < 500; ++n)
            {
                for (const auto& judged : filter.Judged())
                    if (judged.rfind(operation, 0) == 0)
                    {
                        slow.Release();
                        return;
                    }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            slow.Release();
        });
}
} // namespace zp::server::testing
