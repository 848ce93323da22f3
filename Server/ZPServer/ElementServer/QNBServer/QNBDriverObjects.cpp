// The control-unit driver objects.
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"

#include "Com/ClassRegistry.h"
#include "Drivers/Frame/DriverClasses.h"

namespace zp::server
{
namespace
{
template <class I> HRESULT from_factory(short slot, zp::com::ComPtr<I>& object)
{
    object = nullptr;
    zp::com::ComPtr<IClassFactory> factory;
    HRESULT hr = get_interface(slot, factory);
    if (SUCCEEDED(hr) && !factory)
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr))
        hr = factory->CreateInstance(nullptr, IID_PPV_ARGS(&object));
    if (SUCCEEDED(hr) && !object)
        hr = E_UNEXPECTED;
    if (FAILED(hr))
        object = nullptr;
    return hr;
}

template <class I> HRESULT make(short slot, const CLSID& clsid, zp::com::ComPtr<I>& object)
{
    if (get_data_connection_count() == 0 && SUCCEEDED(from_factory(slot, object)))
        return S_OK;
    object = nullptr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&object));
}
} // namespace

HRESULT make_qnb_config(zp::com::ComPtr<IQNBConfig>& config)
{
    return make(SLOT_QNB_CONFIG, zp::driver::CLSID_QNBConfig, config);
}

HRESULT make_qnb_comm(zp::com::ComPtr<IQNBComm>& comm)
{
    return make(SLOT_QNB_COMM, zp::driver::CLSID_QNBComm, comm);
}

HRESULT make_jbn1_mon_evnt(zp::com::ComPtr<IJBN1MonEvnt>& events)
{
    return make(SLOT_JBN1_MON_EVNT, zp::driver::CLSID_JBN1MonEvnt, events);
}

HRESULT make_qnb_config_from_cache(zp::com::ComPtr<IQNBConfig>& config)
{
    return from_factory(SLOT_QNB_CONFIG, config);
}
} // namespace zp::server
