// The modem manager across processes, in the test build of the central server started by IceGrid: the class
// made by class id, a modem element filed in the central database before the server starts read with
// GetAll and written with VerifyAndSetAll under a token of the real security server (the null last user of
// a refused call apart from the empty one of a match), and Ping.
#include "ControllerSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementTypes.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "ObjectStore/Dictionary.h"
#include "Remote/Modal.h"
#include "ZpTesting.h"

#include "BRENMARSHLibBroadcast.h"
#include "BRENMARSHLibModems.h"
#include "BRENMARSHLibPing.h"

#include <gtest/gtest.h>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;

constexpr HRESULT kModemStaleVersion = static_cast<HRESULT>(0x80044021u);

class ModemManagerTest : public ControllerTest
{
protected:
    // A real modem on I/O port 2, connected through its unit (the server's hierarchy stand-in does not
    // know it: the calls here need its kind alone), with its label; filed before the server reads the
    // database.
    int AddModem()
    {
        DatabasePtr db;
        EXPECT_HR(S_OK, open_database(Database(), false, db));
        if (!db)
            return 0;
        int uid = 0;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                            *db, "test_file_modem",
                            [&](Transaction& tx)
                            {
                                auto* modem = tx.New<CZDA>(tx, Database());
                                modem->m_deviceId = 2;
                                modem->m_statusWord = ZPS_S_VIA_PARENT;
                                modem->m_parentConnected = 1;
                                modem->m_status.m_enabled = 1;
                                modem->m_general.m_lastUser = "ann";
                                modem->m_general.m_location = "Headend";
                                modem->m_notes = "rack 2";
                                modem->m_hardware.set_model_number("ZDA-1");
                                modem->m_hardware.m_telemetryVersion = 4;
                                uid = modem->get_uid();
                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, modem);
                            }));
        close_database(db);
        Label(uid, "Modem");
        return uid;
    }
    // Entries for ports 7001 and up (no port elements) on the modem's list, with their notes.
    void FileEntries(int modem, const std::vector<std::string>& notes)
    {
        DatabasePtr db;
        EXPECT_HR(S_OK, open_database(Database(), false, db));
        if (!db)
            return;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "test_file_entries",
                                              [&](Transaction& tx)
                                              {
                                                  auto* m = dynamic_cast<CZDA*>(find_element(tx, modem));
                                                  ASSERT_NE(nullptr, m);
                                                  USHORT slot = 1;
                                                  for (const std::string& text : notes)
                                                  {
                                                      B::BROADCASTPROP record;
                                                      record.notes = text;
                                                      tx.Get(m->m_broadcastList)
                                                          ->InsertLast(tx.New<CBroadcastProperties>(
                                                              record, 7000 + slot, slot, 1));
                                                      ++slot;
                                                  }
                                              }));
        close_database(db);
    }
};

TEST_F(ModemManagerTest, OverIceByClassIdWithARealToken)
{
    const int modem = AddModem();
    ASSERT_NE(0, modem);
    const int token = Login("admin", "adminpass");
    ASSERT_NE(0, token);

    const auto properties = MakeAs<B::IZDAPropertiesPrx>(CLSID_ZDAManager, "IZDAProperties");
    ASSERT_NE(nullptr, properties) << "ZDAManager by class id with IZDAProperties";
    B::GENERALPROP general;
    B::ZDASTATUSPROP status;
    B::ZDAHARDWAREPROP hardware;
    B::NOTESPROP notes;
    int version = 0;
    int telemetryVersion = 0;
    ASSERT_HR(S_OK, zp::remote::Modal(
                        [&] {
                            return properties->GetAll(token, modem, general, status, hardware, notes, version,
                                                      telemetryVersion);
                        }));
    EXPECT_EQ("Modem", general.label);
    EXPECT_EQ("ann", general.lastUser);
    EXPECT_EQ("Headend", general.location);
    EXPECT_EQ("rack 2", notes.notes);
    EXPECT_EQ("ZDA-1", hardware.modelNumber);
    EXPECT_EQ(1, status.ZDAEnable);
    EXPECT_NE(0, version);
    EXPECT_EQ(4, telemetryVersion);

    // The texts as stored: the match stores the new last user and changes nothing on the modem.
    B::GENERALPROP change = general;
    change.lastUser = "bob";
    B::ZDASTATUSPROP keep{};
    keep.ZDAEnable = 1;
    keep.alarmEnable = status.alarmEnable;
    struct Case
    {
        const char* name;
        int token;
        int version;
        HRESULT expected; // S_OK: that one; a failure: any failure when `anyFailure`
        bool anyFailure;
        bool lastUserNull;
        const char* lastUser;
    };
    const Case cases[] = {
        {"unknown token", token + 7777, version, E_FAIL, true, true, ""},
        {"current version", token, version, S_OK, false, false, ""},
        {"old version", token, version, kModemStaleVersion, false, false, "bob"},
    };
    for (const Case& c : cases)
    {
        B::GENERALPROP out;
        std::string lastUser = "x";
        bool lastUserNull = false;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return properties->VerifyAndSetAll(c.token, modem, c.version, change, keep, notes, out,
                                                   lastUser, lastUserNull);
            });
        if (c.anyFailure)
            EXPECT_TRUE(FAILED(hr)) << c.name << ": " << HResultText(hr);
        else
            EXPECT_HR(c.expected, hr) << c.name;
        EXPECT_EQ(c.lastUserNull, lastUserNull) << c.name;
        EXPECT_EQ(c.lastUser, lastUser) << c.name;
    }
    int now = 0;
    int telemetryNow = 0;
    ASSERT_HR(S_OK, zp::remote::Modal(
                        [&] { return properties->GetVersionNumber(token, modem, now, telemetryNow); }));
    EXPECT_EQ(version + 1, now);

    const auto ping = MakeAs<B::IZephrinPingZPPrx>(CLSID_ZDAManager, "IZephrinPingZP");
    ASSERT_NE(nullptr, ping);
    EXPECT_HR(S_OK, zp::remote::Modal([&] { return ping->Ping(); }));
}

// A modem's broadcast list read by a client with a real token: bounded by the caller's size, in list order;
// the virtual modems' lists of a uid that names no modem are refused as such.
TEST_F(ModemManagerTest, BroadcastListOverIceByClassId)
{
    const int modem = AddModem();
    ASSERT_NE(0, modem);
    FileEntries(modem, {"first", "second"});
    const int token = Login("admin", "adminpass");
    ASSERT_NE(0, token);
    const auto lists = MakeAs<B::IZDABroadcastPrx>(CLSID_ZDAManager, "IZDABroadcast");
    ASSERT_NE(nullptr, lists) << "ZDAManager by class id with IZDABroadcast";

    B::BroadcastListSeq list;
    short actual = -1;
    EXPECT_HR(static_cast<HRESULT>(0x80044014u),
              zp::remote::Modal([&] { return lists->GetBroadcastList(token, modem, 1, list, actual); }));
    EXPECT_EQ(0, actual);
    EXPECT_TRUE(list.empty());
    ASSERT_HR(S_OK,
              zp::remote::Modal([&] { return lists->GetBroadcastList(token, modem, 5, list, actual); }));
    ASSERT_EQ(2, actual);
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(7001, list[0].uid);
    EXPECT_EQ("first", list[0].notes);
    EXPECT_EQ(7002, list[1].uid);
    EXPECT_EQ("second", list[1].notes);
    EXPECT_EQ("", list[0].label) << "no port element, no label";
    EXPECT_NE(0.0, list[0].startDate);

    EXPECT_HR(
        E_UNEXPECTED,
        zp::remote::Modal([&] { return lists->GetVirtualBroadcast(token, modem + 5000, 40, list, actual); }));
    EXPECT_EQ(0, actual);
}
} // namespace
} // namespace zp::server::test
