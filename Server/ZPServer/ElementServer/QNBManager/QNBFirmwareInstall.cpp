// The control-unit manager's firmware installations: a single version and a package on one unit.
#include "Server/ZPServer/ElementServer/QNBManager/QNBManagerMethods.h"

namespace zp::server
{
HRESULT qnb_set_firmware_version(LONG, LONG, double, LONG)
{
    return E_NOTIMPL;
}

HRESULT qnb_set_firmware_package(LONG, LONG, const std::string&)
{
    return E_NOTIMPL;
}
} // namespace zp::server
