// The control-unit driver objects, by the driver-object rule of DriverObjects.h.
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"

#include "Server/ZPServer/ElementServer/DriverObjects/DriverObjects.h"

namespace zp::server
{
namespace
{
// Fills a caller's smart pointer with a driver object by handing the slot, class id and interface
// id of the wanted type to the shared driver-object functions. Only the cache variant passes no
// class id.
template <class I> HRESULT make(short slot, const CLSID& clsid, zp::com::ComPtr<I>& object)
{
    object = nullptr;
    return make_driver_object(slot, clsid, I::kIID, reinterpret_cast<void**>(&object));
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
    return make_driver_object(events);
}

HRESULT make_qnb_config_from_cache(zp::com::ComPtr<IQNBConfig>& config)
{
    // Lets go of the object the pointer held before its address is passed on as a plain void**.
    config = nullptr;
    return driver_object_from_cache(SLOT_QNB_CONFIG, IQNBConfig::kIID, reinterpret_cast<void**>(&config));
}
} // namespace zp::server
