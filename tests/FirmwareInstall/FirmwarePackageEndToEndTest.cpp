// A firmware package installed end to end: a client's SetFirmwarePackage on the test build of the central
// server sends every file of the package to a headless simulator through a pyftpdlib server that plays the
// unit's FTP service on the unit's address (127.0.87.x), the simulator installs what arrived, and the
// hierarchy model's stand-in receives the unit's firmware status 1. Refused package texts touch nothing.
#include "FirmwareFixtures.h"
#include "QNBManagerSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Drivers/Frame/FtpUpload.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Registry/RegistryKey.h"

#include "BRENMARSHLibUnits.h"
#include "FtpServerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The failure bit is set, so the unsigned literal does not fit a signed HRESULT and needs the
// cast. Refused package texts answer this code, and the wait for the unit further down stops on
// it.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80044013u);
// The FTP server, the filed unit and the simulator all have to use this one loopback address, or
// the upload goes elsewhere.
constexpr const char* kUnitAddress = "127.0.87.2";
// These credentials go both to the FTP server and into the site's secrets; the login works only
// while the two agree.
constexpr const char* kFtpUser = "unitftp";
constexpr const char* kFtpPassword = "fw-Secret2";

class FirmwareInstallTest : public QNBManagerSiteTest
{
protected:
    // The site is torn down while its FTP peer still exists, and the server is released last. A
    // test that stopped before starting the server leaves the pointer empty, and reset() then does
    // nothing.
    void TearDown() override
    {
        QNBManagerSiteTest::TearDown();
        m_ftp.reset();
    }

    fs::path m_firmware = m_dir / "firmware";
    fs::path m_ftpHome = m_dir / "ftp";
    // Built from m_ftpHome, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    fs::path m_unitFolder = m_ftpHome / "DOS1/Firmware/QNB";
    std::unique_ptr<zp::testing::CFtpServerProcess> m_ftp;
};

TEST_F(FirmwareInstallTest, PackageEndToEndThroughSetFirmwarePackage)
{
    ASSERT_TRUE(zp::testing::CFtpServerProcess::Available())
        << "python3-pyftpdlib is not installed (deploy/debian-packages.txt): the unit's FTP service cannot "
           "be "
           "played";
    const fs::path dir = MakePackage(m_firmware, "2.7", PackageTexts("2.7", "2.7"));
    WriteFile(dir / "SBC2700_2.7.st", FileContent("SBC2700_2.7.st"));
    // This file arrives under another name, QNBApp_New.out; its content is compared under that
    // name at the end.
    WriteFile(dir / "QNB5_2.7.out", FileContent("QNB5_2.7.out"));
    // Made before any call so that the refusal check can list an existing, empty folder.
    fs::create_directories(m_unitFolder);
    zp::reg::CRegistryKey server, device;
    ASSERT_EQ(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_WRITE, server));
    ASSERT_EQ(ERROR_SUCCESS, server.WriteString(kFirmwareDirValue, m_firmware.string()));
    m_ftp = std::make_unique<zp::testing::CFtpServerProcess>(kUnitAddress, m_ftpHome, kFtpUser, kFtpPassword);
    ASSERT_NE(0, m_ftp->Port()) << "the FTP server did not start on " << kUnitAddress;
    ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey,
                                                           KEY_WRITE, device));
    // The port is known only once the FTP server runs, so this value has to be written after the
    // server's start and before the first package is sent.
    ASSERT_EQ(ERROR_SUCCESS, device.WriteDword(zp::driver::kFtpPortValue, m_ftp->Port()));
    ASSERT_TRUE(m_site->SetSecret(zp::driver::kFtpUserSecret, kFtpUser));
    ASSERT_TRUE(m_site->SetSecret(zp::driver::kFtpPasswordSecret, kFtpPassword));

    // The simulator's own description: 16 slots, an MVME2700 board, firmware 2.10 (read as 2.1).
    const int uid = FileUnit(kUnitAddress,
                             [](CQNB& unit)
                             {
                                 unit.m_statusWord = static_cast<HRESULT>(0x44115);
                                 unit.m_parentConnected = 1;
                                 unit.m_slotCount = 16;
                                 unit.m_hardware.set_sbc_model_number("MVME2700");
                                 unit.m_hardware.set_firmware_revision("2.10");
                             });
    // The simulator gets the same folder that lies below the FTP home, so an uploaded file lands
    // where the simulator looks for it.
    ASSERT_NO_FATAL_FAILURE(StartSimulator(kUnitAddress, {}, m_unitFolder));
    auto packages = MakeAs<B::IPackageFirmwareUpdatePrx>(CLSID_QNBManager, "IPackageFirmwareUpdate");
    ASSERT_NE(nullptr, packages);
    // Ice proxies are immutable: the call returns a new proxy, which must be assigned back. The
    // limit is in milliseconds, so 180000 gives a whole upload three minutes.
    packages = packages->ice_invocationTimeout(180000);

    // Refused texts first: nothing arrives.
    for (const char* text : {"../2.7", "ZephrinFirmwarePackage_2.7/..", "3.0"})
        EXPECT_HR(kNotFound, packages->SetFirmwarePackage(m_token, uid, text)) << text;
    // This has to come before the accepted package, which fills the folder.
    EXPECT_TRUE(FileNames(m_unitFolder).empty());

    // The keeper connects the unit; then the package goes.
    HRESULT hr = E_UNEXPECTED;
    // Other answers are taken as a unit not connected yet and are tried again. kNotFound ends the
    // wait at once, since more time does not make a refused package acceptable.
    ASSERT_TRUE(zp::testing::Eventually(
        [&]
        {
            hr = packages->SetFirmwarePackage(m_token, uid, "2.7");
            return hr == S_OK || hr == kNotFound;
        },
        60s))
        << std::hex << hr;
    // The wait also ends on kNotFound, so success still has to be checked here.
    EXPECT_HR(S_OK, hr);
    // The vectors are compared position by position, so a lost file and an extra one both fail.
    // The names stand in byte order: '5' sorts before 'A', which puts QNB5_app.out ahead of
    // QNBApp_New.out.
    const std::vector<std::string> sent{
        "JBN1_3.1.bin",   "JBN2_3.2.bin",   "JBN3_3.3.bin",      "QNB5_app.out",
        "QNBApp_New.out", "SBC2700_2.7.st", "SBC2700_kernel.st", "UpgradePackageDescription.xml",
        "ZDA_1.4.bin"};
    EXPECT_EQ(sent, FileNames(m_unitFolder));
    EXPECT_EQ(FileContent("QNB5_2.7.out"), ReadFile(m_unitFolder / "QNBApp_New.out"));
    // The description loses its version on the way: the name on the unit is fixed, the content
    // unchanged.
    EXPECT_EQ(ReadFile(dir / "ZephrinFirmwarePackage_2.7.xml"),
              ReadFile(m_unitFolder / "UpgradePackageDescription.xml"));
    bool reported = false;
    for (const std::string& args : CallsTo(CLSID_Pimbrookel, "QNBFirmwareStatusUpdate"))
        reported = reported || args == "qnb=" + std::to_string(uid) + " status=1";
    EXPECT_TRUE(reported);
}
} // namespace
} // namespace zp::server::test
