// The firmware upload of JBN1Service against a real FTP server on a loopback address of its own: the file
// lands byte for byte under its last path component in the unit's card folder "/DOS1/Firmware/JBN" and
// nowhere else; a unit without that folder gets nothing (not even in the unit's own software folder).
// The unit's RPC side is the scriptable test unit on the same address.
#include "Drivers/Frame/tests/UnitFtpTest.h"
#include "Drivers/JBN1/JBN1Service.h"

#include "Com/ComPtr.h"

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using zp::com::CBstr;

namespace
{
constexpr const char* kJbn1FtpUnit = "127.0.31.20";

class JBN1FtpTest : public zp::driver::testing::UnitFtpTest
{
protected:
    void SetUp() override
    {
        StartSite(kJbn1FtpUnit, "DOS1/Firmware/JBN", "JBN1SERVICESVR", "JBN1_3.00.bin");
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::create_directories(m_home / "DOS1" / "Firmware" / "QNB");
        ASSERT_HR(S_OK, CJBN1Service::CreateInstance(nullptr, IID_PPV_ARGS(&m_service)));
        CBstr unit(kJbn1FtpUnit);
        ASSERT_HR(S_OK, m_service->Connect(nullptr, unit.Get(), 3));
    }
    void TearDown() override
    {
        m_service.Reset();
        UnitFtpTest::TearDown();
    }
    HRESULT Transfer()
    {
        CBstr file(m_local.string());
        return m_service->TransferFirmwareFile(file.Get());
    }

    zp::com::ComPtr<IJBN1Service> m_service;
};
} // namespace

// The file is stored under its last path component in the card folder, byte for byte, and nowhere else;
// the transfer needs no procedure of the card's program.
TEST_F(JBN1FtpTest, StoresInTheCardFirmwareFolder)
{
    ASSERT_HR(S_OK, Transfer());
    EXPECT_EQ(StoredFiles(), std::vector<std::string>{"DOS1/Firmware/JBN/JBN1_3.00.bin"});
    EXPECT_EQ(ReadAll(m_home / "DOS1/Firmware/JBN/JBN1_3.00.bin"), m_content);
    EXPECT_EQ(m_unit.Requests().size(), 1u); // the Connect only
}

// A unit without the card folder gets DEVERR_NOT_CONNECTED and no file anywhere; with the folder back the
// same object transfers again.
TEST_F(JBN1FtpTest, NoCardFolderStoresNothing)
{
    fs::remove_all(m_home / m_folder);
    EXPECT_HR(DEVERR_NOT_CONNECTED, Transfer());
    EXPECT_TRUE(StoredFiles().empty());
    fs::create_directories(m_home / m_folder);
    EXPECT_HR(S_OK, Transfer());
}
