// The device-error map.
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zp::server
{
namespace
{
struct DeviceErrorRow
{
    std::uint32_t device;
    std::uint32_t server;
};

// One row a device or driver result; several results may share a server code.
constexpr std::array<DeviceErrorRow, 34> kDeviceErrorRows{{
    {0x80041001u, 0x80044028u},
    {0x80041002u, 0x80044022u},
    {0x80041003u, 0x80044023u},
    {0x80041004u, 0x80044311u},
    {0x80041005u, 0x80044311u},
    {0x80041006u, 0x80044025u},
    {0x80041008u, 0x80044025u},
    {0x80041009u, 0x80044025u},
    {0x80041011u, 0x80044025u},
    {0x80041012u, 0x80044025u},
    {0x80041007u, 0x80044026u},
    {0x8004100Au, 0x80044316u},
    {0x8004100Bu, 0x80044317u},
    {0x8004100Cu, 0x80044318u},
    {0x8004100Du, 0x80044313u},
    {0x8004100Eu, 0x80044313u},
    {0x80041010u, 0x80044027u},
    {0x80041013u, 0x80044401u},
    {0x80041014u, 0x80044402u},
    {0x80041015u, 0x8004431Au},
    {0x8004200Cu, 0x80044016u},
    {0x0004100Fu, 0x00044313u},
    {0x80044000u, 0x80044004u},
    {0x80044001u, 0x80044004u},
    {0x80044002u, 0x80044405u},
    {0x80044003u, 0x80044003u},
    {0x80044005u, 0x80044003u},
    {0x80044004u, 0x80044406u},
    {0x80044009u, 0x80044406u},
    {0x80044006u, 0x80044016u},
    {0x80044007u, 0x80044016u},
    {0x8004400Bu, 0x80044016u},
    {0x8004400Au, 0x80044020u},
    // Kept as the table writes it, though neither a unit nor a driver of ours answers it (their codes have
    // the severity bit set); 0x80044008, which it resembles, is the server's own "element dictionary missing"
    // and passes unchanged.
    {0x08004008u, 0x80044020u},
}};
} // namespace

HRESULT map_device_error(HRESULT hr)
{
    const auto code = static_cast<std::uint32_t>(hr);
    const auto* row = std::find_if(kDeviceErrorRows.begin(), kDeviceErrorRows.end(),
                                   [code](const DeviceErrorRow& r) { return r.device == code; });
    return row != kDeviceErrorRows.end() ? static_cast<HRESULT>(row->server) : hr;
}
} // namespace zp::server
