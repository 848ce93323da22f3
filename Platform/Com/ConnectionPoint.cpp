/*
 * Keeps the sinks connected to one source object and calls them in turn. Advise stores a sink in a
 * slot under a cookie, Unadvise empties that slot, and FireEach and EnumConnections read the
 * slots. One mutex guards the slots and the cookie counter, but a sink's QueryInterface and its
 * event calls run outside it, so a sink may connect or disconnect while it is being called.
 * References to the point are counted by its owner.
 */
#include "ConnectionPoint.h"

#include "ComPtr.h"
#include "EnumSnapshot.h"

#include <memory>
#include <new>
#include <utility>

namespace zp::com
{
namespace
{
// Tells the snapshot enumerator what to store and how to hand it out. The stored ComPtr keeps a
// sink alive after an Unadvise, and the caller must release each pUnk it receives.
struct ConnectionTraits
{
    struct Stored
    {
        ComPtr<IUnknown> sink;
        DWORD cookie;
    };
    static void Out(const Stored& item, CONNECTDATA* out)
    {
        (void)item.sink.CopyTo(&out->pUnk); // copying a held pointer only adds a reference
        out->dwCookie = item.cookie;
    }
};
using CEnumConnections = detail::CEnumSnapshot<IEnumConnections, CONNECTDATA, ConnectionTraits>;
} // namespace

CConnectionPoint::CConnectionPoint(IUnknown* owner, REFIID iid) : m_owner(owner), m_iid(iid) {}

// Releases the sinks that were never unadvised. No lock is taken, so no other thread may still be
// using the point.
CConnectionPoint::~CConnectionPoint()
{
    for (Slot& slot : m_slots)
        if (slot.sink)
            slot.sink->Release();
}

HRESULT CConnectionPoint::QueryInterface(REFIID iid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (iid != IID_IUnknown && iid != IID_IConnectionPoint)
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

// Forwarded, so that a client holding only the point keeps the whole owner alive.
ULONG CConnectionPoint::AddRef()
{
    return m_owner->AddRef();
}

// The owner may die in this call; nothing of the point is touched after it.
ULONG CConnectionPoint::Release()
{
    return m_owner->Release();
}

HRESULT CConnectionPoint::GetConnectionInterface(IID* piid)
{
    if (!piid)
        return E_POINTER;
    *piid = m_iid;
    return S_OK;
}

HRESULT CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC)
{
    if (!ppCPC)
        return E_POINTER;
    return m_owner->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(ppCPC));
}

// The caller holds m_mutex. After 0xFFFFFFFF the counter gives 0, which is skipped, then 1; if a
// connected sink still has 1, the answer is 2.
DWORD CConnectionPoint::NextCookieLocked()
{
    // Never 0, never one in use (after the counter wraps).
    for (;;)
    {
        if (++m_lastCookie == 0)
            continue;
        bool inUse = false;
        for (const Slot& slot : m_slots)
            inUse = inUse || (slot.sink && slot.cookie == m_lastCookie);
        if (!inUse)
            return m_lastCookie;
    }
}

HRESULT CConnectionPoint::Advise(IUnknown* pUnkSink, DWORD* pdwCookie)
{
    if (!pUnkSink || !pdwCookie)
        return E_POINTER;
    *pdwCookie = 0;
    // Asked before the lock is taken: the sink may be a proxy that calls out.
    void* sink = nullptr;
    const HRESULT hr = pUnkSink->QueryInterface(m_iid, &sink);
    if (FAILED(hr))
        return hr == E_NOINTERFACE ? CONNECT_E_CANNOTCONNECT : hr;
    // The pointer is the sink's m_iid interface, seen through the IUnknown that every COM
    // interface starts with. Its reference from QueryInterface passes to the slot.
    auto* held = static_cast<IUnknown*>(sink);
    try
    {
        std::lock_guard lock(m_mutex);
        Slot* free = nullptr;
        for (Slot& slot : m_slots)
            if (!slot.sink)
            {
                free = &slot;
                break;
            }
        if (!free)
            free = &m_slots.emplace_back();
        free->cookie = NextCookieLocked();
        free->sink = held;
        *pdwCookie = free->cookie;
    }
    catch (const std::bad_alloc&)
    {
        // Only growing m_slots can bring us here, before any slot took the reference. The lock has
        // already been dropped by the unwinding.
        held->Release();
        return CONNECT_E_ADVISELIMIT;
    }
    return S_OK;
}

HRESULT CConnectionPoint::Unadvise(DWORD dwCookie)
{
    IUnknown* sink = nullptr;
    {
        std::lock_guard lock(m_mutex);
        for (Slot& slot : m_slots)
            if (dwCookie != 0 && slot.sink && slot.cookie == dwCookie)
            {
                sink = slot.sink;
                // The slot is emptied and not erased, so that the indexes a running FireEach
                // counts by stay valid. Its reference now belongs to the local sink.
                slot = Slot{};
                break;
            }
    }
    if (!sink)
        return CONNECT_E_NOCONNECTION;
    // Released outside the lock: the sink's end may call back into this point.
    sink->Release();
    return S_OK;
}

HRESULT CConnectionPoint::EnumConnections(IEnumConnections** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    try
    {
        auto items = std::make_shared<CEnumConnections::Items>();
        {
            std::lock_guard lock(m_mutex);
            for (const Slot& slot : m_slots)
                if (slot.sink)
                    items->push_back({ComPtr<IUnknown>(slot.sink), slot.cookie});
        }
        return CEnumConnections::CreateInstance(nullptr, IID_IEnumConnections,
                                                reinterpret_cast<void**>(ppEnum), std::move(items),
                                                std::size_t{0});
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

// Walks by index and takes the lock anew for each step, holding a reference so that the sink
// survives an Unadvise during its call. A sink connected meanwhile is called in this round only if
// its slot lies ahead. The result is the last sink's: E_FAIL followed by S_OK gives S_OK, as does
// having no sinks.
HRESULT CConnectionPoint::FireEach(HRESULT (*call)(void*, IUnknown*), void* context)
{
    HRESULT result = S_OK;
    for (std::size_t next = 0;;)
    {
        ComPtr<IUnknown> sink;
        {
            std::lock_guard lock(m_mutex);
            while (next < m_slots.size() && !m_slots[next].sink)
                ++next;
            if (next == m_slots.size())
                break;
            sink = ComPtr<IUnknown>(m_slots[next].sink);
            ++next;
        }
        try
        {
            result = call(context, sink.Get());
        }
        catch (...)
        {
            // An exception counts as that sink's failure, and the remaining sinks are still
            // called.
            result = E_FAIL;
        }
    }
    return result;
}

// Counts the occupied slots, as m_slots also holds emptied ones.
std::size_t CConnectionPoint::ConnectionCount() const
{
    std::lock_guard lock(m_mutex);
    std::size_t count = 0;
    for (const Slot& slot : m_slots)
        count += slot.sink ? 1 : 0;
    return count;
}
} // namespace zp::com
