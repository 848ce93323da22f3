// The process's table of event sinks.
#include "Server/ZPServer/ElementServer/EventSink/EventSinkTable.h"

#include "Server/ZPServer/ElementServer/EventSink/QNBEventSink.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace zp::server
{
namespace
{
struct CEventSinkTable
{
    CEventSinkTable() { m_sinks.rehash(17); }

    std::mutex m_lock;
    std::unordered_map<LONG, zp::com::ComPtr<CQNBEventSink>> m_sinks;
    LONG m_lNextSink = 0;

    // The sink under the number (a reference for the caller), null when there is none.
    zp::com::ComPtr<CQNBEventSink> find(LONG lSink)
    {
        if (lSink < 0)
            return nullptr;
        std::lock_guard lock(m_lock);
        const auto it = m_sinks.find(lSink);
        return it == m_sinks.end() ? nullptr : it->second;
    }
};

// Never destroyed: a sink's forwarder and the driver's listener may still hold a sink while the process
// ends, and its entries outlive every caller.
CEventSinkTable& g_event_sinks = *new CEventSinkTable;
} // namespace

LONG create_sink()
{
    IQNBEventCP* made = nullptr;
    if (FAILED(CQNBEventSink::CreateInstance(nullptr, IID_IQNBEventCP, reinterpret_cast<void**>(&made))))
        return -1;
    zp::com::ComPtr<CQNBEventSink> sink;
    sink.Attach(static_cast<CQNBEventSink*>(made));
    std::lock_guard lock(g_event_sinks.m_lock);
    const LONG lSink = g_event_sinks.m_lNextSink++;
    g_event_sinks.m_sinks.emplace(lSink, std::move(sink));
    return lSink;
}

HRESULT connect_sink(LONG lSink, const std::string& unitAddress, LONG token, LONG uid)
{
    const auto sink = g_event_sinks.find(lSink);
    return sink ? sink->connect(unitAddress, token, uid) : E_UNEXPECTED;
}

HRESULT disconnect_sink(LONG lSink)
{
    const auto sink = g_event_sinks.find(lSink);
    return sink ? sink->disconnect() : E_UNEXPECTED;
}

HRESULT unadvise_sink(LONG lSink)
{
    const auto sink = g_event_sinks.find(lSink);
    return sink ? sink->unadvise() : E_UNEXPECTED;
}

LONG is_sink_socket_valid(LONG lSink)
{
    const auto sink = g_event_sinks.find(lSink);
    return sink ? sink->is_socket_valid() : static_cast<LONG>(E_UNEXPECTED);
}

void shutdown_event_sinks()
{
    std::vector<zp::com::ComPtr<CQNBEventSink>> sinks;
    {
        std::lock_guard lock(g_event_sinks.m_lock);
        for (const auto& entry : g_event_sinks.m_sinks)
            sinks.push_back(entry.second);
    }
    for (const auto& sink : sinks)
        sink->stop_forwarder();
}
} // namespace zp::server
