// The software upload of QNBService against a real FTP server on a loopback address of its own: the file
// lands byte for byte under its last path component in "/DOS1/Firmware/QNB"; a wrong account, a missing
// folder, a missing file and a missing account each give DEVERR_NOT_CONNECTED, store nothing anywhere and
// leave no descriptor open. The unit's RPC side is the scriptable test unit on the same address.
#include "Drivers/Frame/tests/UnitFtpTest.h"
#include "Drivers/QNB/QNBService.h"

#include "Com/ComPtr.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using zp::com::CBstr;

namespace
{
constexpr const char* kQnbFtpUnit = "127.0.9.3";

std::size_t QnbFtpOpenDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

class QNBFtpTest : public zp::driver::testing::UnitFtpTest
{
protected:
    void SetUp() override
    {
        StartSite(kQnbFtpUnit, "DOS1/Firmware/QNB", "QNBSERVICESVR", "QNB_2.10.bin");
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_HR(S_OK, CQNBService::CreateInstance(nullptr, IID_PPV_ARGS(&m_service)));
        CBstr unit(kQnbFtpUnit);
        ASSERT_HR(S_OK, m_service->Connect(nullptr, unit.Get()));
    }
    void TearDown() override
    {
        m_service.Reset();
        UnitFtpTest::TearDown();
    }
    HRESULT Transfer(const std::string& path)
    {
        CBstr file(path);
        return m_service->TransferSoftwareFile(file.Get());
    }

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
        const std::size_t before = QnbFtpOpenDescriptors();
        EXPECT_HR(DEVERR_NOT_CONNECTED, Transfer(c.path));
        EXPECT_EQ(QnbFtpOpenDescriptors(), before);
        EXPECT_TRUE(StoredFiles().empty());
        SetAccount(kUser, kPassword);
        fs::create_directories(m_home / "DOS1" / "Firmware" / "QNB");
    }
    // The unit is still usable afterwards.
    EXPECT_HR(S_OK, Transfer(m_local.string()));
}
