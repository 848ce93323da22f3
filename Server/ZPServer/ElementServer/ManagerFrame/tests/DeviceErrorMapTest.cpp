// The device-error map over every row of its table, S_OK, unlisted codes and the queue-empty success code;
// and the frame's refusal without a security server.
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

namespace zp::server
{
namespace
{
TEST(ManagerFrameTest, MapDeviceErrorOverItsTable)
{
    struct Row
    {
        unsigned in, out;
    };
    const Row rows[] = {
        {0x80041001, 0x80044028},
        {0x80041002, 0x80044022},
        {0x80041003, 0x80044023},
        {0x80041004, 0x80044311},
        {0x80041005, 0x80044311},
        {0x80041006, 0x80044025},
        {0x80041008, 0x80044025},
        {0x80041009, 0x80044025},
        {0x80041011, 0x80044025},
        {0x80041012, 0x80044025},
        {0x80041007, 0x80044026},
        {0x8004100A, 0x80044316},
        {0x8004100B, 0x80044317},
        {0x8004100C, 0x80044318},
        {0x8004100D, 0x80044313},
        {0x8004100E, 0x80044313},
        {0x80041010, 0x80044027},
        {0x80041013, 0x80044401},
        {0x80041014, 0x80044402},
        {0x80041015, 0x8004431A},
        {0x8004200C, 0x80044016},
        {0x0004100F, 0x00044313},
        {0x80044000, 0x80044004},
        {0x80044001, 0x80044004},
        {0x80044002, 0x80044405},
        {0x80044003, 0x80044003},
        {0x80044005, 0x80044003},
        {0x80044004, 0x80044406},
        {0x80044009, 0x80044406},
        {0x80044006, 0x80044016},
        {0x80044007, 0x80044016},
        {0x8004400B, 0x80044016},
        {0x8004400A, 0x80044020},
        // Unchanged: S_OK, the two codes the table passes, and codes it does not list.
        {0x00000000, 0x00000000},
        {0x8004100F, 0x8004100F},
        {0x80044008, 0x80044008},
        {0x80004005, 0x80004005},
        {0x80042101, 0x80042101},
        {0x00000001, 0x00000001},
    };
    for (const auto& row : rows)
        EXPECT_HR(static_cast<HRESULT>(row.out), map_device_error(static_cast<HRESULT>(row.in)))
            << std::hex << row.in;
    EXPECT_TRUE(SUCCEEDED(map_device_error(static_cast<HRESULT>(0x0004100Fu))));
}

// Without an interface cache (slot 0 empty) every rights check refuses, and the frame answers 0x80044005
// before it touches a database.
TEST(ManagerFrameTest, WithoutTheSecurityServerEveryCheckRefuses)
{
    EXPECT_EQ(0, check_rights(1234, 0));
    bool ran = false;
    EXPECT_HR(ZPS_E_NO_PERMISSION, run_manager_method(1234, 2, ZP_TX_LABEL("frame_test"),
                                                      [&](Transaction&)
                                                      {
                                                          ran = true;
                                                          return S_OK;
                                                      }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(nullptr, find_element(0));
    EXPECT_EQ(0, get_data_connection_count());
}

// The logged-off flag answers the first refusal with 0x80044009 and is cleared by it.
TEST(ManagerFrameTest, TheLoggedOffFlagIsReadOnce)
{
    set_logged_off_flag(true);
    EXPECT_HR(ZPS_E_USER_LOGGED_OFF, refusal_code());
    EXPECT_FALSE(logged_off_flag());
    EXPECT_HR(ZPS_E_NO_PERMISSION, refusal_code());
}
} // namespace
} // namespace zp::server
