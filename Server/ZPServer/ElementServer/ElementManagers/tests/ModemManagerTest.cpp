// The modem manager against the recording fake drivers, in the card manager's fixture (a connected unit
// above real elements, the recording hierarchy update, an event log of the test process): adding a modem
// (three attempts, the entries of success and failure with the unit as source), the property reads and the
// two verified writes (the null last user apart from the empty one), a failed push that leaves nothing
// stored, the virtual-modem uids within the caller's room, and the firmware lists of the firmware
// directory by full path and in name order.
#include "CardManagerFixture.h"

#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ZDAManager.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace zp::server::testing
{
namespace
{
namespace B = Zephrin::Brenmarsh;
namespace fs = std::filesystem;
using zp::testing::FakeDrivers;

constexpr HRESULT kModemNoSuchElement = static_cast<HRESULT>(0x80044020u);
constexpr HRESULT kRefused = static_cast<HRESULT>(0x80044005u);
constexpr HRESULT kStale = static_cast<HRESULT>(0x80044021u);
constexpr HRESULT kWaiting = static_cast<HRESULT>(0x80044010u);
constexpr HRESULT kSilentModem = static_cast<HRESULT>(0x8004200Cu);
constexpr HRESULT kModemNoConnection = static_cast<HRESULT>(0x80044022u);
constexpr HRESULT kSetupFailed = static_cast<HRESULT>(0x80044116u);
constexpr HRESULT kTooMany = static_cast<HRESULT>(0x80044014u);
constexpr HRESULT kModemNoFile = static_cast<HRESULT>(0x80044013u);
constexpr USHORT kModemPort = 2;

class ModemManagerTest : public CardManagerFixture
{
protected:
    void SetUp() override
    {
        CardManagerFixture::SetUp();
        if (HasFatalFailure())
            return;
        CPortTestUnit::s_masterZda = 0;
        m_modem = AddModem(
            [](CZDA& z)
            {
                z.m_general.m_lastUser = "ann";
                z.m_general.m_location = "Headend";
                z.m_hardware.set_model_number("ZDA-1");
                z.m_hardware.set_firmware_revision("1.05");
                z.m_hardware.m_telemetryFrequency = 48.25;
                z.m_hardware.m_telemetryLevel = 3;
                z.m_hardware.m_telemetryVersion = 4;
                z.m_notes = "rack 2";
                z.m_status.m_enabled = 1;
            });
        SetLabel(m_modem, "Modem");

        UseFirmwareDirectory();
        std::ofstream(m_ownDir / "ZDA1_9_00.ext") << "decoy";
    }
    void TearDown() override
    {
        EndFirmwareDirectory();
        CardManagerFixture::TearDown();
    }
    void Files(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            std::ofstream(m_firmware / name) << name;
    }

    // A real modem on I/O port 2 below the unit, connected through it; `set` runs on it.
    LONG AddModem(const std::function<void(CZDA&)>& set = {})
    {
        LONG uid = 0;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                            *m_db, "add_modem",
                            [&](Transaction& tx)
                            {
                                CZDA* z = tx.New<CZDA>(tx, DatabasePath());
                                z->m_deviceId = kModemPort;
                                z->m_statusWord = ZPS_S_VIA_PARENT;
                                z->m_parentConnected = 1;
                                if (set)
                                    set(*z);
                                uid = z->get_uid();
                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, z);
                            }));
        m_hierarchy->Add(uid, m_unit);
        return uid;
    }
    void SetLabel(LONG uid, const std::string& label)
    {
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*m_db, "label",
                                              [&](Transaction& tx)
                                              {
                                                  tx.Get(tx.RootRef<zp::objectstore::Dictionary<os_CString>>(
                                                             "elementLabels"))
                                                      ->Insert(uid, os_CString(label));
                                              }));
    }
    // What the database holds of the modem now.
    struct Stored
    {
        std::string label;
        std::string lastUser;
        std::string notes;
        LONG version = 0;
        ULONG telemetryVersion = 0;
        double telemetryFrequency = 0;
    };
    Stored Read(LONG uid)
    {
        Stored s;
        EXPECT_HR(S_OK, With(uid,
                             [&](Transaction& tx, CNetworkElement& e)
                             {
                                 auto& z = dynamic_cast<CZDA&>(e);
                                 s = {z.get_label(tx),
                                      z.m_general.m_lastUser.str(),
                                      z.m_notes.str(),
                                      z.get_version_number(),
                                      z.get_telemetry_version_number(),
                                      z.m_hardware.m_telemetryFrequency};
                             }));
        return s;
    }
    // The status record that keeps the modem as it is.
    static B::ZDASTATUSPROP Unchanged()
    {
        B::ZDASTATUSPROP status{};
        status.ZDAEnable = 1;
        return status;
    }

    // Every driver call since the last reset ran outside any update transaction.
    static void ExpectDriverCallsOutsideTransactions()
    {
        for (const zp::testing::FakeDriverCall& call : FakeDrivers::Calls())
            EXPECT_FALSE(call.inUpdateTransaction) << call.method << " ran inside an update transaction";
    }

    CZDAManager m_modems;
    LONG m_modem = 0;
};

// --- adding a modem ---

// A modem that never answers: three attempts, each a new element (its uid used up though nothing stays),
// one failure entry with the unit as source, nothing stored, zdaID 0, the last attempt's failure.
TEST_F(ModemManagerTest, AddZDAOfAModemThatDoesNotAnswerTriesThreeTimesAndLeavesNothing)
{
    FakeDrivers::Fail("IZDAConfig.Connect", kSilentModem);
    const std::vector<LONG> before = ElementsOf<CZDA>();
    LONG uid = 77;
    EXPECT_HR(kSetupFailed, m_modems.AddZDA(kEditor, m_unit, kModemPort, 1, uid));
    EXPECT_EQ(0, uid);
    EXPECT_EQ(before, ElementsOf<CZDA>()) << "nothing of the attempts is stored";
    EXPECT_EQ(3u, FakeDrivers::Count("IZDAConfig.Connect"));
    EXPECT_EQ(std::vector<LONG>{m_modem}, m_hierarchy->Children(m_unit)) << "no hierarchy entry stays";
    ExpectDriverCallsOutsideTransactions();

    const auto events = m_log->Events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("ZDA Add Failed: Please check ZDA connection", events[0].text);
    EXPECT_EQ(m_unit, events[0].source);
    EXPECT_EQ(0x1000, events[0].type);
}

// A modem that answers is added at the first attempt: its uid, a real modem at its I/O port, and the
// success entry with the unit as source. A refused right reaches neither the database nor the log.
TEST_F(ModemManagerTest, AddZDAOfAnAnsweringModemLogsTheSuccessAndARefusalLogsNothing)
{
    LONG uid = 0;
    ASSERT_HR(S_OK, m_modems.AddZDA(kEditor, m_unit, 3, 1, uid));
    EXPECT_NE(0, uid);
    EXPECT_EQ((std::vector<LONG>{m_modem, uid}), ElementsOf<CZDA>());
    LONG type = 0;
    LONG position = 0;
    ASSERT_HR(S_OK, With(uid,
                         [&](Transaction&, CNetworkElement& e)
                         {
                             type = e.get_type();
                             position = e.get_position();
                         }));
    EXPECT_EQ(ELEMENT_ZDA, type);
    EXPECT_EQ(3, position);
    // The first read, the routes' removal and the IO port, each outside the method's frames.
    EXPECT_EQ(1u, FakeDrivers::Count("IZDAConfig.PutUid"));
    EXPECT_EQ(1u, FakeDrivers::Count("IZDARoute.RemoveAllRoutes"));
    EXPECT_EQ(1u, FakeDrivers::Count("IQNBConfig.GetNumIoPorts"));
    ExpectDriverCallsOutsideTransactions();
    auto events = m_log->Events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("The ZDA was added successfully.", events[0].text);
    EXPECT_EQ(m_unit, events[0].source);
    EXPECT_EQ(0x1000, events[0].type);

    const std::vector<LONG> before = ElementsOf<CZDA>();
    LONG refused = 77;
    EXPECT_HR(kRefused, m_modems.AddZDA(kReader, m_unit, 4, 1, refused));
    EXPECT_EQ(0, refused);
    EXPECT_EQ(before, ElementsOf<CZDA>());
    EXPECT_EQ(1u, m_log->Events().size());
}

// --- properties ---

// GetAll fills the records of a modem; a card's uid or an unknown one answer 0x80044020 with both
// versions 0, a modem whose unit is not connected yet 0x80044010.
TEST_F(ModemManagerTest, GetAllOfAModemACardAndAnUnknownUid)
{
    const LONG waiting = AddModem([](CZDA& z) { z.m_parentConnected = 0; });
    struct Case
    {
        const char* name;
        LONG uid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"modem", m_modem, S_OK},
        {"card", AddCardElement(5, "JBN1"), kModemNoSuchElement},
        {"unknown uid", 999999, kModemNoSuchElement},
        {"modem waiting on its unit", waiting, kWaiting},
    };
    for (const Case& c : cases)
    {
        B::GENERALPROP general;
        B::ZDASTATUSPROP status;
        B::ZDAHARDWAREPROP hardware;
        B::NOTESPROP notes;
        LONG version = 77;
        LONG telemetryVersion = 77;
        EXPECT_HR(c.expected, m_modems.GetAll(kReader, c.uid, &general, &status, &hardware, &notes, version,
                                              telemetryVersion))
            << c.name;
        if (c.expected != S_OK)
        {
            EXPECT_EQ(0, version) << c.name;
            EXPECT_EQ(0, telemetryVersion) << c.name;
            continue;
        }
        EXPECT_EQ("Modem", general.label);
        EXPECT_EQ("ann", general.lastUser);
        EXPECT_EQ("Headend", general.location);
        EXPECT_EQ("rack 2", notes.notes);
        EXPECT_EQ("ZDA-1", hardware.modelNumber);
        EXPECT_EQ("1.05", hardware.firmwareRev);
        EXPECT_DOUBLE_EQ(48.25, hardware.telemetryFreq);
        EXPECT_EQ(3, hardware.telemetryLevel);
        EXPECT_EQ(1, status.ZDAEnable);
        EXPECT_EQ(Read(m_modem).version, version);
        EXPECT_EQ(4, telemetryVersion);
    }
    // Any record may be left out.
    LONG version = 0;
    LONG telemetryVersion = 0;
    EXPECT_HR(S_OK, m_modems.GetAll(kReader, m_modem, nullptr, nullptr, nullptr, nullptr, version,
                                    telemetryVersion));
}

// The last user of VerifyAndSetAll: null when the call ends before the comparison, the stored one with
// 0x80044021 on an old version (nothing stored, the driver never asked), the empty text on a match.
TEST_F(ModemManagerTest, VerifyAndSetAllKeepsTheNullLastUserApartFromTheEmptyOne)
{
    const LONG version = Read(m_modem).version;
    struct Case
    {
        const char* name;
        LONG token;
        LONG uid;
        LONG version;
        HRESULT expected;
        std::optional<std::string> lastUser;
    };
    const Case cases[] = {
        {"right refused", kReader, m_modem, version, kRefused, std::nullopt},
        {"card's uid", kEditor, AddCardElement(5, "JBN1"), version, kModemNoSuchElement, std::nullopt},
        {"old version", kEditor, m_modem, version - 1, kStale, std::string("ann")},
        {"current version", kEditor, m_modem, version, S_OK, std::string()},
    };
    for (const Case& c : cases)
    {
        // The texts as stored: a match changes nothing on the modem.
        B::GENERALPROP general{0, "Modem", "bob", "Headend", 0};
        std::optional<std::string> lastUser = "x";
        EXPECT_HR(c.expected, m_modems.VerifyAndSetAll(c.token, c.uid, c.version, &general, Unchanged(),
                                                       {"rack 2"}, lastUser))
            << c.name;
        EXPECT_EQ(c.lastUser, lastUser) << c.name;
        const Stored now = Read(m_modem);
        EXPECT_EQ(c.expected == S_OK ? "bob" : "ann", now.lastUser) << c.name;
        EXPECT_EQ(c.expected == S_OK ? version + 1 : version, now.version) << c.name;
    }
    EXPECT_EQ(0u, FakeDrivers::Count("IZDAConfig.PutLabel"));
}

// Both verified writes compare their version before the connection status: a modem whose unit is not
// connected yet names the last user of an old version, and answers 0x80044010 only for the current one.
TEST_F(ModemManagerTest, VerifiedWritesCompareTheVersionBeforeTheConnectionStatus)
{
    const LONG waiting = AddModem(
        [](CZDA& z)
        {
            z.m_parentConnected = 0;
            z.m_general.m_lastUser = "dora";
            z.m_hardware.m_telemetryVersion = 2;
        });
    const LONG version = Read(waiting).version;
    for (const bool current : {false, true})
    {
        B::GENERALPROP general{0, "", "bob", "", 0};
        std::optional<std::string> lastUser;
        EXPECT_HR(current ? kWaiting : kStale,
                  m_modems.VerifyAndSetAll(kEditor, waiting, current ? version : version + 1, &general,
                                           Unchanged(), {}, lastUser));
        EXPECT_EQ(current ? std::string() : std::string("dora"), lastUser);

        B::ZDAHARDWAREPROP hardware{};
        hardware.telemetryFreq = 52.5;
        std::optional<std::string> telemetryUser = "bob";
        DATE modified = 0;
        EXPECT_HR(current ? kWaiting : kStale,
                  m_modems.VerifyAndSetTelemetry(kEditor, waiting, current ? 2 : 1, hardware, modified,
                                                 telemetryUser));
        EXPECT_EQ(current ? "bob" : "dora", telemetryUser);
    }
    EXPECT_TRUE(FakeDrivers::Calls().empty());
}

// VerifyAndSetTelemetry compares the telemetry version: an old one answers 0x80044021 with the stored
// last user in place of the caller's (null or not) and writes nothing; the current one writes the new
// frequency and stores the caller's user, which comes back as it went.
TEST_F(ModemManagerTest, VerifyAndSetTelemetryWithAnOldTelemetryVersionAnswersTheStoredLastUser)
{
    B::ZDAHARDWAREPROP hardware{};
    hardware.telemetryFreq = 52.5;
    hardware.telemetryLevel = 3;
    for (const std::optional<std::string>& incoming :
         {std::optional<std::string>(), std::optional<std::string>("x")})
    {
        std::optional<std::string> lastUser = incoming;
        DATE modified = 1;
        EXPECT_HR(kStale, m_modems.VerifyAndSetTelemetry(kEditor, m_modem, 3, hardware, modified, lastUser));
        EXPECT_EQ(std::optional<std::string>("ann"), lastUser);
        EXPECT_EQ(0, modified);
    }
    EXPECT_EQ(0u, FakeDrivers::Count("IZDAConfig.PutTelemetryFrequency"));
    EXPECT_EQ(4u, Read(m_modem).telemetryVersion);

    std::optional<std::string> lastUser = "carl";
    DATE modified = 0;
    EXPECT_HR(S_OK, m_modems.VerifyAndSetTelemetry(kEditor, m_modem, 4, hardware, modified, lastUser));
    EXPECT_EQ(std::optional<std::string>("carl"), lastUser);
    EXPECT_NE(0, modified);
    const Stored now = Read(m_modem);
    EXPECT_EQ(5u, now.telemetryVersion);
    EXPECT_EQ("carl", now.lastUser);
    EXPECT_DOUBLE_EQ(52.5, now.telemetryFrequency);
}

// The other reads answer the stored values (the report data is the unit's); firmware for a modem in
// service is refused with nothing changed and no driver call, and a reader may not install it.
TEST_F(ModemManagerTest, ReadsAndTheFirmwareRefusalOfAModemInService)
{
    LONG version = 0;
    LONG telemetryVersion = 0;
    EXPECT_HR(S_OK, m_modems.GetVersionNumber(kReader, m_modem, version, telemetryVersion));
    EXPECT_EQ(Read(m_modem).version, version);
    EXPECT_EQ(4, telemetryVersion);
    std::string label;
    std::string location;
    EXPECT_HR(S_OK, m_modems.GetReportData(kReader, m_modem, label, location));
    EXPECT_EQ("Unit", label);
    EXPECT_EQ("Headend", location);
    double current = 0;
    EXPECT_HR(S_OK, m_modems.GetCurrentVersionNumber(kReader, m_modem, current));
    EXPECT_DOUBLE_EQ(1.05, current);

    Files({"ZDA1_2_50.ext"});
    const Stored before = Read(m_modem);
    EXPECT_HR(static_cast<HRESULT>(0x80044024u), m_modems.SetFirmwareVersion(kEditor, m_modem, 2.5, 1));
    EXPECT_HR(kRefused, m_modems.SetFirmwareVersion(kReader, m_modem, 2.5, 1));
    EXPECT_EQ(before.version, Read(m_modem).version);
    EXPECT_TRUE(FakeDrivers::Calls().empty());
}

// A new label that the modem does not take (0x8004200c on PutLabel): 0x80044022, and the manager's abort
// leaves the label, the last user and the version as they were.
TEST_F(ModemManagerTest, SetAllWhoseLabelTheModemDoesNotTakeStoresNothing)
{
    FakeDrivers::Fail("IZDAConfig.PutLabel", kSilentModem);
    const Stored before = Read(m_modem);
    B::GENERALPROP general{0, "New label", "bob", "Headend", 0};
    EXPECT_HR(kModemNoConnection, m_modems.SetAll(kEditor, m_modem, &general, Unchanged(), {"rack 2"}));
    EXPECT_EQ(1u, FakeDrivers::Count("IZDAConfig.PutLabel"));
    const Stored after = Read(m_modem);
    EXPECT_EQ("Modem", after.label);
    EXPECT_EQ("ann", after.lastUser);
    EXPECT_EQ(before.version, after.version);
}

// An enable that the modem refuses and reads back as "off": the modem stays out of service, its routes are
// removed after the push's calls (outside any update transaction) and its list is emptied.
TEST_F(ModemManagerTest, SetAllWhoseEnableTheModemRefusesAndReadsBackOffRemovesTheRoutes)
{
    ASSERT_HR(S_OK, With(m_modem,
                         [](Transaction& tx, CNetworkElement& e)
                         {
                             auto& z = dynamic_cast<CZDA&>(e);
                             z.m_status.m_enabled = 0;
                             tx.Get(z.m_broadcastList)
                                 ->InsertLast(tx.New<CBroadcastProperties>(B::BROADCASTPROP{}, 701, 1, 1));
                         }));
    FakeDrivers::Reset();
    FakeDrivers::Fail("IZDAConfig.PutState", E_FAIL);
    FakeDrivers::OutInteger("IZDAConfig.GetState", 0);
    B::GENERALPROP general{0, "Modem", "bob", "Headend", 0};
    EXPECT_HR(S_OK, m_modems.SetAll(kEditor, m_modem, &general, Unchanged(), {"rack 2"}));
    EXPECT_EQ((std::vector<std::string>{"1"}), FakeDrivers::ArgsOf("IZDAConfig.PutState"));
    EXPECT_EQ(1u, FakeDrivers::Count("IZDAConfig.GetState"));
    EXPECT_EQ(1u, FakeDrivers::Count("IZDARoute.RemoveAllRoutes"));
    ExpectDriverCallsOutsideTransactions();

    LONG enabled = -1;
    ASSERT_HR(S_OK, With(m_modem, [&](Transaction&, CNetworkElement& e) { enabled = e.m_status.m_enabled; }));
    EXPECT_EQ(0, enabled);
    std::vector<B::BROADCASTLIST> list;
    SHORT actual = 9;
    EXPECT_HR(S_OK, m_modems.GetBroadcastList(kEditor, m_modem, 40, list, actual));
    EXPECT_EQ(0, actual) << "the list is emptied";
}

// The virtual-modem uids in slot order within the caller's room: fewer places than uids answer 0x80044014
// with the uids copied so far.
TEST_F(ModemManagerTest, GetVirtualZDAsWithMaxSizeBelowTheCountAnswersTheUidsCopiedSoFar)
{
    ASSERT_HR(S_OK, With(m_modem,
                         [](Transaction&, CNetworkElement& e)
                         {
                             auto& z = dynamic_cast<CZDA&>(e);
                             z.m_virtualZdas[1] = 501;
                             z.m_virtualZdas[4] = 502;
                             z.m_virtualZdas[13] = 503;
                         }));
    struct Case
    {
        SHORT maxSize;
        HRESULT expected;
        std::vector<LONG> uids;
    };
    const Case cases[] = {
        {2, kTooMany, {501, 502}}, {3, S_OK, {501, 502, 503}}, {14, S_OK, {501, 502, 503}},
        {0, kTooMany, {}},         {-1, kTooMany, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<LONG> uids{9};
        SHORT actual = 9;
        EXPECT_HR(c.expected, m_modems.GetVirtualZDAs(kReader, m_modem, c.maxSize, uids, actual))
            << c.maxSize;
        EXPECT_EQ(c.uids, uids) << c.maxSize;
        EXPECT_EQ(static_cast<SHORT>(c.uids.size()), actual) << c.maxSize;
    }
}

// --- virtual modems ---

TEST_F(ModemManagerTest, GetMasterUIDsOfAVirtualAndOfARealModem)
{
    CPortTestUnit::s_masterZda = m_modem;
    const LONG lent = AddModem([](CZDA& z) { z.m_deviceId = 0; });
    ASSERT_HR(S_OK, With(lent,
                         [&](Transaction& tx, CNetworkElement& e) {
                             dynamic_cast<CZDA&>(e).m_masterUnit =
                                 zp::objectstore::Ref<CNetworkElement>(find_element(tx, m_unit));
                         }));
    struct Case
    {
        LONG uid;
        LONG qnb;
        LONG zda;
    };
    for (const Case& c : {Case{lent, m_unit, m_modem}, Case{m_modem, 0, 0}})
    {
        LONG qnb = 9;
        LONG zda = 9;
        EXPECT_HR(S_OK, m_modems.GetMasterUIDs(kReader, c.uid, qnb, zda)) << c.uid;
        EXPECT_EQ(c.qnb, qnb) << c.uid;
        EXPECT_EQ(c.zda, zda) << c.uid;
    }
    CPortTestUnit::s_masterZda = 0;
}

TEST_F(ModemManagerTest, AddVirtualZDAForAMasterWithoutModemStoresNothing)
{
    CPortTestUnit::s_masterZda = 0;
    const LONG receiver = AddElement<CPortTestUnit>(0, [](CPortTestUnit& u) { u.m_status.m_connected = 1; });
    std::size_t before = 0;
    const auto count = [&]
    {
        std::size_t n = 0;
        EXPECT_HR(S_OK, ZP_READ_TRANSACTION(
                            *m_db, "count",
                            [&](Transaction& tx) {
                                n = static_cast<std::size_t>(
                                    tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Cardinality());
                            }));
        return n;
    };
    before = count();
    LONG uid = 9;
    EXPECT_HR(static_cast<HRESULT>(0x80044410u), m_modems.AddVirtualZDA(kEditor, m_unit, receiver, uid));
    EXPECT_EQ(0, uid);
    EXPECT_EQ(before, count());
}

// --- the broadcast list as operators see it ---

TEST_F(ModemManagerTest, BroadcastListMethodsOfTheModemManager)
{
    ASSERT_HR(S_OK, With(m_modem,
                         [](Transaction& tx, CNetworkElement& e)
                         {
                             auto& z = dynamic_cast<CZDA&>(e);
                             for (USHORT port = 1; port <= 3; ++port)
                                 tx.Get(z.m_broadcastList)
                                     ->InsertLast(tx.New<CBroadcastProperties>(B::BROADCASTPROP{}, 700 + port,
                                                                               1, port));
                         }));
    std::vector<B::BROADCASTLIST> list;
    SHORT actual = 9;
    EXPECT_HR(kTooMany, m_modems.GetBroadcastList(kEditor, m_modem, 2, list, actual));
    EXPECT_EQ(0, actual);
    EXPECT_TRUE(list.empty());
    EXPECT_HR(S_OK, m_modems.GetBroadcastList(kEditor, m_modem, 3, list, actual));
    EXPECT_EQ(3, actual);
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(701, list[0].uid);

    actual = 9;
    EXPECT_HR(E_UNEXPECTED, m_modems.GetVirtualBroadcast(kEditor, 987654, 40, list, actual)) << "unknown uid";
    EXPECT_EQ(0, actual);
    EXPECT_HR(S_OK, m_modems.GetVirtualBroadcast(kEditor, m_modem, 40, list, actual)) << "no virtual modems";
    EXPECT_EQ(0, actual);

    FakeDrivers::Fail("IZDARoute.Connect", kSilentModem);
    const HRESULT silent = m_modems.RemoveAllBroadcast(kEditor, m_modem);
    EXPECT_TRUE(silent == static_cast<HRESULT>(0x80044016u) || silent == kModemNoConnection)
        << std::hex << silent;
    EXPECT_HR(S_OK, m_modems.GetBroadcastList(kEditor, m_modem, 40, list, actual));
    EXPECT_EQ(3, actual) << "the list stays";

    FakeDrivers::Reset();
    EXPECT_HR(S_OK, m_modems.RemoveAllBroadcastComprehensive(kEditor, m_modem));
    EXPECT_HR(S_OK, m_modems.GetBroadcastList(kEditor, m_modem, 40, list, actual));
    EXPECT_EQ(0, actual);
}

TEST_F(ModemManagerTest, PortManagerBroadcastEditThroughTheFrame)
{
    CPortManager ports(make_port_manager_state());
    CPortTestUnit::s_masterZda = m_modem;
    const LONG card = AddCard(m_unit, 3);
    const LONG port = AddElement<CJBNPort>(card, [](CJBNPort& p) { p.m_portNumber = 2; });

    ASSERT_HR(S_OK, ports.SetDefaultBroadcast(kEditor, B::BROADCASTPROP{7, 40, 300, "day", 0}));
    ULONG version = 9;
    B::BROADCASTPROP defaults{};
    EXPECT_HR(S_OK, ports.GetDefaultBroadcast(kEditor, version, defaults));
    EXPECT_EQ(2u, version);
    EXPECT_EQ(300, defaults.dwellTime);
    EXPECT_HR(kStale, ports.VerifyAndSetDefaultBroadcast(kEditor, 1, B::BROADCASTPROP{}));

    EXPECT_HR(S_OK, ports.AddToBroadcast(kEditor, port));
    EXPECT_HR(static_cast<HRESULT>(0x8004431Au), ports.AddToBroadcast(kEditor, port));
    B::BROADCASTPROP entry{};
    EXPECT_HR(S_OK, ports.GetBroadcastProperties(kEditor, port, version, entry));
    EXPECT_EQ(1u, version);
    EXPECT_EQ(300, entry.dwellTime) << "the new defaults";
    EXPECT_HR(kStale, ports.VerifyAndSetBroadcastProperties(kEditor, port, 5, entry));
    EXPECT_HR(S_OK, ports.VerifyAndSetBroadcastProperties(kEditor, port, 1, entry));
    EXPECT_HR(S_OK, ports.RemoveFromBroadcast(kEditor, port));
    EXPECT_HR(static_cast<HRESULT>(0x80044319u), ports.RemoveFromBroadcast(kEditor, port));
    EXPECT_HR(static_cast<HRESULT>(0x80044020u), ports.AddToBroadcast(kEditor, m_modem)) << "not a port";

    ASSERT_HR(S_OK, With(m_unit, [](Transaction&, CNetworkElement& u) { u.m_status.m_connected = 0; }));
    EXPECT_HR(static_cast<HRESULT>(0x80044023u), ports.AddToBroadcast(kEditor, port));
    CPortTestUnit::s_masterZda = 0;
}

TEST_F(ModemManagerTest, DefaultBroadcastWithoutItsRootChangesNothing)
{
    CPortManager ports(make_port_manager_state());
    ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(*m_db, "drop_root",
                                          [](Transaction& tx) {
                                              tx.SetRoot("broadcastDefault",
                                                         zp::objectstore::Ref<CBroadcastProperties>());
                                          }));
    ULONG version = 9;
    B::BROADCASTPROP record{};
    EXPECT_HR(static_cast<HRESULT>(0x80044001u), ports.GetDefaultBroadcast(kEditor, version, record));
    EXPECT_EQ(0u, version);
    EXPECT_HR(static_cast<HRESULT>(0x80044001u), ports.SetDefaultBroadcast(kEditor, record));
    EXPECT_HR(kStale, ports.VerifyAndSetDefaultBroadcast(kEditor, 1, record));
}

// --- the daily prune ---

TEST_F(ModemManagerTest, PruneBroadcastListGoesOnPastASilentModem)
{
    const LONG silent = AddModem([](CZDA& z) { z.m_status.m_enabled = 1; });
    const auto fill = [&](LONG modem, USHORT slot)
    {
        EXPECT_HR(S_OK, With(modem,
                             [&](Transaction& tx, CNetworkElement& e)
                             {
                                 auto& z = dynamic_cast<CZDA&>(e);
                                 for (USHORT port = 1; port <= 2; ++port)
                                 {
                                     auto* entry =
                                         tx.New<CBroadcastProperties>(B::BROADCASTPROP{}, 0, slot, port);
                                     entry->m_startDate -= 3;
                                     tx.Get(z.m_broadcastList)->InsertLast(entry);
                                 }
                             }));
    };
    fill(m_modem, 1);
    fill(silent, 2);
    // The modems are pruned in uid order: the first one's two stops answer, the later modem is silent.
    FakeDrivers::Fail("IZDARoute.StopRoute", kSilentModem, 3);
    EXPECT_HR(S_OK, m_modems.PruneBroadcastList(kEditor));
    EXPECT_EQ((std::vector<std::string>{"1,1", "1,2", "2,1"}), FakeDrivers::ArgsOf("IZDARoute.StopRoute"));
    const auto size = [&](LONG modem)
    {
        std::size_t n = 0;
        EXPECT_HR(S_OK, With(modem, [&](Transaction& tx, CNetworkElement& e)
                             { n = dynamic_cast<CZDA&>(e).broadcast_entries(tx).size(); }));
        return n;
    };
    EXPECT_EQ(0u, size(m_modem));
    EXPECT_EQ(2u, size(silent)) << "the silent modem keeps its whole list";
}

// --- firmware lists ---

// Written in the other order, listed in name order; only the modem's regular files of the exact pattern
// count (no other case, no other prefix, no directory). The uid is not looked up.
TEST_F(ModemManagerTest, GetVersionNumbersAnswersTheModemFilesInNameOrder)
{
    Files({"ZDA1_2_50.ext", "ZDA1_1_00.ext", "zda1_3_00.ext", "JBN1_4_00.ext", "ZDA1_5_00.txt"});
    fs::create_directories(m_firmware / "ZDA1_6_00.ext");
    for (const LONG uid : {m_modem, LONG{0}})
    {
        LONG count = 0;
        EXPECT_HR(S_OK, m_modems.GetVersionNumbersSize(kReader, uid, count));
        EXPECT_EQ(2, count);
        LONG size = count;
        std::vector<double> versions;
        EXPECT_HR(S_OK, m_modems.GetVersionNumbers(kReader, uid, size, versions));
        EXPECT_EQ(2, size);
        EXPECT_EQ((std::vector<double>{1.0, 2.5}), versions);
    }
}

// The caller's room, the empty directory and the refused right.
TEST_F(ModemManagerTest, GetVersionNumbersWithinTheCallersRoomAndWithoutFiles)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> files;
        LONG token;
        LONG room;
        HRESULT expected;
        std::vector<double> versions;
    };
    const Case cases[] = {
        {"room for one of two", {"ZDA1_2_50.ext", "ZDA1_1_00.ext"}, kReader, 1, kTooMany, {1.0}},
        {"no room", {}, kReader, 0, kTooMany, {}},
        {"room for more", {}, kReader, 5, S_OK, {1.0, 2.5}},
        {"right refused", {}, 999, 5, kRefused, {}},
    };
    for (const Case& c : cases)
    {
        Files(c.files);
        LONG size = c.room;
        std::vector<double> versions{7.0};
        EXPECT_HR(c.expected, m_modems.GetVersionNumbers(c.token, m_modem, size, versions)) << c.name;
        EXPECT_EQ(c.versions, versions) << c.name;
        EXPECT_EQ(static_cast<LONG>(c.versions.size()), size) << c.name;
    }
    fs::remove_all(m_firmware);
    fs::create_directories(m_firmware);
    LONG count = 9;
    EXPECT_HR(kModemNoFile, m_modems.GetVersionNumbersSize(kReader, m_modem, count));
    EXPECT_EQ(0, count);
    LONG size = 5;
    std::vector<double> versions;
    EXPECT_HR(kModemNoFile, m_modems.GetVersionNumbers(kReader, m_modem, size, versions));
    EXPECT_EQ(0, size);
}
} // namespace
} // namespace zp::server::testing
