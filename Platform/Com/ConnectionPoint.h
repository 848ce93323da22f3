// CConnectionPoint: one outgoing interface of an event source, with the sinks advised on it.
//
// The point is a member of its owner object and shares the owner's reference count (AddRef and Release go to
// the owner); GetConnectionPointContainer asks the owner for IConnectionPointContainer. The owner lists its
// points with CConnectionPointContainer. Sinks are kept in slots: Advise takes the first empty slot, Unadvise
// empties its slot, and Fire walks the slots in order. Each slot holds one reference on the sink, given back
// by Unadvise or when the point is destroyed with its owner.
//
// Threads: Advise, Unadvise, EnumConnections and Fire may run on any threads at once. The lock guards the
// slots only; it is never held while a sink is called, so a sink may advise or unadvise (itself or others)
// from inside an event, and another thread may unadvise while a fire runs. A sink unadvised during a fire is
// not called by that fire after its Unadvise returns, except for a call already under way; a sink advised
// during a fire is called by it when it lands in a slot the walk has not reached yet.
#pragma once

#include "Interfaces.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace zp::com
{
class CConnectionPoint final : public IConnectionPoint
{
public:
    // owner: the object the point lives in (not referenced: it owns the point). iid: the outgoing interface.
    CConnectionPoint(IUnknown* owner, REFIID iid);
    ~CConnectionPoint();
    CConnectionPoint(const CConnectionPoint&) = delete;
    CConnectionPoint& operator=(const CConnectionPoint&) = delete;

    // IUnknown: the point answers IUnknown and IConnectionPoint; its count is the owner's.
    HRESULT QueryInterface(REFIID iid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IConnectionPoint
    HRESULT GetConnectionInterface(IID* piid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
    HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override;
    HRESULT Unadvise(DWORD dwCookie) override;
    HRESULT EnumConnections(IEnumConnections** ppEnum) override;

    // Calls `call(Sink*)` (returning HRESULT) for every connected sink in slot order. The result is the
    // answer of the last sink called, S_OK when there is none; a failing sink does not stop the walk and
    // stays connected. An exception out of a call counts as E_FAIL for that sink.
    template <class Sink, class Call> HRESULT Fire(Call&& call)
    {
        return FireEach([](void* context, IUnknown* sink) -> HRESULT
                        { return (*static_cast<Call*>(context))(static_cast<Sink*>(sink)); },
                        &call);
    }

    std::size_t ConnectionCount() const;
    REFIID ConnectionInterface() const { return m_iid; }

private:
    struct Slot
    {
        DWORD cookie = 0;
        IUnknown* sink = nullptr; // the sink's pointer for m_iid, one reference; null: the slot is free
    };

    HRESULT FireEach(HRESULT (*call)(void*, IUnknown*), void* context);
    DWORD NextCookieLocked();

    IUnknown* const m_owner;
    const IID m_iid;
    mutable std::mutex m_mutex; // guards m_slots and m_lastCookie
    std::vector<Slot> m_slots;
    DWORD m_lastCookie = 0;
};
} // namespace zp::com
