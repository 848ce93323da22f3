// The fixture of the upload tests of the service classes (tests/QNB, tests/JBN1): a pyftpdlib server on
// the unit's address with one folder under its home, the units' FTP port and account in scratch hives,
// the scriptable test unit serving the class's program on the same address, and a local file of every
// byte value to send. Header-only; a test using it links zp_driver_frame, zp_device_testunit and
// zp_registry.
#pragma once

#include "Drivers/Frame/FtpUpload.h"
#include "Drivers/TestUnit/CTestUnit.h"

#include "Interfaces/Device/DeviceRpcClient.h"
#include "Registry/RegistryKey.h"
#include "Registry/SecretStore.h"

#include "FtpServerProcess.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zp::driver::testing
{
class UnitFtpTest : public ::testing::Test
{
protected:
    static constexpr const char* kUser = "unitftp";
    static constexpr const char* kPassword = "s3cret-Pw";

    // From SetUp: folder (relative to the FTP home, "DOS1/Firmware/QNB") is created, the server started,
    // the test unit serves szProgram. Skips the test where pyftpdlib is missing; a caller's SetUp returns
    // when IsSkipped() or HasFatalFailure().
    void StartSite(const char* szUnit, const char* szFolder, const char* szProgram, const char* szLocalName)
    {
        if (!zp::testing::CFtpServerProcess::Available())
            GTEST_SKIP() << "python3-pyftpdlib is not installed (deploy/debian-packages.txt)";
        ::setenv("ZP_REG_HKLM", (m_scratch / "HKLM.hive").c_str(), 1);
        ::setenv("ZP_SECRETS", (m_scratch / "secrets").c_str(), 1);
        m_folder = szFolder;
        std::filesystem::create_directories(m_home / m_folder);
        m_server = std::make_unique<zp::testing::CFtpServerProcess>(szUnit, m_home, kUser, kPassword);
        ASSERT_NE(m_server->Port(), 0) << "the FTP server did not start";
        zp::reg::CRegistryKey device;
        ASSERT_EQ(
            zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_WRITE, device),
            ERROR_SUCCESS);
        ASSERT_EQ(device.WriteDword(kFtpPortValue, m_server->Port()), ERROR_SUCCESS);
        SetAccount(kUser, kPassword);

        ASSERT_HR(S_OK, m_unit.Start(szUnit, 0, {szProgram}));
        zp::device::SetDevicePortMapperPort(m_unit.PortMapperPort());

        // Every byte value, line ends included: a text-mode transfer would change it.
        for (int i = 0; i < 4096; ++i)
            m_content.push_back(static_cast<char>(i % 256));
        m_local = m_scratch / "firmware" / szLocalName;
        std::filesystem::create_directories(m_local.parent_path());
        std::ofstream(m_local, std::ios::binary) << m_content;
    }
    // The caller releases its driver object first.
    void TearDown() override
    {
        m_unit.Stop();
        m_server.reset();
        zp::device::SetDevicePortMapperPort(0);
        ::unsetenv("ZP_REG_HKLM");
        ::unsetenv("ZP_SECRETS");
    }
    void SetAccount(const char* user, const char* password)
    {
        zp::reg::CSecretStore secrets;
        ASSERT_EQ(secrets.Set(kFtpUserSecret, user), ERROR_SUCCESS);
        ASSERT_EQ(secrets.Set(kFtpPasswordSecret, password), ERROR_SUCCESS);
    }
    // Every file under the FTP home, as paths relative to it.
    std::vector<std::string> StoredFiles() const
    {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_home))
            if (entry.is_regular_file())
                files.push_back(std::filesystem::relative(entry.path(), m_home).string());
        return files;
    }
    static std::string ReadAll(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    zp::testing::ScratchDir m_scratch;
    std::filesystem::path m_home = m_scratch / "ftp";
    std::filesystem::path m_folder; // the unit's upload folder, relative to m_home
    std::filesystem::path m_local;  // the file to send
    std::string m_content;          // its bytes
    std::unique_ptr<zp::testing::CFtpServerProcess> m_server;
    CTestUnit m_unit;
};
} // namespace zp::driver::testing
