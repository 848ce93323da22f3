// The core interfaces every object and caller shares: IUnknown, IClassFactory and the connection-point
// family.
//
// An interface is a struct of pure virtual methods that derives from one other interface and names its own id
// as `static constexpr IID kIID`; an interface that extends another one (not IUnknown) says so with
// `using BaseInterface = IOther;` so that the object helpers answer QueryInterface for both ids. Interfaces
// have a protected destructor: objects die by Release, never by delete through an interface pointer.
#pragma once

#include "Guid.h"

#include <type_traits>

struct IUnknown
{
    static constexpr IID kIID = MakeGuid("{00000000-0000-0000-C000-000000000046}");

    // On success *ppv holds one reference for the caller; on failure *ppv is null (E_NOINTERFACE).
    // A null ppv gives E_POINTER. Asking for IUnknown always gives the same pointer for one object.
    virtual HRESULT QueryInterface(REFIID iid, void** ppv) = 0;
    // Both return the new count, for tests and traces only.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown
{
    static constexpr IID kIID = MakeGuid("{00000001-0000-0000-C000-000000000046}");

    // A new object for each call. Aggregation is not supported: a non-null outer gives CLASS_E_NOAGGREGATION.
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID iid, void** ppv) = 0;
    // TRUE keeps the object's module loaded until the matching FALSE.
    virtual HRESULT LockServer(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};

struct IConnectionPointContainer;

// One connection of a connection point, as its enumeration hands it out; pUnk carries a reference for the
// caller.
struct CONNECTDATA
{
    IUnknown* pUnk = nullptr;
    DWORD dwCookie = 0;
};

struct IEnumConnections : IUnknown
{
    static constexpr IID kIID = MakeGuid("{B196B287-BAB4-101A-B69C-00AA00341D07}");

    // S_OK when celt items were given, S_FALSE when fewer remained; pceltFetched may be null only for celt 1.
    virtual HRESULT Next(ULONG celt, CONNECTDATA* rgcd, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** ppEnum) = 0;

protected:
    ~IEnumConnections() = default;
};

struct IConnectionPoint : IUnknown
{
    static constexpr IID kIID = MakeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");

    virtual HRESULT GetConnectionInterface(IID* piid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
    // The cookie is never 0. CONNECT_E_CANNOTCONNECT when the sink lacks the point's interface.
    virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that names no connection of this point.
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IEnumConnectionPoints : IUnknown
{
    static constexpr IID kIID = MakeGuid("{B196B285-BAB4-101A-B69C-00AA00341D07}");

    virtual HRESULT Next(ULONG celt, IConnectionPoint** rgpcn, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;

protected:
    ~IEnumConnectionPoints() = default;
};

struct IConnectionPointContainer : IUnknown
{
    static constexpr IID kIID = MakeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");

    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
    // CONNECT_E_NOCONNECTION when the object has no point for that interface.
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** ppCP) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::kIID;
inline constexpr IID IID_IClassFactory = IClassFactory::kIID;
inline constexpr IID IID_IConnectionPoint = IConnectionPoint::kIID;
inline constexpr IID IID_IConnectionPointContainer = IConnectionPointContainer::kIID;
inline constexpr IID IID_IEnumConnections = IEnumConnections::kIID;
inline constexpr IID IID_IEnumConnectionPoints = IEnumConnectionPoints::kIID;

namespace zp::com
{
// The id of an interface type, for templates: UuidOf<IQNBConfig>().
template <class T> constexpr const IID& UuidOf()
{
    return T::kIID;
}
} // namespace zp::com

// The id and the out pointer of a typed QueryInterface or creation call: QueryInterface(IID_PPV_ARGS(&p)).
#define IID_PPV_ARGS(ppType)                                                                                 \
    ::zp::com::UuidOf<std::remove_pointer_t<std::remove_pointer_t<decltype(ppType)>>>(),                     \
        reinterpret_cast<void**>(static_cast<std::remove_pointer_t<decltype(ppType)>*>(ppType))
