// QNBService, QNBComm and QNBBackupRestoreWrapper against the test unit: the text limits of the erase
// password, file names and backup paths, the path conversions both ways, the transfer status, the
// reachability test, and what a silent or resetting unit gives. The FTP transfer itself is tested with a
// real FTP server in tests/QNB.
#include "Drivers/QNB/QNBService.h"
#include "Drivers/Frame/FtpUpload.h"
#include "Drivers/QNB/QNBBackupRestoreWrapper.h"
#include "Drivers/QNB/QNBComm.h"

#include "QNBTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/QNBCOMMSVR.h"
#include "Interfaces/Device/QNBRCYSVR.h"
#include "Interfaces/Device/QNBSERVICESVR.h"

#include <cstring>
#include <string>
#include <vector>

using zp::com::CBstr;
using zp::com::ComPtr;
using zp::qnb::testing::LastArgs;

namespace
{
constexpr const char* kQnbServiceUnit = "127.0.9.4";
constexpr const char* kNobody = "127.0.9.251";

class QNBServiceTest : public zp::qnb::testing::UnitFixture
{
protected:
    void SetUp() override
    {
        StartUnit(kQnbServiceUnit, {"QNBSERVICESVR", "QNBCOMMSVR", "QNBRCYSVR"});
        ASSERT_HR(S_OK, CQNBService::CreateInstance(nullptr, IID_PPV_ARGS(&m_service)));
        ASSERT_HR(S_OK, CQNBComm::CreateInstance(nullptr, IID_PPV_ARGS(&m_comm)));
        ASSERT_HR(S_OK, CQNBBackupRestoreWrapper::CreateInstance(nullptr, IID_PPV_ARGS(&m_backup)));
    }
    ComPtr<IQNBService> m_service;
    ComPtr<IQNBComm> m_comm;
    ComPtr<IQNBBackupRestoreWrapper> m_backup;
};
} // namespace

// Rows: the remote name of a software file is its last path component, whichever separator the path uses.
TEST(QNBRemoteFileName, LastPathComponent)
{
    struct Case
    {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Zephrin\\Firmware\\QNB_2.10.bin", "QNB_2.10.bin"},
        {"/srv/zephrin/firmware/QNB_2.10.bin", "QNB_2.10.bin"},
        {"firmware/mixed\\QNB.bin", "QNB.bin"},
        {"QNB.bin", "QNB.bin"},
        {"/QNB.bin", "QNB.bin"},
        {"/srv/firmware/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zp::driver::RemoteFileName(c.path), c.expected) << c.path;
}

// The erase text: 10 characters are sent, 11 are refused with nothing sent; unconnected it is refused first.
TEST_F(QNBServiceTest, EraseTextLimit)
{
    CBstr ten("0123456789"), eleven("0123456789A");
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_service->QnbClean(ten.Get()));
    ASSERT_HR(S_OK, m_service->Connect(nullptr, Address()));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_service->QnbClean(eleven.Get()));
    EXPECT_EQ(m_unit.CountOf("QNBSERVICESVR", QNBSERVICESVR_QnbClean), 0u);
    m_unit.Answer("QNBSERVICESVR", QNBSERVICESVR_QnbClean, zp::device::DeviceStatusWord(DEVERR_BAD_ARGUMENT));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_service->QnbClean(ten.Get()));
    DeviceString sent = nullptr;
    ASSERT_TRUE(LastArgs(m_unit, "QNBSERVICESVR", QNBSERVICESVR_QnbClean, &sent));
    EXPECT_STREQ(sent, "0123456789");
    zp::device::FreeBody(ZP_XDRPROC(xdr_DeviceString), &sent);
}

// TransferStatus reports 0 and 100 whether or not the object is connected or a transfer took place;
// TransferSoftwareFile unconnected is refused before anything else.
TEST_F(QNBServiceTest, TransferStatusAndUnconnectedTransfer)
{
    USHORT status = 7, progress = 7;
    EXPECT_HR(S_OK, m_service->TransferStatus(&status, &progress));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(progress, 100);
    CBstr file("/nonexistent/QNB.bin");
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_service->TransferSoftwareFile(file.Get()));
}

// The software listing fills the record on status 0 and ends with the unit's status, leaving the record;
// an install name must fit char[255] with its terminator.
TEST_F(QNBServiceTest, ListingAndInstall)
{
    ASSERT_HR(S_OK, m_service->Connect(nullptr, Address()));
    m_unit.AnswerWith("QNBSERVICESVR", QNBSERVICESVR_FindSWFileFirst,
                      [](void* p)
                      {
                          auto* r = static_cast<QNBRetSoftwareFileInfoStc*>(p);
                          std::strcpy(r->szFileName, "QNB_2.10.bin");
                          r->usMajorRev = 2;
                          r->usMinorRev = 10;
                          r->DateTime = 1700000000;
                          r->ulSize = 123456;
                      });
    m_unit.Answer("QNBSERVICESVR", QNBSERVICESVR_FindSWFileNext,
                  zp::device::DeviceStatusWord(DEVERR_NO_ARCHIVE_DATA));
    QNBSoftwareFileInfoStc info{};
    ASSERT_HR(S_OK, m_service->FindSoftwareFileFirst(&info));
    EXPECT_EQ(zp::com::BstrView(info.filename), "QNB_2.10.bin");
    EXPECT_EQ(info.usMajorRev, 2);
    EXPECT_EQ(info.usMinorRev, 10);
    EXPECT_EQ(info.DateTime, 1700000000);
    EXPECT_EQ(info.ulSize, 123456u);
    BSTR first = info.filename;
    EXPECT_HR(DEVERR_NO_ARCHIVE_DATA, m_service->FindSoftwareFileNext(&info));
    EXPECT_EQ(info.filename, first);
    SysFreeString(first);

    CBstr fits(std::string(254, 'f')), tooLong(std::string(255, 'f'));
    EXPECT_HR(S_OK, m_service->InstallSoftware({fits.Get(), 0, 0, 0, 0}));
    QNBSoftwareFileNameStc sent{};
    ASSERT_TRUE(LastArgs(m_unit, "QNBSERVICESVR", QNBSERVICESVR_InstallSoftware, &sent));
    EXPECT_EQ(std::string(sent.szFileName), std::string(254, 'f'));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_service->InstallSoftware({tooLong.Get(), 0, 0, 0, 0}));
    EXPECT_EQ(m_unit.CountOf("QNBSERVICESVR", QNBSERVICESVR_InstallSoftware), 1u);
}

// TestConnection: a connected object answers S_OK without asking the network (the unit is gone by then);
// an unconnected one makes and drops a client only, and stays unconnected.
TEST_F(QNBServiceTest, TestConnection)
{
    CBstr nobody(kNobody), hostName("localhost");
    ComPtr<IQNBCommTest> test;
    ASSERT_HR(S_OK, m_service->QueryInterface(IID_PPV_ARGS(&test)));
    EXPECT_HR(S_OK, test->TestConnection(Address()));
    BSTR revision = nullptr;
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_service->GetSoftwareRev(&revision));
    EXPECT_HR(DEVERR_COMM_FAILURE, test->TestConnection(nobody.Get()));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, test->TestConnection(hostName.Get()));
    EXPECT_TRUE(m_unit.Requests().empty());

    ASSERT_HR(S_OK, m_service->Connect(nullptr, Address()));
    m_unit.Stop();
    EXPECT_HR(S_OK, test->TestConnection(nobody.Get()));
}

// Rows: the communication reset's results. No reply is DEVERR_NO_RESULT; ResetQNB takes a host name
// (only its length is checked), ResetConnections does not.
TEST_F(QNBServiceTest, CommunicationReset)
{
    m_unit.Answer("QNBCOMMSVR", QNBCOMMSVR_ResetConnections, zp::device::DeviceStatusWord(DEVERR_NOT_READY));
    CBstr nobody(kNobody), sixteen("127.000.000.0001"), hostName("nosuch.invalid");
    EXPECT_HR(S_OK, m_comm->ResetQNB(nullptr, Address(), 30));
    u_int seconds = 0;
    ASSERT_TRUE(LastArgs(m_unit, "QNBCOMMSVR", QNBCOMMSVR_ResetQNB, &seconds));
    EXPECT_EQ(seconds, 30u);
    EXPECT_HR(DEVERR_NOT_READY, m_comm->ResetConnections(nullptr, Address()));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_comm->ResetQNB(nullptr, sixteen.Get(), 1));
    EXPECT_HR(DEVERR_COMM_FAILURE, m_comm->ResetQNB(nullptr, hostName.Get(), 1));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_comm->ResetConnections(nullptr, hostName.Get()));
    EXPECT_HR(DEVERR_COMM_FAILURE, m_comm->ResetConnections(nullptr, nobody.Get()));

    // A unit that reboots without answering, silent or closing the connection.
    m_unit.Silent("QNBCOMMSVR", QNBCOMMSVR_ResetQNB);
    EXPECT_HR(DEVERR_NO_RESULT, m_comm->ResetQNB(nullptr, Address(), 0));
    m_unit.CloseOn("QNBCOMMSVR", QNBCOMMSVR_ResetQNB);
    EXPECT_HR(DEVERR_NO_RESULT, m_comm->ResetQNB(nullptr, Address(), 0));
}

// A backup session: the flag is widened without sign, the unit's path comes back with backslashes and
// goes out again with slashes; Connect on a connected object is refused.
TEST_F(QNBServiceTest, BackupAndRestorePaths)
{
    ULONG flag = 0, cookie = 0;
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_backup->BeginQNBBackup(&flag, &cookie));
    ASSERT_HR(S_OK, m_backup->Connect(Address()));
    EXPECT_HR(DEVERR_ALREADY_CONNECTED, m_backup->Connect(Address()));
    EXPECT_EQ(m_unit.CountOf("QNBRCYSVR", QNBRCYSVR_Connect), 1u);

    m_unit.AnswerWith("QNBRCYSVR", QNBRCYSVR_BeginQNBBackup,
                      [](void* p)
                      {
                          auto* r = static_cast<QNBRetBackupBeginStc*>(p);
                          r->sFlag = -1;
                          r->uCookie = 0xC0FFEE;
                      });
    ASSERT_HR(S_OK, m_backup->BeginQNBBackup(&flag, &cookie));
    EXPECT_EQ(flag, 0xFFFFu);
    EXPECT_EQ(cookie, 0xC0FFEEu);

    m_unit.AnswerWith("QNBRCYSVR", QNBRCYSVR_BackupFile,
                      [](void* p)
                      {
                          auto* r = static_cast<QNBRetBackupFileInfoStc*>(p);
                          std::strcpy(r->FileInfo.szPath, "/DOS1/PerfHistory");
                          std::strcpy(r->FileInfo.szFileName, "P0001.dat");
                          r->FileInfo.usFlag = 3;
                      });
    BSTR path = nullptr, file = nullptr;
    ASSERT_HR(S_OK, m_backup->BackupFile(&flag, &path, &file));
    EXPECT_EQ(zp::com::BstrView(path), "\\DOS1\\PerfHistory");
    EXPECT_EQ(zp::com::BstrView(file), "P0001.dat");
    EXPECT_EQ(flag, 3u);

    EXPECT_HR(S_OK, m_backup->EndQNBBackup(cookie));
    u_int sentCookie = 0;
    ASSERT_TRUE(LastArgs(m_unit, "QNBRCYSVR", QNBRCYSVR_EndQNBBackup, &sentCookie));
    EXPECT_EQ(sentCookie, 0xC0FFEEu);

    EXPECT_HR(S_OK, m_backup->RestoreFile(path, file));
    QNBBackupFileStc sent{};
    ASSERT_TRUE(LastArgs(m_unit, "QNBRCYSVR", QNBRCYSVR_RestoreFile, &sent));
    EXPECT_STREQ(sent.szPath, "/DOS1/PerfHistory");
    EXPECT_STREQ(sent.szFileName, "P0001.dat");
    SysFreeString(path);
    SysFreeString(file);

    CBstr shortPath("\\DOS1"), longName(std::string(25, 'n')), longPath(std::string(255, 'p')), name("x");
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_backup->RestoreFile(shortPath.Get(), longName.Get()));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_backup->RestoreFile(longPath.Get(), name.Get()));
    EXPECT_EQ(m_unit.CountOf("QNBRCYSVR", QNBRCYSVR_RestoreFile), 1u);

    m_unit.Silent("QNBRCYSVR", QNBRCYSVR_ResetQNBChangeList);
    EXPECT_HR(DEVERR_COMM_FAILURE, m_backup->ResetQNBChangeList());
    EXPECT_HR(DEVERR_COMM_FAILURE, m_backup->Disconnect());
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_backup->Disconnect());
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_backup->AbortQNBRestore(1));
}
