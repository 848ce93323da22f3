// The firmware upload of JBN1Service against a real FTP server on a loopback address of its own: the file
// lands byte for byte under its last path component in the unit's card folder "/DOS1/Firmware/JBN" and
// nowhere else; a unit without that folder gets nothing (not even in the unit's own software folder).
// The unit's RPC side is the scriptable test unit on the same address.
#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/Frame/FtpUpload.h"
#include "Drivers/JBN1/JBN1Service.h"
#include "Drivers/TestUnit/CTestUnit.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Registry/RegistryKey.h"
#include "Registry/SecretStore.h"

#include "FtpServerProcess.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using zp::com::CBstr;

namespace
{
constexpr const char* kUnit = "127.0.31.20";
constexpr const char* kUser = "unitftp";
constexpr const char* kPassword = "card-Fw-9";

class JBN1FtpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!zp::testing::CFtpServerProcess::Available())
            GTEST_SKIP() << "python3-pyftpdlib is not installed (deploy/debian-packages.txt)";
        ::setenv("ZP_REG_HKLM", (m_scratch / "HKLM.hive").c_str(), 1);
        ::setenv("ZP_SECRETS", (m_scratch / "secrets").c_str(), 1);
        fs::create_directories(m_home / "DOS1" / "Firmware" / "JBN");
        fs::create_directories(m_home / "DOS1" / "Firmware" / "QNB");
        m_server = std::make_unique<zp::testing::CFtpServerProcess>(kUnit, m_home, kUser, kPassword);
        ASSERT_NE(m_server->Port(), 0) << "the FTP server did not start";
        zp::reg::CRegistryKey device;
        ASSERT_EQ(zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_WRITE, device),
                  ERROR_SUCCESS);
        ASSERT_EQ(device.WriteDword(zp::driver::kFtpPortValue, m_server->Port()), ERROR_SUCCESS);
        zp::reg::CSecretStore secrets;
        ASSERT_EQ(secrets.Set(zp::driver::kFtpUserSecret, kUser), ERROR_SUCCESS);
        ASSERT_EQ(secrets.Set(zp::driver::kFtpPasswordSecret, kPassword), ERROR_SUCCESS);

        ASSERT_HR(S_OK, m_unit.Start(kUnit, 0, {"JBN1SERVICESVR"}));
        zp::device::SetDevicePortMapperPort(m_unit.PortMapperPort());
        ASSERT_HR(S_OK, CJBN1Service::CreateInstance(nullptr, IID_PPV_ARGS(&m_service)));
        CBstr unit(kUnit);
        ASSERT_HR(S_OK, m_service->Connect(nullptr, unit.Get(), 3));

        // Every byte value, line ends included: a text-mode transfer would change it.
        for (int i = 0; i < 3000; ++i)
            m_content.push_back(static_cast<char>((i * 7) % 256));
        fs::create_directories(m_local.parent_path());
        std::ofstream(m_local, std::ios::binary) << m_content;
    }
    void TearDown() override
    {
        m_service.Reset();
        m_unit.Stop();
        m_server.reset();
        zp::device::SetDevicePortMapperPort(0);
        ::unsetenv("ZP_REG_HKLM");
        ::unsetenv("ZP_SECRETS");
    }
    HRESULT Transfer()
    {
        CBstr file(m_local.string());
        return m_service->TransferFirmwareFile(file.Get());
    }
    std::vector<std::string> StoredFiles() const
    {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(m_home))
            if (entry.is_regular_file())
                files.push_back(fs::relative(entry.path(), m_home).string());
        return files;
    }

    zp::testing::ScratchDir m_scratch;
    fs::path m_home = m_scratch / "ftp";
    fs::path m_local = m_scratch / "firmware" / "JBN1_3.00.bin";
    std::string m_content;
    std::unique_ptr<zp::testing::CFtpServerProcess> m_server;
    CTestUnit m_unit;
    zp::com::ComPtr<IJBN1Service> m_service;
};
} // namespace

// The file is stored under its last path component in the card folder, byte for byte, and nowhere else.
TEST_F(JBN1FtpTest, StoresInTheCardFirmwareFolder)
{
    ASSERT_HR(S_OK, Transfer());
    EXPECT_EQ(StoredFiles(), std::vector<std::string>{"DOS1/Firmware/JBN/JBN1_3.00.bin"});
    std::ifstream in(m_home / "DOS1/Firmware/JBN/JBN1_3.00.bin", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), m_content);
    // The transfer needs no remote procedure of the card.
    EXPECT_EQ(m_unit.Requests().size(), 1u);  // the Connect only
}

// A unit without the card folder gets DEVERR_NOT_CONNECTED and no file anywhere; with the folder back the
// same object transfers again.
TEST_F(JBN1FtpTest, NoCardFolderStoresNothing)
{
    fs::remove_all(m_home / "DOS1" / "Firmware" / "JBN");
    EXPECT_HR(DEVERR_NOT_CONNECTED, Transfer());
    EXPECT_TRUE(StoredFiles().empty());
    fs::create_directories(m_home / "DOS1" / "Firmware" / "JBN");
    EXPECT_HR(S_OK, Transfer());
}
