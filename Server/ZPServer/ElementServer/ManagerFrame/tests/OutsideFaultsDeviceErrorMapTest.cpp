// The device-error map's row for 0x08004008 beside the codes it resembles.
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

namespace zp::server
{
namespace
{
// Rows: the table's 0x08004008, its neighbour 0x8004400A in the same row, the server's own 0x80044008 (passes
// unchanged) and the card's bad-slot code 0x80041008 (mapped by a row of its own).
TEST(OutsideFaultsDeviceErrorMapTest, TheRowOf0x08004008)
{
    struct Row
    {
        unsigned in, out;
    };
    const Row rows[] = {
        {0x08004008, 0x80044020},
        {0x8004400A, 0x80044020},
        {0x80044008, 0x80044008},
        {0x80041008, 0x80044025},
    };
    for (const auto& row : rows)
        EXPECT_HR(static_cast<HRESULT>(row.out), map_device_error(static_cast<HRESULT>(row.in)))
            << std::hex << row.in;
}
} // namespace
} // namespace zp::server
