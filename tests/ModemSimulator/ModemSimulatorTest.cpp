// The headend modem on the real road. A headless Brackwater plays a control unit whose modem is detected on
// its I/O port 2 ("modem detected 1" before "boot") on a loopback address and a port mapper of its own; this
// process is the central server: its element manager, the control-unit manager's AddQNB (the take-up of the
// unit), the real modem manager (which the unit asks for the modem it detects), and the real unit driver
// classes and the outside modem driver, registered in the test's hives. The simulated unit and modem are read
// back through bare clients of the generated stubs. For the modem firmware a pyftpdlib server on the unit's
// address plays the unit's FTP service; the simulator's modem firmware folder (two files) is the FTP
// service's "/DOS1/Firmware/ZDA1". Each test has its own addresses, 127.108.N.1 (the server) and
// 127.108.N.2 (the unit); the tests of the requests the unit hands its modem inside its own frames (its
// synchronisations, its state passed down) take 127.143.N.x.
#include "SimulatedUnitSite.h"

#include "Server/ZPServer/ElementServer/ElementManagers/ManagerClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ChildManagers.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Com/ThreadWait.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBCFGSVR.h"
#include "Interfaces/Device/ZDACFGSVR.h"
#include "Interfaces/Device/ZDAROUTESVR.h"
#include "Interfaces/Drivers/ZDALib.h"
#include "Outside/ZDADriver/ZDAClasses.h"

#include "BRENMARSHLibModems.h"
#include "BRENMARSHLibUnits.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>
#include <Ice/Current.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;
namespace fs = std::filesystem;

constexpr HRESULT kViaParent = static_cast<HRESULT>(0x44115);
constexpr HRESULT kNoFirmwareFile = static_cast<HRESULT>(0x80044013u);
constexpr LONG kModemType = 5;
constexpr USHORT kModemIoPort = 2;
constexpr const char* kModemFtpUser = "modemftp";
constexpr const char* kModemFtpPassword = "zda-Fw-Secret4";

// The routes the simulated modem holds before the server meets it: card slot and port.
struct Port
{
    USHORT card;
    USHORT port;
};
constexpr Port kOldRoutes[] = {{3, 5}, {4, 1}};

// What the database holds of the unit's modem.
struct StoredModem
{
    LONG uid = 0;
    LONG type = 0;
    LONG position = -1;
    HRESULT status = 0;
};

class ModemSimulatorTest : public SimulatedUnitTest
{
protected:
    explicit ModemSimulatorTest(std::string block = "127.108") : SimulatedUnitTest(std::move(block)) {}
    void SetUp() override
    {
        SimulatedUnitTest::SetUp();
        if (HasFatalFailure())
            return;
        // The modem driver's classes (and, through the element manager's cache, their factories).
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_ZDA_MODULE)) << zp::com::ActivationErrorText();
        zp::remote::CObjectFacets modems;
        ASSERT_HR(S_OK, make_zda_manager(modems));
        m_modemManagement = std::dynamic_pointer_cast<B::IZDAManagement>(modems.facets["IZDAManagement"]);
        m_modemProperties = std::dynamic_pointer_cast<B::IZDAProperties>(modems.facets["IZDAProperties"]);
        m_modemFirmware = std::dynamic_pointer_cast<B::IFirmwareUpdate>(modems.facets["IFirmwareUpdate"]);
        ASSERT_NE(nullptr, m_modemManagement) << "the modem manager serves no IZDAManagement";
        ASSERT_NE(nullptr, m_modemProperties) << "the modem manager serves no IZDAProperties";
        ASSERT_NE(nullptr, m_modemFirmware) << "the modem manager serves no IFirmwareUpdate";
        // The unit asks this process's modem manager for the modem it finds on its I/O ports.
        set_child_managers(
            [modems = m_modemManagement]
            {
                ChildManagers managers;
                managers.add_zda =
                    [modems](LONG token, LONG parent, SHORT deviceId, LONG viaWizard, LONG& uid)
                {
                    // The modem's take-up calls the modem and the unit outside any update transaction.
                    const long before = zp::com::BlockingCallsInUpdateTransactions();
                    int made = 0;
                    const int hr = modems->AddZDA(token, parent, deviceId, viaWizard, made, Ice::Current{});
                    EXPECT_EQ(before, zp::com::BlockingCallsInUpdateTransactions())
                        << "a call of the modem's take-up ran inside an update transaction";
                    uid = made;
                    return static_cast<HRESULT>(hr);
                };
                return managers;
            });
    }

    // The simulator with its modem detected, two firmware files in its modem folder and two routes on its
    // modem, then the unit taken up through AddQNB.
    void TakeUpUnit(int n)
    {
        fs::create_directories(UnitFtpFolder("ZDA1"));
        std::ofstream(UnitFtpFolder("ZDA1") / "ZDA1_1_00.ext") << "modem firmware 1.00";
        std::ofstream(UnitFtpFolder("ZDA1") / "ZDA1_2_60.ext") << "modem firmware 2.60";
        ASSERT_NO_FATAL_FAILURE(StartUnit(n, {"modem detected 1"}, {{"ZDA1", "ZDA1"}}));
        WithModemRouter(
            [](IZDARoute& router)
            {
                for (const Port& p : kOldRoutes)
                    ASSERT_HR(S_OK, router.Route({p.card, p.port, 0, 100, 5.0, 45.0, 1, 3, 2}));
            });
        for (const Port& p : kOldRoutes)
            ASSERT_TRUE(Routed(p)) << p.card << ":" << p.port;
        ASSERT_NO_FATAL_FAILURE(TakeUp());
        m_modem = Modem();
        ASSERT_NE(0, m_modem.uid) << "the take-up added no modem";
    }

    // An object of the modem driver's class connected to the simulated modem, released afterwards.
    template <class I> void WithModemObject(const CLSID& clsid, const std::function<void(I&)>& use)
    {
        zp::com::ComPtr<I> object;
        ASSERT_HR(S_OK,
                  CoCreateInstance(clsid, nullptr, CLSCTX_ALL, I::kIID, reinterpret_cast<void**>(&object)));
        const zp::com::CBstr server(m_serverAddress), unit(m_unitAddress);
        ASSERT_HR(S_OK, object->Connect(server.Get(), unit.Get(), kModemIoPort));
        use(*object);
        (void)object->Disconnect();
    }
    void WithModemRouter(const std::function<void(IZDARoute&)>& use)
    {
        WithModemObject<IZDARoute>(zp::zda::CLSID_ZDARoute, use);
    }
    void WithModemConfig(const std::function<void(IZDAConfig&)>& use)
    {
        WithModemObject<IZDAConfig>(zp::zda::CLSID_ZDAConfig, use);
    }

    // One call on a bare client of the generated stubs (the procedures read need no host connection).
    template <class Call> void Bare(std::uint32_t program, Call call)
    {
        CLIENT* client = zp::device::CreateDeviceClient(m_unitAddress.c_str(), program, 1);
        ASSERT_NE(nullptr, client) << "no client of program " << program << " on " << m_unitAddress;
        call(client);
        clnt_destroy(client);
    }
    // Whether the simulated modem routes the port (its routing table as ZDAROUTESVR_GetParams reads it).
    bool Routed(const Port& p)
    {
        bool routed = false;
        Bare(ZDAROUTESVR,
             [&](CLIENT* client)
             {
                 ZDARoutePortStc arg{p.card, p.port};
                 ZDARetRouteParmsStc result{};
                 ASSERT_EQ(RPC_SUCCESS, zdaroutesvr_getparams_1(&arg, &result, client));
                 // An unrouted port answers fields of no meaning; a routed one its own card and port.
                 routed = result.ulReturn == 0 && result.Parms.usJbnId == p.card &&
                          result.Parms.usPortId == p.port && result.Parms.ulDwell != 0;
             });
        return routed;
    }
    short ModemState()
    {
        short state = -1;
        Bare(ZDACFGSVR,
             [&](CLIENT* client)
             {
                 ZDARetShortStc result{};
                 ASSERT_EQ(RPC_SUCCESS, zdacfgsvr_getstate_1(nullptr, &result, client));
                 ASSERT_EQ(0u, result.ulReturn);
                 state = result.sValue;
             });
        return state;
    }
    std::string ModemLabel()
    {
        std::string label;
        Bare(ZDACFGSVR,
             [&](CLIENT* client)
             {
                 ZDARetString40Stc result{};
                 ASSERT_EQ(RPC_SUCCESS, zdacfgsvr_getlabel_1(nullptr, &result, client));
                 ASSERT_EQ(0u, result.ulReturn);
                 label.assign(result.szValue, strnlen(result.szValue, sizeof result.szValue));
             });
        return label;
    }

    // The unit's modem as stored: the element of type 5 filed under the unit.
    StoredModem Modem()
    {
        StoredModem found;
        ReadElements(
            [&](Transaction&, CNetworkElement& e)
            {
                if (e.get_type() != kModemType || !FiledUnder(e.get_uid(), m_unit))
                    return;
                found.uid = e.get_uid();
                found.type = e.get_type();
                found.position = e.get_position();
                found.status = e.m_statusWord;
            });
        return found;
    }

    struct Properties
    {
        HRESULT hr = E_UNEXPECTED;
        B::GENERALPROP general;
        B::ZDASTATUSPROP status;
        B::ZDAHARDWAREPROP hardware;
        B::NOTESPROP notes;
        int version = 0;
        int telemetryVersion = 0;
    };
    Properties GetAll()
    {
        Properties p;
        p.hr = static_cast<HRESULT>(m_modemProperties->GetAll(m_token, m_modem.uid, p.general, p.status,
                                                              p.hardware, p.notes, p.version,
                                                              p.telemetryVersion, Ice::Current{}));
        return p;
    }
    // SetAll as a client sends it: the stored values with the label and the modem's service state given.
    HRESULT SetModem(const std::string& label, int enabled)
    {
        Properties p = GetAll();
        EXPECT_HR(S_OK, p.hr);
        p.general.label = label;
        p.general.lastUser = "operator";
        p.status.ZDAEnable = enabled;
        B::GENERALPROP generalOut;
        return static_cast<HRESULT>(m_modemProperties->SetAll(m_token, m_modem.uid, p.general, p.status,
                                                              p.notes, generalOut, Ice::Current{}));
    }

    StoredModem m_modem;
    std::shared_ptr<B::IZDAManagement> m_modemManagement;
    std::shared_ptr<B::IZDAProperties> m_modemProperties;
    std::shared_ptr<B::IFirmwareUpdate> m_modemFirmware;
};

TEST_F(ModemSimulatorTest, TakeUpAddsTheModemOnItsIoPortAndClearsItsRoutes)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit(1));

    // The modem below the unit, at its I/O port, connected, and the unit's master modem.
    EXPECT_EQ(kModemIoPort, m_modem.position);
    EXPECT_HR(kViaParent, m_modem.status);
    LONG master = 0;
    WithUnit(m_unit, [&](Transaction&, CQNB& unit) { master = unit.m_masterZdaUid; });
    EXPECT_EQ(m_modem.uid, master);

    // Its first connection removed the routes the modem held.
    for (const Port& p : kOldRoutes)
        EXPECT_FALSE(Routed(p)) << p.card << ":" << p.port;
    // The unit has the modem assigned on its port.
    Bare(QNBCFGSVR,
         [](CLIENT* client)
         {
             u_short port = kModemIoPort;
             QNBRetIoPortInfoStc result{};
             ASSERT_EQ(RPC_SUCCESS, qnbcfgsvr_getioportinfo_1(&port, &result, client));
             EXPECT_EQ(0u, result.ulReturn);
             EXPECT_EQ(3, result.PortInfo.usDevTypeDetected);
             EXPECT_EQ(3, result.PortInfo.usDevTypeAssigned);
         });
    // The modem knows the element's uid.
    Bare(ZDACFGSVR,
         [&](CLIENT* client)
         {
             ZDARetULongStc result{};
             ASSERT_EQ(RPC_SUCCESS, zdacfgsvr_getuid_1(nullptr, &result, client));
             EXPECT_EQ(0u, result.ulReturn);
             EXPECT_EQ(static_cast<u_int>(m_modem.uid), result.ulValue);
         });
    // What the element read from the modem is what the modem answers.
    const Properties stored = GetAll();
    ASSERT_HR(S_OK, stored.hr);
    EXPECT_EQ(ModemLabel(), stored.general.label);
    Bare(ZDACFGSVR,
         [&](CLIENT* client)
         {
             ZDARetString40Stc model{};
             ASSERT_EQ(RPC_SUCCESS, zdacfgsvr_getmodelnumber_1(nullptr, &model, client));
             EXPECT_EQ(std::string(model.szValue, strnlen(model.szValue, sizeof model.szValue)),
                       stored.hardware.modelNumber);
         });
    EXPECT_EQ(1, stored.status.ZDAEnable);
}

TEST_F(ModemSimulatorTest, LabelAndTelemetryReachTheSimulatedModem)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit(2));
    const Properties before = GetAll();
    ASSERT_HR(S_OK, before.hr);
    ASSERT_NE("Headend modem east", ModemLabel());

    const long callsBeforeLabel = zp::com::BlockingCallsInUpdateTransactions();
    ASSERT_HR(S_OK, SetModem("Headend modem east", 1));
    EXPECT_EQ(callsBeforeLabel, zp::com::BlockingCallsInUpdateTransactions())
        << "a push call ran inside an update transaction";
    EXPECT_EQ("Headend modem east", ModemLabel());

    B::ZDAHARDWAREPROP telemetry = before.hardware;
    telemetry.telemetryFreq = 48.25;
    double modified = 0;
    const long callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();
    ASSERT_HR(S_OK, static_cast<HRESULT>(m_modemProperties->SetTelemetry(
                        m_token, m_modem.uid, telemetry, "operator", modified, Ice::Current{})));
    EXPECT_EQ(callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
        << "a telemetry call ran inside an update transaction";
    EXPECT_NE(0.0, modified);
    Bare(ZDACFGSVR,
         [](CLIENT* client)
         {
             ZDARetDoubleStc result{};
             ASSERT_EQ(RPC_SUCCESS, zdacfgsvr_gettelemetryfreq_1(nullptr, &result, client));
             EXPECT_EQ(0u, result.ulReturn);
             EXPECT_DOUBLE_EQ(48.25, result.dValue);
         });
    const Properties after = GetAll();
    ASSERT_HR(S_OK, after.hr);
    EXPECT_EQ("Headend modem east", after.general.label);
    EXPECT_DOUBLE_EQ(48.25, after.hardware.telemetryFreq);
    EXPECT_EQ(before.telemetryVersion + 1, after.telemetryVersion);
}

TEST_F(ModemSimulatorTest, FirmwareOfAListedRevisionIsSentAndInstalledAndAnUnlistedOneIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit(3));
    ASSERT_NO_FATAL_FAILURE(StartUnitFtp(kModemFtpUser, kModemFtpPassword));
    const std::string image = "modem image 2.5\n" + std::string(50000, '\x3c');
    std::ofstream(FirmwareDir() / "ZDA1_2_50.ext", std::ios::binary) << image;
    // The modem goes out of service first.
    ASSERT_HR(S_OK, SetModem("Headend modem", 0));

    const long callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();
    ASSERT_HR(S_OK, static_cast<HRESULT>(
                        m_modemFirmware->SetFirmwareVersion(m_token, m_modem.uid, 2.5, 1, Ice::Current{})));
    // The unit's FTP service received the file under its own name, and the modem lists it beside its two.
    const fs::path arrived = UnitFtpFolder("ZDA1") / "ZDA1_2_50.ext";
    ASSERT_TRUE(fs::exists(arrived)) << arrived;
    std::ifstream in(arrived, std::ios::binary);
    EXPECT_EQ(image, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));

    // No file of revision 3.0 in the server's folder: nothing is sent.
    EXPECT_HR(kNoFirmwareFile, static_cast<HRESULT>(m_modemFirmware->SetFirmwareVersion(
                                   m_token, m_modem.uid, 3.0, 1, Ice::Current{})));
    EXPECT_FALSE(fs::exists(UnitFtpFolder("ZDA1") / "ZDA1_3_00.ext"));
    EXPECT_EQ(callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
        << "a firmware call ran inside an update transaction";
}
// The requests the unit hands its modem inside its own frames, on addresses of their own (127.143.N.x).
class ModemRequestSimulatorTest : public ModemSimulatorTest
{
protected:
    ModemRequestSimulatorTest() : ModemSimulatorTest("127.143") {}

    void WithStoredModem(const std::function<void(Transaction&, CZDA&)>& body)
    {
        DatabasePtr db;
        ASSERT_HR(S_OK, open_database(m_database, false, db));
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "test_with_modem",
                                              [&](Transaction& tx)
                                              {
                                                  auto* modem =
                                                      dynamic_cast<CZDA*>(find_element(tx, m_modem.uid));
                                                  ASSERT_NE(nullptr, modem);
                                                  body(tx, *modem);
                                              }));
        close_database(db);
    }
};

TEST_F(ModemRequestSimulatorTest, TheUnitsSynchronisationsReadBackAndPushTheModemOutsideUpdateTransactions)
{
    ASSERT_NO_FATAL_FAILURE(TakeUpUnit(1));

    // The synchronisation from the unit reads the modem back (class 7): a label set on the modem is stored.
    WithModemConfig(
        [](IZDAConfig& config)
        {
            const zp::com::CBstr label("Set on the modem");
            ASSERT_HR(S_OK, config.PutLabel(label.Get()));
        });
    long before = zp::com::BlockingCallsInUpdateTransactions();
    EXPECT_HR(S_OK, CQNB::run_sync_to_hardware(m_database, m_unit));
    EXPECT_EQ(before, zp::com::BlockingCallsInUpdateTransactions())
        << "a call of the modem's read-back ran inside an update transaction";
    Properties stored = GetAll();
    ASSERT_HR(S_OK, stored.hr);
    EXPECT_EQ("Set on the modem", stored.general.label);

    // The synchronisation to the unit of a unit out of service: its state passed down switches the modem
    // off, and its class-3 request pushes the label waiting for the modem.
    WithStoredModem(
        [](Transaction& tx, CZDA& modem)
        {
            modem.set_label(tx, "Pushed by the unit");
            modem.m_pendingPush |= kZdaPendingLabel;
        });
    WithUnit(m_unit, [](Transaction&, CQNB& unit) { unit.m_status.m_enabled = 0; });
    ASSERT_EQ(1, ModemState());
    before = zp::com::BlockingCallsInUpdateTransactions();
    EXPECT_HR(S_OK, CQNB::run_syncqnb_to_hardware(m_database, m_unit));
    EXPECT_EQ(before, zp::com::BlockingCallsInUpdateTransactions())
        << "a call of the modem's push ran inside an update transaction";
    EXPECT_EQ("Pushed by the unit", ModemLabel());
    EXPECT_EQ(0, ModemState());
    stored = GetAll();
    ASSERT_HR(S_OK, stored.hr);
    EXPECT_EQ(1, stored.status.parentDisabled);
    EXPECT_EQ(1, stored.status.ZDAEnable); // the modem's own flag stays
    WithStoredModem([](Transaction&, CZDA& modem) { EXPECT_EQ(0, modem.m_pendingPush); });
}
} // namespace
} // namespace zp::server::test
