// The unit, modem and card models without the network: slot and I/O-port rules, bounds on indexes and
// texts, firmware install names, the modem's routing table and availability, the random generator.
#include "Simulator/CBrackwaterApp.h"
#include "Simulator/CBrackwaterDoc.h"
#include "Simulator/CHeadlessControl.h"
#include "Simulator/CSlotList.h"
#include "Simulator/SimRandom.h"

#include "Interfaces/Device/DeviceStatus.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct SimUnitModel : ::testing::Test
{
    zp::testing::ScratchDir dir;
    CBrackwaterDoc doc{"127.0.0.2", "127.0.0.1", dir / "Firmware"};
    CQnb& qnb = doc.m_qnb;
};
} // namespace

// The defaults: slot 0 the SBC, slots 1 to 15 empty; I/O ports numbered from 0 with device ids.
TEST_F(SimUnitModel, Defaults)
{
    EXPECT_EQ(qnb.m_slots[0].usDevTypeDetected, kDevSBC);
    EXPECT_EQ(qnb.m_slots[0].usDevTypeAssigned, kDevSBC);
    EXPECT_EQ(qnb.m_slots[15].usDevTypeAssigned, kDevNone);
    EXPECT_EQ(qnb.m_strNetworkIPAddr, "127.0.0.2");
    EXPECT_EQ(qnb.m_strSCNetworkIPAddr, "127.0.0.1");
    EXPECT_EQ(qnb.m_scPhones[0].uPhoneID, 1u);
    EXPECT_EQ(qnb.m_scPhones[127].strIPAddr, "000.000.000.000");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Firmware" / "JBN1"));
}

// Slot set: default VME configuration, device id = slot number, detected type untouched; bounds.
TEST_F(SimUnitModel, SlotInfoSet)
{
    qnb.m_slots[3].usDevTypeDetected = 2;
    QnbSlot in;
    in.uSlotNo = 3;
    in.usDefaultVMECfg = 1;
    in.usDevTypeAssigned = 8;
    in.usDevTypeDetected = 6;
    in.ulVMEAddr = 1;
    ASSERT_HR(S_OK, qnb.PutSlotInfo(in));
    QnbSlot out;
    ASSERT_HR(S_OK, qnb.GetSlotInfo(3, out));
    EXPECT_EQ(out.ulVMEAddr, 24576u);
    EXPECT_EQ(out.usVMEIRQ, 2);
    EXPECT_EQ(out.usDevId, 3);
    EXPECT_EQ(out.usDevTypeAssigned, 8);
    EXPECT_EQ(out.usDevTypeDetected, 2);
    in.uSlotNo = 16;
    EXPECT_HR(DEVERR_BAD_ARGUMENT, qnb.PutSlotInfo(in));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, qnb.GetSlotInfo(16, out));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, qnb.SetNumSlots(17));
    EXPECT_HR(S_OK, qnb.SetNumSlots(4));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, qnb.GetSlotInfo(4, out));
}

// I/O port set: assigned type 3 only once detected, 0 always; the modem's assigned flag follows.
TEST_F(SimUnitModel, IoPortRules)
{
    QnbIoPort in;
    in.PortNo = 2;
    in.usDevTypeAssigned = 3;
    EXPECT_HR(DEVERR_BAD_ARGUMENT, qnb.PutIoPortInfo(in));
    qnb.SetModemDetected(true);
    EXPECT_HR(S_OK, qnb.PutIoPortInfo(in));
    EXPECT_TRUE(qnb.m_zda.m_bAssigned);
    in.usDevTypeAssigned = 0;
    EXPECT_HR(S_OK, qnb.PutIoPortInfo(in));
    EXPECT_FALSE(qnb.m_zda.m_bAssigned);
    QnbIoPort out;
    EXPECT_HR(DEVERR_BAD_ARGUMENT, qnb.GetIoPortInfo(0, out));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, qnb.GetIoPortInfo(6, out));
    EXPECT_HR(S_OK, qnb.GetIoPortInfo(5, out));
    EXPECT_EQ(out.usDevId, 4);
    in.PortNo = 0;
    EXPECT_HR(DEVERR_BAD_ARGUMENT, qnb.PutIoPortInfo(in));
}

// Indexes beyond the tables are refused; texts longer than their fields are cut to them.
TEST_F(SimUnitModel, BoundsOfIndexesAndTexts)
{
    QnbHardDisk disk;
    EXPECT_HR(S_OK, qnb.GetHardDiskInfo(15, disk));
    EXPECT_EQ(disk.ulCapacity, 0u);
    EXPECT_HR(DEVERR_BAD_ARGUMENT, qnb.GetHardDiskInfo(16, disk));
    QnbScPhone entry;
    EXPECT_HR(S_OK, qnb.PutSCPhoneAddr(127, std::string(60, '9'), std::string(30, '1')));
    ASSERT_HR(S_OK, qnb.GetSCPhoneAddr(127, entry));
    EXPECT_EQ(entry.strNumber.size(), 39u);
    EXPECT_EQ(entry.strIPAddr.size(), 19u);
    EXPECT_EQ(entry.uPhoneID, 0u); // setting leaves the stored id
    EXPECT_HR(DEVERR_BAD_ARGUMENT, qnb.PutSCPhoneAddr(128, "1", "2"));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, qnb.GetSCPhoneAddr(128, entry));
    qnb.PutPhoneAddr(std::string(45, '5'), "10.0.0.1");
    EXPECT_EQ(qnb.m_strPhoneNumber.size(), 39u);
    qnb.PutSCNetworkIPAddr("123.123.123.123.123.123");
    EXPECT_EQ(qnb.m_strSCNetworkIPAddr.size(), 19u);
}

// Install takes a plain name of the firmware folder only; a trailing "~" creates (or empties) the file
// with one line: a blank, its full path and a line end.
TEST_F(SimUnitModel, InstallNames)
{
    const std::filesystem::path fw = dir / "Firmware";
    {
        std::ofstream(fw / "QNB5_2_10.ext") << "image";
    }
    struct Row
    {
        const char* name;
        std::string text;
        HRESULT expected;
    };
    const Row rows[] = {
        {"existing file", "QNB5_2_10.ext", S_OK},
        {"missing file", "QNB5_9_99.ext", DEVERR_BAD_ARGUMENT},
        {"empty", "", DEVERR_BAD_ARGUMENT},
        {"only a tilde", "~", DEVERR_BAD_ARGUMENT},
        {"separator", "JBN1/x.bin~", DEVERR_BAD_ARGUMENT},
        {"backslash", "..\\x.bin~", DEVERR_BAD_ARGUMENT},
        {"parent", "..~", DEVERR_BAD_ARGUMENT},
        {"parent inside", "a..b~", DEVERR_BAD_ARGUMENT},
        {"absolute", "/tmp/x.bin~", DEVERR_BAD_ARGUMENT},
        {"dot", ".~", DEVERR_BAD_ARGUMENT},
        {"over-long", std::string(255, 'a') + "~", DEVERR_BAD_ARGUMENT},
        {"longest", std::string(253, 'a') + "~", S_OK},
        {"create", "new.bin~", S_OK},
    };
    for (const Row& row : rows)
        EXPECT_HR(row.expected, qnb.InstallSoftware(row.text)) << row.name;
    std::ifstream in(fw / "new.bin");
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), " " + std::filesystem::absolute(fw / "new.bin").string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.bin"));

    // A link placed in the folder does not carry the write outside it.
    std::filesystem::create_symlink(dir / "outside.txt", fw / "link.bin");
    EXPECT_HR(DEVERR_BAD_ARGUMENT, qnb.InstallSoftware("link.bin~"));
    EXPECT_FALSE(std::filesystem::exists(dir / "outside.txt"));
}

// Firmware listing: regular files in name order, directories skipped, then "no further file".
TEST_F(SimUnitModel, FirmwareListing)
{
    const std::filesystem::path fw = dir / "Firmware";
    {
        std::ofstream(fw / "b.ext") << "12345";
    }
    {
        std::ofstream(fw / "a.ext") << "1";
    }
    CFirmwareFolder::FileInfo info;
    ASSERT_HR(S_OK, qnb.FindSWFileFirst(info));
    EXPECT_EQ(info.strName, "a.ext");
    ASSERT_HR(S_OK, qnb.FindSWFileNext(info));
    EXPECT_EQ(info.strName, "b.ext");
    EXPECT_EQ(info.ulSize, 5u);
    EXPECT_HR(DEVERR_ARCHIVE_INDEX, qnb.FindSWFileNext(info));
    EXPECT_HR(DEVERR_ARCHIVE_INDEX, qnb.m_zda.FindFirst(fw, info)); // no ZDA1 folder
}

// Routes: a card takes four, the table fifteen; a port once; freed entries are reused; the port's UID and
// label come from the card model.
TEST_F(SimUnitModel, ModemRoutes)
{
    CZda& zda = qnb.m_zda;
    doc.m_jbnMgr.GetPort(3, 5)->m_ulUID = 350;
    ZdaRouteParms p{3, 5, 1000, 5.0, 65.0, 0, 0, 0};
    ASSERT_HR(S_OK, zda.Route(p, doc.m_jbnMgr));
    EXPECT_EQ(zda.m_routes[0].ulPortUID, 350u);
    EXPECT_EQ(zda.m_routes[0].strPortLabel, "JBN 3 Port 6");
    EXPECT_HR(DEVERR_ROUTE_EXISTS, zda.Route(p, doc.m_jbnMgr));
    for (std::uint16_t port = 0; port < 3; ++port)
        ASSERT_HR(S_OK, zda.Route({3, port, 1, 5, 6, 0, 0, 0}, doc.m_jbnMgr));
    EXPECT_HR(DEVERR_ROUTE_LIMIT, zda.Route({3, 7, 1, 5, 6, 0, 0, 0}, doc.m_jbnMgr)); // fifth of card 3
    for (std::uint16_t card = 4; card <= 6; ++card)
        for (std::uint16_t port = 0; port < 4 && zda.m_usRouteCount < 15; ++port)
            ASSERT_HR(S_OK, zda.Route({card, port, 1, 5, 6, 0, 0, 0}, doc.m_jbnMgr));
    EXPECT_EQ(zda.m_usRouteCount, 15);
    EXPECT_HR(DEVERR_ROUTE_LIMIT, zda.Route({9, 0, 1, 5, 6, 0, 0, 0}, doc.m_jbnMgr)); // sixteenth overall
    zda.StopRoute(3, 5);
    EXPECT_EQ(zda.FindRoute(3, 5), -1);
    ASSERT_HR(S_OK, zda.Route({9, 0, 1, 5, 6, 0, 0, 0}, doc.m_jbnMgr));
    EXPECT_EQ(zda.FindRoute(9, 0), 0); // first free entry
    zda.RemoveAll();
    EXPECT_EQ(zda.m_usRouteCount, 0);
    EXPECT_TRUE(zda.UsedRoutes().empty());
}

// The modem takes hosts once it is detected on its I/O port; a reset clears its connections.
TEST_F(SimUnitModel, ModemAvailability)
{
    CZda& zda = qnb.m_zda;
    EXPECT_HR(DEVERR_BAD_ARGUMENT, zda.CfgConnect());
    qnb.SetModemDetected(true);
    EXPECT_EQ(qnb.m_ioPorts[1].usDevTypeDetected, kDevZDA);
    EXPECT_HR(S_OK, zda.CfgConnect());
    EXPECT_HR(S_OK, zda.RouteConnect());
    EXPECT_HR(DEVERR_TOO_MANY_CONNECTIONS, zda.CfgConnect());
    {
        std::lock_guard guard(doc.m_lock); // the reset reaches the card data connection tables
        qnb.ResetConnections(doc.m_jbnMgr);
    }
    EXPECT_HR(S_OK, zda.CfgConnect());
    EXPECT_HR(S_OK, zda.RouteConnect());
}

// The slot pass when transfer is enabled: new devices, unassigned and missing cards.
TEST_F(SimUnitModel, SlotPassEvents)
{
    qnb.m_ulUID = 10;
    qnb.m_slots[4].usDevTypeDetected = 8; // detected, not assigned: 0x20006 8, 4, 4
    qnb.m_slots[5].usDevTypeAssigned = 2; // assigned, not detected, card UID 0: 0x20004 5, 5
    qnb.m_slots[6].usDevTypeAssigned = 6; // assigned, card UID 60: 0x30001 from the card
    doc.m_jbnMgr.GetCard(6)->m_ulUID = 60;
    qnb.m_slots[7].usDevTypeAssigned = qnb.m_slots[7].usDevTypeDetected = 2; // both: nothing
    const auto events = CEventManager::SlotPassEvents(qnb, doc.m_jbnMgr);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].ulEventID, 0x20006u);
    EXPECT_EQ(events[0].uPayloadLen, 3);
    EXPECT_EQ(events[0].ulPayload[0], 8u);
    EXPECT_EQ(events[0].ulPayload[1], 4u);
    EXPECT_EQ(events[0].ulPayload[2], 4u);
    EXPECT_EQ(events[1].ulEventID, 0x20004u);
    EXPECT_EQ(events[1].ulSrcUID, 10u);
    EXPECT_EQ(events[1].uPayloadLen, 1);
    EXPECT_EQ(events[1].ulPayload[0], 5u);
    EXPECT_EQ(events[1].ulPayload[1], 5u);
    EXPECT_EQ(events[2].ulEventID, 0x30001u);
    EXPECT_EQ(events[2].ulSrcUID, 60u);
    EXPECT_EQ(events[2].ulPayload[0], 0u);
}

// Each thread has its own generator, starting at 1 unless seeded; the sequence is the documented one.
TEST(SimRandom, PerThreadSequence)
{
    std::vector<int> fromOne, again;
    std::thread(
        [&]
        {
            for (int i = 0; i < 3; ++i)
                fromOne.push_back(SimRand());
        })
        .join();
    EXPECT_EQ(fromOne, (std::vector<int>{41, 18467, 6334}));
    std::thread(
        [&]
        {
            SimSeed(1);
            for (int i = 0; i < 3; ++i)
                again.push_back(SimRand());
        })
        .join();
    EXPECT_EQ(again, fromOne);
}

// The headless control: answers, refusals, and a path with blanks (or named like a command).
TEST(SimHeadlessControl, Commands)
{
    zp::testing::ScratchDir dir;
    SimSettings settings;
    settings.firmwareFolder = dir / "Firmware";
    CBrackwaterApp app(settings);
    CHeadlessControl control(app);
    bool quit = false;
    struct Row
    {
        std::string line;
        std::string answerStart;
    };
    const Row rows[] = {
        {"", "ok"},
        {"slot 4 detected 8", "ok"},
        {"slot 4 assigned 6", "ok"},
        {"slot 16 detected 2", "error: no such slot"},
        {"slot 3 detected 3", "error: usage"},
        {"modem detected 1", "ok"},
        {"modem detected 2", "error: unknown command"},
        {"uid 0x10", "ok"},
        {"uid ten", "error: not a number"},
        {"event 0x20001 1 0 1", "error: the event channel is not connected"},
        {"event 0x20001 1 0 6", "error: the payload length is 0 to 5"},
        {"save " + (dir / "save").string(), "ok"},
        {"save " + (dir / "with blank.qnb").string() + "  ", "ok"},
        {"open " + (dir / "missing.qnb").string(), "error: Failed to open document."},
        {"open " + (dir / "with blank.qnb").string(), "ok"},
        {"slots", "ok 0;SBC;MVME2700;0;N/A; | 1;No Device;----;;; | 2;No Device"},
        {"status", "ok offline events disconnected transfer disabled next 1 uid 16"},
        {"frobnicate", "error: unknown command"},
        {"boot now", "error: unknown command or wrong arguments (try help): boot"},
        {"uid", "error: unknown command or wrong arguments (try help): uid"},
        {"help",
         "ok commands: boot, offline, event ID SRC PRIO LEN [P1..P5], alarms, slot N detected|assigned T, "
         "modem detected|assigned 0|1, uid N, limit CARD PORT K on|off, history CARD PORT 0|1, "
         "enableall CARD, thresholdstats CARD PORT K START STOP SCANS N, new, open FILE, save FILE, slots, "
         "status, quit"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(control.Execute(row.line, quit).rfind(row.answerStart, 0), 0u) << row.line;
    EXPECT_FALSE(quit);
    EXPECT_EQ(app.Doc().m_qnb.m_slots[4].usDevTypeDetected, 8);
    EXPECT_EQ(app.Doc().m_qnb.m_slots[4].usDevTypeAssigned, 6);
    EXPECT_STREQ(app.Doc().m_jbnMgr.GetCard(4)->m_szModelNo, "JBN3");
    EXPECT_EQ(app.Doc().m_jbnMgr.GetCard(4)->m_dFreqStop, 85.0);
    EXPECT_TRUE(app.Doc().m_qnb.m_zda.m_bDetected);
    EXPECT_TRUE(std::filesystem::exists(dir / "with blank.qnb"));
    EXPECT_EQ(control.Execute("quit", quit), "ok");
    EXPECT_TRUE(quit);
}

// The slot list's rows: a new document, a detected and an assigned card, routed ports, the SBC.
TEST_F(SimUnitModel, SlotListRows)
{
    auto rows = CSlotList::Rows(qnb);
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[0].strDeviceType, "SBC");
    EXPECT_EQ(rows[0].strModelNo, "MVME2700");
    EXPECT_EQ(rows[0].strDeviceId, "0");
    EXPECT_EQ(rows[0].strVmeAddress, "N/A");
    EXPECT_EQ(rows[0].strRouted, "");
    EXPECT_EQ(rows[15].strDeviceType, "No Device");
    EXPECT_EQ(rows[15].strModelNo, "----");
    EXPECT_EQ(rows[15].strDeviceId, "");

    qnb.m_slots[2].usDevTypeDetected = 2; // detected, not assigned
    qnb.m_slots[3].usDevTypeAssigned = 6; // assigned, not detected
    qnb.m_slots[3].ulVMEAddr = 0x6000;
    qnb.m_slots[3].usDevId = 3;
    qnb.m_slots[4].usDevTypeAssigned = qnb.m_slots[4].usDevTypeDetected = 8;
    ASSERT_HR(S_OK, qnb.m_zda.Route({4, 1, 1, 5, 6, 0, 0, 0}, doc.m_jbnMgr));
    ASSERT_HR(S_OK, qnb.m_zda.Route({4, 5, 1, 5, 6, 0, 0, 0}, doc.m_jbnMgr));
    rows = CSlotList::Rows(qnb);
    struct Row
    {
        int slot;
        const char* type;
        int image;
        const char* model;
        const char* vme;
        const char* routed;
    };
    const Row expected[] = {{2, "JBN Detected", 3, "----", "", ""},
                            {3, "JBN Assigned", 4, "JBN2", "6000", "-- None --"},
                            {4, "JBN", 2, "JBN3", "0", "1, 5"}};
    for (const Row& e : expected)
    {
        EXPECT_EQ(rows[e.slot].strDeviceType, e.type) << e.slot;
        EXPECT_EQ(rows[e.slot].nImage, e.image) << e.slot;
        EXPECT_EQ(rows[e.slot].strModelNo, e.model) << e.slot;
        EXPECT_EQ(rows[e.slot].strVmeAddress, e.vme) << e.slot;
        EXPECT_EQ(rows[e.slot].strRouted, e.routed) << e.slot;
    }
    ASSERT_HR(S_OK, qnb.SetNumSlots(5));
    EXPECT_EQ(CSlotList::Rows(qnb).size(), 5u);
}

// The model lock's contracts are checked where they are broken, with a message that names the contract.
TEST_F(SimUnitModel, BrokenLockContractsStopTheProgram)
{
    ASSERT_TRUE(ZP_ASSERTIONS) << "the tests build with the checks on";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        std::function<void(CBrackwaterDoc&)> call;
        const char* message;
    };
    const Case cases[] = {
        {"a connection table without the lock", [](CBrackwaterDoc& d) { d.m_jbnMgr.FindMonData(1); },
         "the caller holds the model lock while it uses the card data connection tables"},
        {"card models aligned without the lock", [](CBrackwaterDoc& d) { d.AlignCardModels(); },
         "the caller holds the model lock"},
        {"connections reaped under the lock",
         [](CBrackwaterDoc& d)
         {
             std::lock_guard guard(d.m_lock);
             d.ReapConnections();
         },
         "card data connections are reaped without the model lock"},
        {"an event sent under the lock",
         [](CBrackwaterDoc& d)
         {
             std::lock_guard guard(d.m_lock);
             d.m_events.SendEvent(SimEvent{});
         },
         "events are sent without the model lock"},
        {"the lock taken twice",
         [](CBrackwaterDoc& d)
         {
             std::lock_guard guard(d.m_lock);
             std::lock_guard again(d.m_lock);
         },
         "the model lock is not taken twice by one thread"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(c.call(doc), c.message);
    }
    // Kept, the same calls go through.
    {
        std::lock_guard guard(doc.m_lock);
        EXPECT_EQ(doc.m_jbnMgr.FindMonData(1), nullptr);
        doc.AlignCardModels();
    }
    doc.ReapConnections();
    doc.m_events.SendEvent(SimEvent{}); // dropped: transfer is not enabled
}
