// JBN1Service against the scriptable test unit: the file listing, whose status word is the record's last
// field (a reply built byte by byte), the install name limit, the transfer status, and the checks before
// the connection. The FTP transfer itself runs against a real FTP server in tests/JBN1.
#include "Drivers/JBN1/JBN1Service.h"

#include "Drivers/QNB/tests/QNBTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/JBN1SERVICESVR.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using zp::com::CBstr;
using zp::qnb::testing::LastArgs;

namespace
{
constexpr const char* kServiceUnit = "127.0.31.4";
constexpr USHORT kServiceCard = 6;

class JBN1ServiceTest : public zp::qnb::testing::UnitFixture
{
protected:
    void SetUp() override
    {
        StartUnit(kServiceUnit, {"JBN1SERVICESVR"});
        ASSERT_HR(S_OK, CJBN1Service::CreateInstance(nullptr, IID_PPV_ARGS(&m_service)));
    }
    void ConnectService() { ASSERT_HR(S_OK, m_service->Connect(nullptr, Address(), kServiceCard)); }
    zp::com::ComPtr<IJBN1Service> m_service;
};

// The XDR bytes of a listing reply: the name as 255 one-character items, both revisions, date, size and,
// last, the status word.
std::vector<char> ListingReply(const std::string& name, std::uint32_t status)
{
    std::vector<std::uint32_t> words(255, 0);
    for (std::size_t i = 0; i < name.size(); ++i)
        words[i] = static_cast<unsigned char>(name[i]);
    words.insert(words.end(), {2, 10, 1700000000u, 65536u, status});
    std::vector<char> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
    {
        const std::uint32_t w = htonl(words[i]);
        std::memcpy(bytes.data() + 4 * i, &w, 4);
    }
    return bytes;
}
} // namespace

// The listing's status comes from the last field: a reply whose first word is a name character and whose
// last is 0 fills the record; the same with a status last ends the listing and leaves the record.
TEST_F(JBN1ServiceTest, ListingStatusIsTheLastField)
{
    ConnectService();
    m_unit.AnswerRaw("JBN1SERVICESVR", JBN1SERVICESVR_FindSWFileFirst, ListingReply("JBN1_2_10.bin", 0));
    JBN1FirmwareFileInfoStc info{};
    ASSERT_HR(S_OK, m_service->FindFirmwareFileFirst(&info));
    EXPECT_EQ(zp::com::BstrView(info.bstrFileName), "JBN1_2_10.bin");
    EXPECT_EQ(info.usMajorRev, 2);
    EXPECT_EQ(info.usMinorRev, 10);
    EXPECT_EQ(info.DateTime, 1700000000);
    EXPECT_EQ(info.ulSize, 65536u);
    u_short card = 0;
    ASSERT_TRUE(LastArgs(m_unit, "JBN1SERVICESVR", JBN1SERVICESVR_FindSWFileFirst, &card));
    EXPECT_EQ(card, kServiceCard);

    const BSTR first = info.bstrFileName;
    m_unit.AnswerRaw("JBN1SERVICESVR", JBN1SERVICESVR_FindSWFileNext,
                     ListingReply("other.bin", zp::device::DeviceStatusWord(DEVERR_ARCHIVE_INDEX)));
    EXPECT_HR(DEVERR_ARCHIVE_INDEX, m_service->FindFirmwareFileNext(&info));
    EXPECT_EQ(info.bstrFileName, first);
    EXPECT_EQ(info.usMajorRev, 2);
    SysFreeString(first);
}

// An install name fits char[255] with its terminator: 254 characters are sent with the card id, 255 are
// refused unsent. Only the name of the record is used.
TEST_F(JBN1ServiceTest, InstallNameLimit)
{
    ConnectService();
    CBstr fits(std::string(254, 'f')), tooLong(std::string(255, 'f'));
    EXPECT_HR(S_OK, m_service->InstallFirmware({fits.Get(), 9, 9, 9, 9}));
    JBN1InstallFirmwareStc sent{};
    ASSERT_TRUE(LastArgs(m_unit, "JBN1SERVICESVR", JBN1SERVICESVR_InstallSoftware, &sent));
    EXPECT_EQ(std::string(sent.szFileName), std::string(254, 'f'));
    EXPECT_EQ(sent.usJBNID, kServiceCard);
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_service->InstallFirmware({tooLong.Get(), 0, 0, 0, 0}));
    EXPECT_EQ(m_unit.CountOf("JBN1SERVICESVR", JBN1SERVICESVR_InstallSoftware), 1u);
    m_unit.Answer("JBN1SERVICESVR", JBN1SERVICESVR_InstallSoftware,
                  zp::device::DeviceStatusWord(DEVERR_BAD_ARGUMENT));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_service->InstallFirmware({fits.Get(), 0, 0, 0, 0}));
    EXPECT_EQ(m_unit.CountOf("JBN1SERVICESVR", JBN1SERVICESVR_InstallSoftware), 2u);
}

// TransferStatus reports 0 and 100 at once; an unconnected object refuses the other methods (the transfer
// too) and sends nothing; a second Connect is refused without a call.
TEST_F(JBN1ServiceTest, ConnectionRulesAndTransferStatus)
{
    USHORT status = 7, progress = 7;
    EXPECT_HR(S_OK, m_service->TransferStatus(&status, &progress));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(progress, 100);
    CBstr file("/nonexistent/JBN1.bin");
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_service->TransferFirmwareFile(file.Get()));
    JBN1FirmwareFileInfoStc info{};
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_service->FindFirmwareFileFirst(&info));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_service->InstallFirmware(info));
    BSTR revision = nullptr;
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_service->GetBootFirmwareRev(&revision));
    EXPECT_TRUE(m_unit.Requests().empty());

    ConnectService();
    EXPECT_HR(DEVERR_ALREADY_CONNECTED, m_service->Connect(nullptr, Address(), 1));
    EXPECT_EQ(m_unit.CountOf("JBN1SERVICESVR", JBN1SERVICESVR_Connect), 1u);
    m_unit.AnswerWith("JBN1SERVICESVR", JBN1SERVICESVR_GetBootFirmwareRev,
                      [](void* p) { std::strcpy(static_cast<JBN1RetString10Stc*>(p)->szValue, "0.98"); });
    ASSERT_HR(S_OK, m_service->GetBootFirmwareRev(&revision));
    EXPECT_EQ(zp::com::BstrView(revision), "0.98");
    SysFreeString(revision);
    u_short card = 0;
    ASSERT_TRUE(LastArgs(m_unit, "JBN1SERVICESVR", JBN1SERVICESVR_GetBootFirmwareRev, &card));
    EXPECT_EQ(card, kServiceCard);
}
