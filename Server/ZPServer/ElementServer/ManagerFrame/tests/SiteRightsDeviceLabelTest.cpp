// The bound of the labels that clients give elements: the device's 40 bytes, and no character that breaks a
// line.
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceLabel.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace zp::server
{
namespace
{
TEST(SiteRightsDeviceLabelTest, FortyBytesOnOneLine)
{
    const struct
    {
        const char* what;
        std::string label;
        HRESULT hr;
    } rows[] = {
        {"empty", "", S_OK},
        {"short", "Hub 7 north", S_OK},
        {"40 bytes", std::string(40, 'x'), S_OK},
        {"41 bytes", std::string(41, 'x'), ZPS_E_DEVICE_BAD_ARGUMENT},
        {"100,000 bytes", std::string(100000, 'x'), ZPS_E_DEVICE_BAD_ARGUMENT},
        // Counted in bytes as the device keeps them: 20 two-byte letters fit, 21 do not.
        {"20 two-byte letters",
         []
         {
             std::string s;
             for (int i = 0; i < 20; ++i)
                 s += "\xC3\xA9";
             return s;
         }(),
         S_OK},
        {"21 two-byte letters",
         []
         {
             std::string s;
             for (int i = 0; i < 21; ++i)
                 s += "\xC3\xA9";
             return s;
         }(),
         ZPS_E_DEVICE_BAD_ARGUMENT},
        {"CR", "Hub\r7", ZPS_E_DEVICE_BAD_ARGUMENT},
        {"LF", "Hub\n7", ZPS_E_DEVICE_BAD_ARGUMENT},
        {"CR LF at the end", "Hub 7\r\n", ZPS_E_DEVICE_BAD_ARGUMENT},
        {"NUL",
         std::string("Hub\0"
                     "7",
                     5),
         ZPS_E_DEVICE_BAD_ARGUMENT},
        {"tab", "Hub\t7", S_OK},
    };
    for (const auto& r : rows)
        EXPECT_HR(r.hr, check_device_label(r.label)) << r.what;
}
} // namespace
} // namespace zp::server
