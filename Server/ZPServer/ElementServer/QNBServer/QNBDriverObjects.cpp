// The control-unit driver objects.
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"

#include "Com/ClassRegistry.h"
#include "Drivers/Frame/DriverClasses.h"

namespace zp::server
{
HRESULT make_qnb_config(zp::com::ComPtr<IQNBConfig>& config)
{
    config = nullptr;
    if (get_data_connection_count() == 0)
    {
        zp::com::ComPtr<IClassFactory> factory;
        if (SUCCEEDED(get_interface(SLOT_QNB_CONFIG, factory)) && factory &&
            SUCCEEDED(factory->CreateInstance(nullptr, IID_PPV_ARGS(&config))) && config)
            return S_OK;
        config = nullptr;
    }
    return CoCreateInstance(zp::driver::CLSID_QNBConfig, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&config));
}
} // namespace zp::server
