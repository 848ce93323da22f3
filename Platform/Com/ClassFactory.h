// CClassFactory<T>: the class factory of a class built on CUnknownImpl. Each factory is an object like any
// other (it holds a module lock while it lives, so a cached factory keeps its library loaded); LockServer
// adds and removes module locks of its own.
#pragma once

#include "UnknownImpl.h"

namespace zp::com
{
template <class T> class CClassFactory final : public CUnknownImpl<CClassFactory<T>, IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID iid, void** ppv) override
    {
        return T::CreateInstance(pUnkOuter, iid, ppv);
    }
    HRESULT LockServer(BOOL fLock) override
    {
        if (fLock)
            ModuleLock();
        else
            ModuleUnlock();
        return S_OK;
    }

    // A new factory answered for iid; what DllGetClassObject hands out.
    static HRESULT GetClassObject(REFIID iid, void** ppv)
    {
        return CUnknownImpl<CClassFactory<T>, IClassFactory>::CreateInstance(nullptr, iid, ppv);
    }
};
} // namespace zp::com
