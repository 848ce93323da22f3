// The bound of a device label.
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceLabel.h"

#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"

#include "Interfaces/Device/DeviceFieldSizes.h"

namespace zp::server
{
HRESULT check_device_label(const std::string& label)
{
    // The explicit length 3 keeps the NUL in the searched set. The size counts bytes, not
    // characters: 40 pass, 41 are refused.
    if (label.size() > zp::device::kLabelField ||
        label.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return ZPS_E_DEVICE_BAD_ARGUMENT;
    return S_OK;
}
} // namespace zp::server
