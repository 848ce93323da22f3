// The software upload of QNBService against a real FTP server on a loopback address of its own: the file
// lands byte for byte under its last path component in "/DOS1/Firmware/QNB"; a wrong account, a missing
// folder, a missing file and a missing account each give DEVERR_NOT_CONNECTED, store nothing anywhere and
// leave no descriptor open. The unit's RPC side is the scriptable test unit on the same address.
#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/Frame/FtpUpload.h"
#include "Drivers/QNB/QNBService.h"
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
constexpr const char* kUnit = "127.0.9.3";
constexpr const char* kUser = "unitftp";
constexpr const char* kPassword = "s3cret-Pw";

std::size_t OpenDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class QNBFtpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!zp::testing::CFtpServerProcess::Available())
            GTEST_SKIP() << "python3-pyftpdlib is not installed (deploy/debian-packages.txt)";
        ::setenv("ZP_REG_HKLM", (m_scratch / "HKLM.hive").c_str(), 1);
        ::setenv("ZP_SECRETS", (m_scratch / "secrets").c_str(), 1);
        fs::create_directories(m_home / "DOS1" / "Firmware" / "QNB");
        m_server = std::make_unique<zp::testing::CFtpServerProcess>(kUnit, m_home, kUser, kPassword);
        ASSERT_NE(m_server->Port(), 0) << "the FTP server did not start";
        zp::reg::CRegistryKey device;
        ASSERT_EQ(zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_WRITE, device),
                  ERROR_SUCCESS);
        ASSERT_EQ(device.WriteDword(zp::driver::kFtpPortValue, m_server->Port()), ERROR_SUCCESS);
        SetAccount(kUser, kPassword);

        ASSERT_HR(S_OK, m_unit.Start(kUnit, 0, {"QNBSERVICESVR"}));
        zp::device::SetDevicePortMapperPort(m_unit.PortMapperPort());
        ASSERT_HR(S_OK, CQNBService::CreateInstance(nullptr, IID_PPV_ARGS(&m_service)));
        CBstr unit(kUnit);
        ASSERT_HR(S_OK, m_service->Connect(nullptr, unit.Get()));

        // Every byte value, line ends included: a text-mode transfer would change it.
        for (int i = 0; i < 4096; ++i)
            m_content.push_back(static_cast<char>(i % 256));
        fs::create_directories(m_scratch / "firmware");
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
    void SetAccount(const char* user, const char* password)
    {
        zp::reg::CSecretStore secrets;
        ASSERT_EQ(secrets.Set(zp::driver::kFtpUserSecret, user), ERROR_SUCCESS);
        ASSERT_EQ(secrets.Set(zp::driver::kFtpPasswordSecret, password), ERROR_SUCCESS);
    }
    HRESULT Transfer(const std::string& path)
    {
        CBstr file(path);
        return m_service->TransferSoftwareFile(file.Get());
    }
    // Every file under the FTP home, as paths relative to it.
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
    fs::path m_local = m_scratch / "firmware" / "QNB_2.10.bin";
    std::string m_content;
    std::unique_ptr<zp::testing::CFtpServerProcess> m_server;
    CTestUnit m_unit;
    zp::com::ComPtr<IQNBService> m_service;
};
} // namespace

// The full path stores the file under its last component in the unit's software folder, byte for byte;
// the same path written with backslashes does too.
TEST_F(QNBFtpTest, StoresUnderLastComponentInSoftwareFolder)
{
    ASSERT_HR(S_OK, Transfer(m_local.string()));
    EXPECT_EQ(StoredFiles(), std::vector<std::string>{"DOS1/Firmware/QNB/QNB_2.10.bin"});
    EXPECT_EQ(ReadAll(m_home / "DOS1/Firmware/QNB/QNB_2.10.bin"), m_content);

    fs::remove(m_home / "DOS1/Firmware/QNB/QNB_2.10.bin");
    std::string backslashed = m_local.string();
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    ASSERT_HR(S_OK, Transfer(backslashed));
    EXPECT_EQ(StoredFiles(), std::vector<std::string>{"DOS1/Firmware/QNB/QNB_2.10.bin"});
    USHORT status = 1, progress = 0;
    EXPECT_HR(S_OK, m_service->TransferStatus(&status, &progress));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(progress, 100);
}

// Rows: failures of the transfer. Each gives DEVERR_NOT_CONNECTED, stores nothing anywhere (a unit
// without the software folder does not get the file in its home instead) and leaves nothing open.
TEST_F(QNBFtpTest, FailuresStoreNothingAndLeaveNothingOpen)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::string path;
    };
    const Case cases[] = {
        {"wrong password", [this] { SetAccount(kUser, "wrong"); }, m_local.string()},
        {"unknown user", [this] { SetAccount("nobody", kPassword); }, m_local.string()},
        {"no software folder", [this] { fs::remove_all(m_home / "DOS1"); }, m_local.string()},
        {"no such local file", [] {}, (m_scratch / "firmware" / "missing.bin").string()},
        {"no account in the secrets store", [this] { fs::remove(m_scratch / "secrets"); }, m_local.string()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.arrange();
        const std::size_t before = OpenDescriptors();
        EXPECT_HR(DEVERR_NOT_CONNECTED, Transfer(c.path));
        EXPECT_EQ(OpenDescriptors(), before);
        EXPECT_TRUE(StoredFiles().empty());
        SetAccount(kUser, kPassword);
        fs::create_directories(m_home / "DOS1" / "Firmware" / "QNB");
    }
    // The unit is still usable afterwards.
    EXPECT_HR(S_OK, Transfer(m_local.string()));
}
