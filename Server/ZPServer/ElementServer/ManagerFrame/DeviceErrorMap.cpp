// The device-error map.
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"

namespace zp::server
{
HRESULT map_device_error(HRESULT hr)
{
    switch (static_cast<unsigned>(hr))
    {
    case 0x80041001u:
        return static_cast<HRESULT>(0x80044028u);
    case 0x80041002u:
        return static_cast<HRESULT>(0x80044022u);
    case 0x80041003u:
        return static_cast<HRESULT>(0x80044023u);
    case 0x80041004u:
    case 0x80041005u:
        return static_cast<HRESULT>(0x80044311u);
    case 0x80041006u:
    case 0x80041008u:
    case 0x80041009u:
    case 0x80041011u:
    case 0x80041012u:
        return static_cast<HRESULT>(0x80044025u);
    case 0x80041007u:
        return static_cast<HRESULT>(0x80044026u);
    case 0x8004100Au:
        return static_cast<HRESULT>(0x80044316u);
    case 0x8004100Bu:
        return static_cast<HRESULT>(0x80044317u);
    case 0x8004100Cu:
        return static_cast<HRESULT>(0x80044318u);
    case 0x8004100Du:
    case 0x8004100Eu:
        return static_cast<HRESULT>(0x80044313u);
    case 0x80041010u:
        return static_cast<HRESULT>(0x80044027u);
    case 0x80041013u:
        return static_cast<HRESULT>(0x80044401u);
    case 0x80041014u:
        return static_cast<HRESULT>(0x80044402u);
    case 0x80041015u:
        return static_cast<HRESULT>(0x8004431Au);
    case 0x8004200Cu:
        return static_cast<HRESULT>(0x80044016u);
    case 0x0004100Fu:
        return static_cast<HRESULT>(0x00044313u);
    case 0x80044000u:
    case 0x80044001u:
        return static_cast<HRESULT>(0x80044004u);
    case 0x80044002u:
        return static_cast<HRESULT>(0x80044405u);
    case 0x80044003u:
    case 0x80044005u:
        return static_cast<HRESULT>(0x80044003u);
    case 0x80044004u:
    case 0x80044009u:
        return static_cast<HRESULT>(0x80044406u);
    case 0x80044006u:
    case 0x80044007u:
    case 0x8004400Bu:
        return static_cast<HRESULT>(0x80044016u);
    case 0x8004400Au:
    // Kept as the table writes it, though neither a unit nor a driver of ours answers it (their codes have
    // the severity bit set); 0x80044008, which it resembles, is the server's own "element dictionary missing"
    // and passes unchanged.
    case 0x08004008u:
        return static_cast<HRESULT>(0x80044020u);
    default:
        return hr;
    }
}
} // namespace zp::server
