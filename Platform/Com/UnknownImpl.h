// CUnknownImpl: the IUnknown of a class written in this codebase, so that a class is a few lines:
//
//     class CWidget final : public zp::com::CUnknownImpl<CWidget, IWidget, IOtherWidget>
//     {
//     public:
//         HRESULT FinalConstruct();      // optional: a failure ends the creation with that code
//         HRESULT Frob() override;       // the interfaces' methods
//     };
//     ComPtr<IWidget> w;
//     HRESULT hr = CWidget::CreateInstance(nullptr, IID_PPV_ARGS(&w));
//
// The reference count is atomic, so any thread may AddRef and Release; the object is deleted by the Release
// that takes the count to 0. QueryInterface answers IUnknown (always the same pointer: the first listed
// interface's IUnknown), every listed interface and the interfaces each one extends (BaseInterface). A listed
// type may also be a partial implementation of an interface (CConnectionPointContainer); its IID is that of
// the interface. Each live object holds one lock on its module (ModuleLock.h).
#pragma once

#include "Interfaces.h"
#include "ModuleLock.h"

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

namespace zp::com
{
namespace detail
{
template <class I>
concept ExtendsInterface = requires
{
    typename I::BaseInterface;
};

// True and *ppv set when iid names I or an interface I extends.
template <class I> bool MatchInterface(REFIID iid, I* p, void** ppv)
{
    if (iid == I::kIID)
    {
        *ppv = p;
        return true;
    }
    if constexpr (ExtendsInterface<I>)
        return MatchInterface<typename I::BaseInterface>(iid, static_cast<typename I::BaseInterface*>(p),
                                                         ppv);
    else
        return false;
}

template <class First, class...> struct FirstOf
{
    using type = First;
};
} // namespace detail

template <class Derived, class... Interfaces> class CUnknownImpl : public Interfaces...
{
    static_assert(sizeof...(Interfaces) > 0, "a class implements at least one interface");
    using Primary = typename detail::FirstOf<Interfaces...>::type;

public:
    CUnknownImpl(const CUnknownImpl&) = delete;
    CUnknownImpl& operator=(const CUnknownImpl&) = delete;

    HRESULT QueryInterface(REFIID iid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (iid == IID_IUnknown)
            *ppv = GetUnknown();
        else
            (void)(detail::MatchInterface<Interfaces>(iid, static_cast<Interfaces*>(this), ppv) || ...);
        if (!*ppv)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_cRef; }
    ULONG Release() override
    {
        const ULONG count = --m_cRef;
        if (count == 0)
            delete static_cast<Derived*>(this);
        return count;
    }

    // The identity pointer, without a reference.
    IUnknown* GetUnknown() noexcept { return static_cast<Primary*>(this); }

    // The creator: a new object answered for iid. Aggregation is not supported (CLASS_E_NOAGGREGATION for a
    // non-null outer). FinalConstruct, when Derived has one, runs with the object held; its failure is
    // returned and the object is gone. Arguments are passed to Derived's constructor.
    template <class... Args>
    static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID iid, void** ppv, Args&&... args)
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (pUnkOuter)
            return CLASS_E_NOAGGREGATION;
        Derived* object = new (std::nothrow) Derived(std::forward<Args>(args)...);
        if (!object)
            return E_OUTOFMEMORY;
        object->AddRef(); // held while FinalConstruct runs and until QueryInterface took its own
        HRESULT hr = S_OK;
        if constexpr (requires { object->FinalConstruct(); })
            hr = object->FinalConstruct();
        if (SUCCEEDED(hr))
            hr = object->QueryInterface(iid, ppv);
        object->Release();
        return hr;
    }

protected:
    CUnknownImpl() noexcept { ModuleLock(); }
    virtual ~CUnknownImpl() { ModuleUnlock(); }

private:
    std::atomic<ULONG> m_cRef{0};
};
} // namespace zp::com
