// The driver-object rule.
#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"

#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"

#include "Com/ClassRegistry.h"

namespace zp::server
{
// Creates driver objects through a cached class factory or CoCreateInstance, leaving the caller's
// pointer null on failure.
HRESULT driver_object_from_cache(short slot, REFIID iid, void** object)
{
    *object = nullptr;
    zp::com::ComPtr<IClassFactory> factory;
    HRESULT hr = get_interface(slot, factory);
    if (SUCCEEDED(hr) && !factory)
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr))
        hr = factory->CreateInstance(nullptr, iid, object);
    if (SUCCEEDED(hr) && !*object)
        hr = E_UNEXPECTED;
    if (FAILED(hr) && *object)
    {
        // A factory can fail and still have set the pointer. The object is released here because
        // make_driver_object then overwrites the pointer, which would leak the reference.
        static_cast<IUnknown*>(*object)->Release();
        *object = nullptr;
    }
    return hr;
}

HRESULT make_driver_object(short slot, REFCLSID clsid, REFIID iid, void** object)
{
    // The count is tested first, so an open data connection keeps the cache untouched.
    if (get_data_connection_count() == 0 && SUCCEEDED(driver_object_from_cache(slot, iid, object)))
        return S_OK;
    *object = nullptr;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, object);
    if (FAILED(hr))
        *object = nullptr;
    return hr;
}
} // namespace zp::server
