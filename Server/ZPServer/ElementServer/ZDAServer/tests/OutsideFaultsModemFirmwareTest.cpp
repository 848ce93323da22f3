// The modem's firmware installation when the upload fails: the upload's own code through the device-error
// map, nothing listed or installed, the link to the unit kept; a skipped upload is not looked at.
#include "ModemTestFixture.h"

namespace zp::server::testing
{
namespace
{
class OutsideFaultsModemFirmwareTest : public ModemTest
{
};

// Rows: the upload fails with no answer from the modem and with the driver's "no such file"; the same
// failure without a transfer (nothing uploaded, so it is not asked).
TEST_F(OutsideFaultsModemFirmwareTest, AFailedUploadAnswersItsOwnCode)
{
    struct Case
    {
        const char* name;
        USHORT transfer;
        HRESULT uploadFails;
        HRESULT expected;
        std::vector<std::string> calls;
    };
    const std::string path = (m_firmware / "ZDA1_1_05.ext").string();
    const Case cases[] = {
        {"upload not answered", 1, kNoAnswer, kMappedNoAnswer, {"TransferFile " + path}},
        {"upload finds no file",
         1,
         static_cast<HRESULT>(0x80041001u),
         static_cast<HRESULT>(0x80044028u),
         {"TransferFile " + path}},
        {"no upload asked", 0, kNoAnswer, S_OK, {"FindFirstFile", "InstallFirmware ZDA1_1_05.ext"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_firmware);
        fs::create_directories(m_firmware);
        FakeDrivers::Reset();
        CPortTestUnit::s_calls.clear();
        FirmwareFiles({"ZDA1_1_05.ext"});
        // An older copy of the same name on the modem: the failed upload must not install it.
        FakeModemDrivers::OutFirmwareFiles({"ZDA1_1_05.ext"});
        FakeDrivers::Fail("IZDAService.TransferFile", c.uploadFails);
        const LONG uid = FileModem(kModemPort, [](CZDA& m) { m.m_status.m_enabled = 0; });
        EXPECT_HR(c.expected,
                  WithModemAborting(uid, [&](Transaction& tx, CZDA& modem)
                                    { return modem.set_firmware_version(tx, 1.05, c.transfer); }));
        EXPECT_EQ(c.calls, CallsOf("IZDAService."));
        EXPECT_EQ(1u, FakeDrivers::Count("IZDAService.Disconnect"));
        EXPECT_FALSE(UnitLostLink());
    }
}
} // namespace
} // namespace zp::server::testing
