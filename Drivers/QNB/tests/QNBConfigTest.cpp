// QNBConfig against the scriptable test unit: length limits of every text put, the slot-number rules of
// GetSlotInfo and PutSlotInfo, values taken from records, the SNMP switch, the checks made before the
// connection, and what a failed or silent unit leaves behind.
#include "Drivers/QNB/QNBConfig.h"

#include "QNBTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/QNBCFGSVR.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using zp::com::CBstr;
using zp::qnb::testing::LastArgs;

namespace
{
constexpr const char* kConfigUnit = "127.0.9.1";

class QNBConfigTest : public zp::qnb::testing::UnitFixture
{
protected:
    void SetUp() override
    {
        StartUnit(kConfigUnit, {"QNBCFGSVR"});
        ASSERT_HR(S_OK, CQNBConfig::CreateInstance(nullptr, IID_PPV_ARGS(&m_config)));
    }
    void ConnectConfig() { ASSERT_HR(S_OK, m_config->Connect(nullptr, Address())); }
    zp::com::ComPtr<IQNBConfig> m_config;
};
} // namespace

// Rows: every text put at its limit (sent as it is) and one character past it (refused, nothing sent).
// Limits: label 40, location 255, notes 1024, serial number 20 (although GetSerialNo gives at most 15),
// and the char[20] address fields 19.
TEST_F(QNBConfigTest, TextPutsAtAndPastTheirLimits)
{
    ConnectConfig();
    struct Case
    {
        const char* name;
        HRESULT (IQNBConfig::*put)(BSTR);
        std::uint32_t proc;
        std::size_t limit;
    };
    const Case cases[] = {
        {"label", &IQNBConfig::PutLabel, QNBCFGSVR_PutLabel, 40},
        {"location", &IQNBConfig::PutLocation, QNBCFGSVR_PutLocation, 255},
        {"notes", &IQNBConfig::PutNotes, QNBCFGSVR_PutNotes, 1024},
        {"serial number", &IQNBConfig::PutSerialNo, QNBCFGSVR_PutSerialNo, 20},
        {"unit address", &IQNBConfig::PutQNBNetworkIPAddr, QNBCFGSVR_PutQNBNetworkIPAddr, 19},
        {"server address", &IQNBConfig::PutSCNetworkIPAddr, QNBCFGSVR_PutSCNetworkIPAddr, 19},
        {"gateway address", &IQNBConfig::PutSCGatewayIPAddr, QNBCFGSVR_PutSCGatewayIPAddr, 19},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_unit.ClearRequests();
        const std::string atLimit(c.limit, 'x');
        CBstr text(atLimit);
        EXPECT_HR(S_OK, (m_config.Get()->*c.put)(text.Get()));
        DeviceString sent = nullptr;
        ASSERT_TRUE(LastArgs(m_unit, "QNBCFGSVR", c.proc, &sent));
        EXPECT_EQ(std::string(sent), atLimit);
        zp::device::FreeBody(ZP_XDRPROC(xdr_DeviceString), &sent);

        CBstr tooLong(std::string(c.limit + 1, 'x'));
        EXPECT_HR(DEVERR_BAD_ARGUMENT, (m_config.Get()->*c.put)(tooLong.Get()));
        EXPECT_EQ(m_unit.CountOf("QNBCFGSVR", c.proc), 1u);
    }
}

// The unit answers status 0 for slot 17, yet GetSlotInfo refuses it after the call and leaves the record
// as it was; PutSlotInfo refuses 17 before any call; slot 16 passes both ways with every field.
TEST_F(QNBConfigTest, SlotNumbersAboveSixteen)
{
    ConnectConfig();
    m_unit.AnswerWith("QNBCFGSVR", QNBCFGSVR_GetSlotInfo,
                      [](void* p)
                      {
                          auto* r = static_cast<QNBRetSlotInfoStc*>(p);
                          r->usDefaultVMECfg = 1;
                          r->usVMEAddrMode = 2;
                          r->ulVMEAddr = 0x12345678;
                          r->usVMEIRQ = 4;
                          r->usAutoDetect = 5;
                          r->usState = 6;
                          r->usStatus = 7;
                          r->usDevTypeDetected = 8;
                          r->usDevTypeAssigned = 9;
                          r->usDevId = 10;
                      });
    QNBSlotInfoStc slot;
    std::memset(&slot, 0xAB, sizeof slot);
    const QNBSlotInfoStc untouched = slot;
    EXPECT_HR(DEVERR_BAD_SLOT, m_config->GetSlotInfo(17, &slot));
    EXPECT_EQ(m_unit.CountOf("QNBCFGSVR", QNBCFGSVR_GetSlotInfo), 1u);
    EXPECT_EQ(std::memcmp(&slot, &untouched, sizeof slot), 0);
    u_short asked = 0;
    ASSERT_TRUE(LastArgs(m_unit, "QNBCFGSVR", QNBCFGSVR_GetSlotInfo, &asked));
    EXPECT_EQ(asked, 17);

    ASSERT_HR(S_OK, m_config->GetSlotInfo(16, &slot));
    EXPECT_EQ(slot.usDefaultVMECfg, 1);
    EXPECT_EQ(slot.ulVMEAddr, 0x12345678u);
    EXPECT_EQ(slot.usDevId, 10);

    EXPECT_HR(DEVERR_BAD_SLOT, m_config->PutSlotInfo(17, slot));
    EXPECT_EQ(m_unit.CountOf("QNBCFGSVR", QNBCFGSVR_PutSlotInfo), 0u);
    EXPECT_HR(S_OK, m_config->PutSlotInfo(16, slot));
    QNBPutSlotInfoStc sent{};
    ASSERT_TRUE(LastArgs(m_unit, "QNBCFGSVR", QNBCFGSVR_PutSlotInfo, &sent));
    EXPECT_EQ(sent.uSlotNo, 16u);
    EXPECT_EQ(sent.usVMEAddrMode, 2);
    EXPECT_EQ(sent.ulVMEAddr, 0x12345678u);
    EXPECT_EQ(sent.usDevTypeAssigned, 9);
    EXPECT_EQ(sent.usDevId, 10);
}

// The I/O port sent is the record's PortNo, not the method's port argument; the SNMP switch sends 1 for
// any non-zero value and reads a short back widened with its sign.
TEST_F(QNBConfigTest, ValuesTakenFromRecordsAndNormalised)
{
    ConnectConfig();
    QNBIoPortInfoStc port{};
    port.PortNo = 2;
    port.usDevTypeAssigned = 3;
    EXPECT_HR(S_OK, m_config->PutIoPortInfo(5, port));
    QNBIoPortInfoXdrStc sentPort{};
    ASSERT_TRUE(LastArgs(m_unit, "QNBCFGSVR", QNBCFGSVR_PutIoPortInfo, &sentPort));
    EXPECT_EQ(sentPort.PortNo, 2u);
    EXPECT_EQ(sentPort.usDevTypeAssigned, 3);

    for (const auto& [given, expected] : {std::pair<LONG, short>{-1, 1}, {0, 0}, {1, 1}, {0x10000, 1}})
    {
        SCOPED_TRACE(given);
        EXPECT_HR(S_OK, m_config->PutSNMPEnabled(given));
        short sent = -7;
        ASSERT_TRUE(LastArgs(m_unit, "QNBCFGSVR", QNBCFGSVR_PutSNMPEnabled, &sent));
        EXPECT_EQ(sent, expected);
    }
    m_unit.AnswerWith("QNBCFGSVR", QNBCFGSVR_GetSNMPEnabled,
                      [](void* p) { static_cast<QNBRetShortStc*>(p)->nValue = -1; });
    LONG enabled = 0;
    EXPECT_HR(S_OK, m_config->GetSNMPEnabled(&enabled));
    EXPECT_EQ(enabled, -1);
}

// A fresh object answers DEVERR_NOT_CONNECTED and sends nothing, except GetSNMPEnabled with a null
// pointer, which is E_INVALIDARG before the connection is looked at.
TEST_F(QNBConfigTest, BeforeConnect)
{
    EXPECT_HR(E_INVALIDARG, m_config->GetSNMPEnabled(nullptr));
    LONG enabled = 0;
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_config->GetSNMPEnabled(&enabled));
    CBstr label("x");
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_config->PutLabel(label.Get()));
    QNBSlotInfoStc slot{};
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_config->PutSlotInfo(17, slot));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_config->GetSlotInfo(17, &slot));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_config->SyncConfig());
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_config->Disconnect());
    EXPECT_TRUE(m_unit.Requests().empty());
}

// Connect on a connected object keeps the connection and sends nothing; a host name is refused before
// any network activity; after Disconnect the object is unconnected again.
TEST_F(QNBConfigTest, ConnectTwiceAndDisconnect)
{
    CBstr hostName("localhost");
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_config->Connect(nullptr, hostName.Get()));
    EXPECT_TRUE(m_unit.Requests().empty());
    ConnectConfig();
    ConnectConfig();
    EXPECT_EQ(m_unit.CountOf("QNBCFGSVR", QNBCFGSVR_Connect), 1u);
    EXPECT_HR(S_OK, m_config->Disconnect());
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_config->Disconnect());
    EXPECT_EQ(m_unit.CountOf("QNBCFGSVR", QNBCFGSVR_Disconnect), 1u);
}

// Releasing a connected object does not call the disconnect procedure.
TEST_F(QNBConfigTest, ReleaseDoesNotDisconnect)
{
    ConnectConfig();
    m_config.Reset();
    EXPECT_EQ(m_unit.CountOf("QNBCFGSVR", QNBCFGSVR_Disconnect), 0u);
}

// A refused connect passes the unit's status on and leaves the object unconnected.
TEST_F(QNBConfigTest, RefusedConnect)
{
    m_unit.Answer("QNBCFGSVR", QNBCFGSVR_Connect, zp::device::DeviceStatusWord(DEVERR_TOO_MANY_CONNECTIONS));
    EXPECT_HR(DEVERR_TOO_MANY_CONNECTIONS, m_config->Connect(nullptr, Address()));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_config->SyncConfig());
}

// Phone entries: only entry 0 exists (any other id is refused before a call), GetSCPhoneAddr sends 0 and
// gives both texts; a phone number must fit char[40] with its terminator.
TEST_F(QNBConfigTest, PhoneEntries)
{
    ConnectConfig();
    CBstr phone("0123456"), address("10.1.2.3");
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_config->PutSCPhoneAddr(1, phone.Get(), address.Get()));
    BSTR gotPhone = nullptr, gotAddress = nullptr;
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_config->GetSCPhoneAddr(1, &gotPhone, &gotAddress));
    EXPECT_TRUE(m_unit.Requests().size() == 1u); // the connect only

    EXPECT_HR(S_OK, m_config->PutSCPhoneAddr(0, phone.Get(), address.Get()));
    QNBPhoneAddrStc sent{};
    ASSERT_TRUE(LastArgs(m_unit, "QNBCFGSVR", QNBCFGSVR_PutSCPhoneAddr, &sent));
    EXPECT_EQ(sent.uPhoneID, 0u);
    EXPECT_STREQ(sent.szPhoneNo, "0123456");
    EXPECT_STREQ(sent.szIPAddr, "10.1.2.3");

    CBstr longPhone(std::string(40, '9'));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, m_config->PutQNBPhoneAddr(longPhone.Get(), address.Get()));
    EXPECT_EQ(m_unit.CountOf("QNBCFGSVR", QNBCFGSVR_PutQNBPhoneAddr), 0u);

    m_unit.AnswerWith("QNBCFGSVR", QNBCFGSVR_GetSCPhoneAddr,
                      [](void* p)
                      {
                          auto* r = static_cast<QNBRetPhoneAddrStc*>(p);
                          std::strcpy(r->szPhoneNo, "555");
                          std::strcpy(r->szIPAddr, "10.9.8.7");
                      });
    ASSERT_HR(S_OK, m_config->GetSCPhoneAddr(0, &gotPhone, &gotAddress));
    EXPECT_EQ(zp::com::BstrView(gotPhone), "555");
    EXPECT_EQ(zp::com::BstrView(gotAddress), "10.9.8.7");
    SysFreeString(gotPhone);
    SysFreeString(gotAddress);
    u_short askedId = 9;
    ASSERT_TRUE(LastArgs(m_unit, "QNBCFGSVR", QNBCFGSVR_GetSCPhoneAddr, &askedId));
    EXPECT_EQ(askedId, 0);
}

// A non-zero status of a "get" leaves the [out] values untouched; a unit that stays silent gives
// DEVERR_COMM_FAILURE.
TEST_F(QNBConfigTest, StatusAndSilence)
{
    ConnectConfig();
    m_unit.Answer("QNBCFGSVR", QNBCFGSVR_GetUID, zp::device::DeviceStatusWord(DEVERR_NOT_READY));
    ULONG uid = 77;
    EXPECT_HR(DEVERR_NOT_READY, m_config->GetUID(&uid));
    EXPECT_EQ(uid, 77u);
    m_unit.Answer("QNBCFGSVR", QNBCFGSVR_GetUID, 0);
    m_unit.AnswerWith("QNBCFGSVR", QNBCFGSVR_GetUID,
                      [](void* p) { static_cast<QNBRetULongStc*>(p)->ulValue = 4242; });
    EXPECT_HR(S_OK, m_config->GetUID(&uid));
    EXPECT_EQ(uid, 4242u);
    // A unit's own status value outside the table passes through unchanged.
    m_unit.Answer("QNBCFGSVR", QNBCFGSVR_PutUID, 0x1234u);
    EXPECT_HR(static_cast<HRESULT>(0x1234), m_config->PutUID(5));

    m_unit.Silent("QNBCFGSVR", QNBCFGSVR_GetLabel);
    BSTR label = nullptr;
    EXPECT_HR(DEVERR_COMM_FAILURE, m_config->GetLabel(&label));
    EXPECT_EQ(label, nullptr);
}

// Rows: every text "get" reads its own procedure's field (the unit answers each with a text of its own);
// a full field gives a text of exactly the field's length.
TEST_F(QNBConfigTest, EachTextGetReadsItsOwnProcedure)
{
    ConnectConfig();
    struct Case
    {
        const char* name;
        HRESULT (IQNBConfig::*get)(BSTR*);
        std::uint32_t proc;
        std::size_t cbField;
    };
    const Case cases[] = {
        {"model", &IQNBConfig::GetModelNo, QNBCFGSVR_GetModelNo, 40},
        {"serial", &IQNBConfig::GetSerialNo, QNBCFGSVR_GetSerialNo, 15},
        {"sbc model", &IQNBConfig::GetSBCModelNo, QNBCFGSVR_GetSBCModelNo, 40},
        {"flash", &IQNBConfig::GetSBCFlashSize, QNBCFGSVR_GetSBCFlashSize, 10},
        {"dram", &IQNBConfig::GetSBCDRAMSize, QNBCFGSVR_GetSBCDRAMSize, 10},
        {"sbc firmware", &IQNBConfig::GetSBCFirmwareRev, QNBCFGSVR_GetSBCFirmwareRev, 10},
        {"software", &IQNBConfig::GetSoftwareRev, QNBCFGSVR_GetSoftwareRev, 10},
        {"label", &IQNBConfig::GetLabel, QNBCFGSVR_GetLabel, 40},
        {"location", &IQNBConfig::GetLocation, QNBCFGSVR_GetLocation, 255},
        {"notes", &IQNBConfig::GetNotes, QNBCFGSVR_GetNotes, 1024},
        {"unit address", &IQNBConfig::GetQNBNetworkIPAddr, QNBCFGSVR_GetQNBNetworkIPAddr, 20},
        {"server address", &IQNBConfig::GetSCNetworkIPAddr, QNBCFGSVR_GetSCNetworkIPAddr, 20},
        {"gateway", &IQNBConfig::GetSCGatewayIPAddr, QNBCFGSVR_GetSCGatewayIPAddr, 20},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        // Every result record is ulReturn followed by the field: fill the whole field with one letter.
        const char letter = static_cast<char>('A' + i);
        const std::size_t cbField = c.cbField;
        m_unit.AnswerWith("QNBCFGSVR", c.proc,
                          [letter, cbField](void* p)
                          { std::memset(static_cast<char*>(p) + sizeof(u_int), letter, cbField); });
    }
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        BSTR text = nullptr;
        ASSERT_HR(S_OK, (m_config.Get()->*c.get)(&text));
        EXPECT_EQ(zp::com::BstrView(text), std::string(c.cbField, static_cast<char>('A' + i)));
        SysFreeString(text);
    }
}

// Rows: every scalar "get" reads its own procedure's value, and the hard-disk sizes come in their order.
TEST_F(QNBConfigTest, EachValueGetReadsItsOwnProcedure)
{
    ConnectConfig();
    m_unit.AnswerWith("QNBCFGSVR", QNBCFGSVR_GetNumHardDisk,
                      [](void* p) { static_cast<QNBRetUShortStc*>(p)->usValue = 2; });
    m_unit.AnswerWith("QNBCFGSVR", QNBCFGSVR_GetNumSlots,
                      [](void* p) { static_cast<QNBRetUShortStc*>(p)->usValue = 16; });
    m_unit.AnswerWith("QNBCFGSVR", QNBCFGSVR_GetNumIoPorts,
                      [](void* p) { static_cast<QNBRetUShortStc*>(p)->usValue = 4; });
    m_unit.AnswerWith("QNBCFGSVR", QNBCFGSVR_GetWatchDogState,
                      [](void* p) { static_cast<QNBRetShortStc*>(p)->nValue = -3; });
    m_unit.AnswerWith("QNBCFGSVR", QNBCFGSVR_GetWatchDogInterval,
                      [](void* p) { static_cast<QNBRetULongStc*>(p)->ulValue = 59; });
    m_unit.AnswerWith("QNBCFGSVR", QNBCFGSVR_GetTime,
                      [](void* p) { static_cast<QNBRetULongStc*>(p)->ulValue = 1700000000; });
    m_unit.AnswerWith("QNBCFGSVR", QNBCFGSVR_GetHardDiskInfo,
                      [](void* p)
                      {
                          auto* r = static_cast<QNBRetHardDiskInfoStc*>(p);
                          r->ulUsedSpace = 1;
                          r->ulFreeSpace = 2;
                          r->ulCapacity = 3;
                      });
    m_unit.AnswerWith("QNBCFGSVR", QNBCFGSVR_GetIoPortInfo,
                      [](void* p)
                      {
                          auto* r = static_cast<QNBRetIoPortInfoStc*>(p);
                          r->PortInfo.PortNo = 3;
                          r->PortInfo.usDevId = 8;
                      });
    USHORT disks = 0, slots = 0, ports = 0;
    SHORT state = 0;
    ULONG interval = 0;
    LONG time = 0;
    EXPECT_HR(S_OK, m_config->GetNumHardDisk(&disks));
    EXPECT_HR(S_OK, m_config->GetNumSlots(&slots));
    EXPECT_HR(S_OK, m_config->GetNumIoPorts(&ports));
    EXPECT_HR(S_OK, m_config->GetWatchDogState(&state));
    EXPECT_HR(S_OK, m_config->GetWatchDogInterval(&interval));
    EXPECT_HR(S_OK, m_config->GetTime(&time));
    EXPECT_EQ(disks, 2);
    EXPECT_EQ(slots, 16);
    EXPECT_EQ(ports, 4);
    EXPECT_EQ(state, -3);
    EXPECT_EQ(interval, 59u);
    EXPECT_EQ(time, 1700000000);

    QNBHardDiskInfoStc disk{};
    EXPECT_HR(S_OK, m_config->GetHardDiskInfo(1, &disk));
    EXPECT_EQ(disk.ulUsedSpace, 1u);
    EXPECT_EQ(disk.ulFreeSpace, 2u);
    EXPECT_EQ(disk.ulCapacity, 3u);
    u_short askedDisk = 0;
    ASSERT_TRUE(LastArgs(m_unit, "QNBCFGSVR", QNBCFGSVR_GetHardDiskInfo, &askedDisk));
    EXPECT_EQ(askedDisk, 1);

    QNBIoPortInfoStc port{};
    EXPECT_HR(S_OK, m_config->GetIoPortInfo(3, &port));
    EXPECT_EQ(port.PortNo, 3u);
    EXPECT_EQ(port.usDevId, 8);

    EXPECT_HR(S_OK, m_config->PutTime(1700000001));
    u_int sentTime = 0;
    ASSERT_TRUE(LastArgs(m_unit, "QNBCFGSVR", QNBCFGSVR_PutTime, &sentTime));
    EXPECT_EQ(sentTime, 1700000001u);
}
