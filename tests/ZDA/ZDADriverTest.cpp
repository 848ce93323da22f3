// The headend-modem driver against a Brackwater simulator on a loopback address of its own: Connect and its
// refusals, configuration values round-tripped, routes as the simulator's routing table shows them (read
// with a bare client of the generated stubs), the firmware listing and the FTP upload, and virtual modems
// that route through their master's modem. The receiving unit of a virtual modem is never contacted, so
// only the master's simulator runs.
#include "Outside/ZDADriver/VirtualModemStore.h"
#include "Outside/ZDADriver/ZDAConfig.h"
#include "Outside/ZDADriver/ZDARoute.h"
#include "Outside/ZDADriver/ZDAService.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/ZDAROUTESVR.h"
#include "Registry/RegistryKey.h"
#include "Registry/SecretStore.h"

#include "ChildProcess.h"
#include "FreePort.h"
#include "FtpServerProcess.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using zp::com::CBstr;
using zp::com::ComPtr;

namespace
{
using zp::testing::FreePortOn;
constexpr const char* kZdaUnit = "127.0.38.2"; // the simulator: a real modem, and the virtual modems' master
constexpr const char* kFarUnit = "127.0.38.3"; // a virtual modem's unit: never contacted
constexpr const char* kNobody = "127.0.38.9";  // no simulator
constexpr const char* kZdaServer = "127.0.0.1";
constexpr const char* kFtpUser = "unitftp";
constexpr const char* kFtpPassword = "s3cret-Pw";

std::size_t ZdaOpenDescriptors()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

std::string Text(BSTR bstr)
{
    std::string text(zp::com::BstrView(bstr));
    SysFreeString(bstr);
    return text;
}

ZDARouteParameterStc RouteOf(USHORT card, USHORT port, ULONG dwell = 100, double start = 5.0,
                             double stop = 45.0)
{
    return {card, port, 0, dwell, start, stop, 1, 3, 2};
}

// One headless Brackwater whose modem is detected before the unit boots.
class CZdaSimulator : public zp::testing::CChildProcess
{
public:
    CZdaSimulator(std::uint16_t usPortMapperPort, const fs::path& dir)
        : CChildProcess(ZP_BRACKWATER,
                        {"--headless", "--address", kZdaUnit, "--host", kZdaServer, "--portmapper-port",
                         std::to_string(usPortMapperPort), "--firmware", (dir / "Firmware").string()},
                        dir, false)
    {
    }
    ~CZdaSimulator()
    {
        (void)Command("quit");
        (void)Wait(5000);
    }
};

class ZDADriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("ZP_REG_HKLM", (m_dir.path() / "HKLM.hive").c_str(), 1);
        ::setenv("ZP_SECRETS", (m_dir.path() / "secrets").c_str(), 1);
        fs::create_directories(m_dir.path() / "Firmware" / "ZDA1");
        std::ofstream(m_dir.path() / "Firmware" / "ZDA1" / "ZDA1_2_50.ext") << "firmware 2.50";
        std::ofstream(m_dir.path() / "Firmware" / "ZDA1" / "ZDA1_2_60.ext") << "firmware 2.60 build";
        const std::uint16_t port = FreePortOn(kZdaUnit);
        ASSERT_NE(port, 0);
        zp::device::SetDevicePortMapperPort(port);
        m_sim = std::make_unique<CZdaSimulator>(port, m_dir.path());
        ASSERT_EQ(m_sim->Command("modem detected 1"), "ok");
        ASSERT_EQ(m_sim->Command("boot").rfind("ok on line", 0), 0u);
    }
    void TearDown() override
    {
        m_sim.reset();
        zp::device::SetDevicePortMapperPort(0);
        ::unsetenv("ZP_REG_HKLM");
        ::unsetenv("ZP_SECRETS");
    }

    template <class T, class I> ComPtr<I> Make()
    {
        ComPtr<I> object;
        EXPECT_HR(S_OK, T::CreateInstance(nullptr, IID_PPV_ARGS(&object)));
        return object;
    }
    ComPtr<IZDAConfig> Config() { return Make<CZDAConfig, IZDAConfig>(); }
    ComPtr<IZDARoute> Router() { return Make<CZDARoute, IZDARoute>(); }
    ComPtr<IZDAService> Service() { return Make<CZDAService, IZDAService>(); }

    template <class I> HRESULT ConnectTo(const ComPtr<I>& object, const char* unit, USHORT usDeviceId = 2)
    {
        CBstr server(kZdaServer), address(unit);
        return object->Connect(server.Get(), address.Get(), usDeviceId);
    }

    // The simulator's routing table for one port, read with a bare client of the generated stubs (the
    // procedure needs no connection of the host's).
    std::optional<ZDARouteParmsStc> RoutedParams(USHORT card, USHORT port)
    {
        CLIENT* client = zp::device::CreateDeviceClient(kZdaUnit, ZDAROUTESVR, 1);
        if (!client)
            return std::nullopt;
        ZDARoutePortStc arg{card, port};
        ZDARetRouteParmsStc result{};
        const clnt_stat stat = zdaroutesvr_getparams_1(&arg, &result, client);
        clnt_destroy(client);
        // An unrouted port answers fields of no meaning; a routed one its own card and port.
        if (stat != RPC_SUCCESS || result.ulReturn != 0 || result.Parms.usJbnId != card ||
            result.Parms.usPortId != port || result.Parms.ulDwell == 0)
            return std::nullopt;
        return result.Parms;
    }
    bool Routed(USHORT card, USHORT port) { return RoutedParams(card, port).has_value(); }

    zp::testing::ScratchDir m_dir;
    std::unique_ptr<CZdaSimulator> m_sim;
};
} // namespace

// Rows: the unit address of Connect. Refused addresses send nothing, so another object takes the modem's
// one configuration connection afterwards.
TEST_F(ZDADriverTest, ConnectChecksTheAddressFirst)
{
    struct Case
    {
        const char* unit;
        const char* server;
        HRESULT expected;
    };
    const Case cases[] = {
        {"127.0.38.2000000", kZdaServer, DEVERR_BAD_ARGUMENT}, // 16 characters
        {"localhost", kZdaServer, DEVERR_BAD_ARGUMENT},
        {"127.0.38", kZdaServer, DEVERR_BAD_ARGUMENT},
        {"", kZdaServer, DEVERR_BAD_ARGUMENT},
        {kZdaUnit, "server.example", DEVERR_BAD_ARGUMENT},
        {kNobody, kZdaServer, DEVERR_COMM_FAILURE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.unit);
        auto config = Config();
        CBstr server(c.server), unit(c.unit);
        EXPECT_HR(c.expected, config->Connect(server.Get(), unit.Get(), 2));
        EXPECT_HR(DEVERR_NOT_CONNECTED, config->Disconnect());
    }
    auto config = Config();
    ASSERT_HR(S_OK, ConnectTo(config, kZdaUnit));
    EXPECT_HR(S_OK, config->Disconnect());
}

TEST_F(ZDADriverTest, ModemNotDetectedRefusesEveryConnect)
{
    ASSERT_EQ(m_sim->Command("modem detected 0"), "ok");
    EXPECT_HR(DEVERR_BAD_ARGUMENT, ConnectTo(Config(), kZdaUnit));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, ConnectTo(Router(), kZdaUnit));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, ConnectTo(Service(), kZdaUnit));
}

// Each program takes one host connection at a time; a connected object refuses a second Connect itself;
// Disconnect frees the modem's connection for the next object.
TEST_F(ZDADriverTest, OneConnectionPerProgramAndObject)
{
    auto checkOne = [this](auto first, auto second)
    {
        ASSERT_HR(S_OK, ConnectTo(first, kZdaUnit));
        EXPECT_HR(DEVERR_TOO_MANY_CONNECTIONS, ConnectTo(second, kZdaUnit));
        EXPECT_HR(DEVERR_ALREADY_CONNECTED, ConnectTo(first, kZdaUnit));
        EXPECT_HR(S_OK, first->Disconnect());
        EXPECT_HR(S_OK, ConnectTo(second, kZdaUnit));
        EXPECT_HR(S_OK, second->Disconnect());
    };
    checkOne(Config(), Config());
    checkOne(Router(), Router());
    checkOne(Service(), Service());
}

// Rows: methods called on a fresh object and after Disconnect give DEVERR_NOT_CONNECTED and touch nothing.
TEST_F(ZDADriverTest, MethodsNeedAConnection)
{
    auto config = Config();
    auto router = Router();
    auto service = Service();
    CBstr text("x");
    BSTR out = nullptr;
    double frequency = 0;
    SHORT state = 7;
    ZDAFirmwareFileInfoStc file{};
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
        {"GetLabel", [&] { return config->GetLabel(&out); }},
        {"PutLabel", [&] { return config->PutLabel(text.Get()); }},
        {"GetTelemetryFrequency", [&] { return config->GetTelemetryFrequency(&frequency); }},
        {"GetState", [&] { return config->GetState(&state); }},
        {"PutMasterAddress", [&] { return config->PutMasterAddress(text.Get()); }},
        {"Route", [&] { return router->Route(RouteOf(3, 5)); }},
        {"RemoveAllRoutes", [&] { return router->RemoveAllRoutes(); }},
        {"FindFirstFile", [&] { return service->FindFirstFile(&file); }},
        {"TransferFile", [&] { return service->TransferFile(text.Get()); }},
    };
    for (int round = 0; round < 2; ++round)
    {
        for (const auto& [name, call] : calls)
        {
            SCOPED_TRACE(std::string(name) + (round ? " after Disconnect" : " before Connect"));
            EXPECT_HR(DEVERR_NOT_CONNECTED, call());
        }
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(state, 7);
        EXPECT_EQ(file.bstrFileName, nullptr);
        if (round == 0)
        {
            ASSERT_HR(S_OK, ConnectTo(config, kZdaUnit));
            ASSERT_HR(S_OK, ConnectTo(router, kZdaUnit));
            ASSERT_HR(S_OK, ConnectTo(service, kZdaUnit));
            EXPECT_HR(S_OK, config->Disconnect());
            EXPECT_HR(S_OK, router->Disconnect());
            EXPECT_HR(S_OK, service->Disconnect());
        }
    }
}

TEST_F(ZDADriverTest, ConfigurationValuesRoundTrip)
{
    auto config = Config();
    ASSERT_HR(S_OK, ConnectTo(config, kZdaUnit));
    BSTR out = nullptr;
    ASSERT_HR(S_OK, config->GetSerialNumber(&out));
    EXPECT_EQ(Text(out), "987654321");
    ASSERT_HR(S_OK, config->GetModelNumber(&out));
    EXPECT_EQ(Text(out), "ZDA1");
    ASSERT_HR(S_OK, config->GetFirmwareRevision(&out));
    EXPECT_EQ(Text(out), "2.10");

    EXPECT_HR(S_OK, config->PutTelemetryFrequency(48.25));
    double frequency = 0;
    ASSERT_HR(S_OK, config->GetTelemetryFrequency(&frequency));
    EXPECT_EQ(frequency, 48.25);
    for (ULONG level : {33u, 20u})
    {
        EXPECT_HR(S_OK, config->PutTelemetryLevel(level));
        ULONG got = 0;
        ASSERT_HR(S_OK, config->GetTelemetryLevel(&got));
        EXPECT_EQ(got, level);
    }
    for (SHORT value : {0, 1})
    {
        SHORT got = -1;
        EXPECT_HR(S_OK, config->PutState(value));
        ASSERT_HR(S_OK, config->GetState(&got));
        EXPECT_EQ(got, value);
        EXPECT_HR(S_OK, config->PutBroadcastState(static_cast<SHORT>(1 - value)));
        ASSERT_HR(S_OK, config->GetBroadcastState(&got));
        EXPECT_EQ(got, 1 - value);
    }
    EXPECT_HR(S_OK, config->PutUid(4711));
    CBstr notes(std::string(1024, 'n')), location("Rack 7, shelf 2");
    EXPECT_HR(S_OK, config->PutNotes(notes.Get()));
    ASSERT_HR(S_OK, config->GetNotes(&out));
    EXPECT_EQ(Text(out), std::string(1024, 'n'));
    EXPECT_HR(S_OK, config->PutLocation(location.Get()));
    ASSERT_HR(S_OK, config->GetLocation(&out));
    EXPECT_EQ(Text(out), "Rack 7, shelf 2");
    EXPECT_HR(S_OK, config->Disconnect());
}

// A label fills its 40 characters exactly; one of 41 is refused before anything is sent and the modem keeps
// its label. The same holds for notes (1024) and location (255).
TEST_F(ZDADriverTest, TextsLongerThanTheirFieldAreRefused)
{
    auto config = Config();
    ASSERT_HR(S_OK, ConnectTo(config, kZdaUnit));
    const std::string label40 = "0123456789abcdefghijABCDEFGHIJ0123456789";
    ASSERT_EQ(label40.size(), 40u);
    CBstr label(label40);
    EXPECT_HR(S_OK, config->PutLabel(label.Get()));
    BSTR out = nullptr;
    ASSERT_HR(S_OK, config->GetLabel(&out));
    EXPECT_EQ(Text(out), label40);

    CBstr label41(label40 + "X"), notes(std::string(1025, 'n')), location(std::string(256, 'l'));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, config->PutLabel(label41.Get()));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, config->PutNotes(notes.Get()));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, config->PutLocation(location.Get()));
    ASSERT_HR(S_OK, config->GetLabel(&out));
    EXPECT_EQ(Text(out), label40);
    ASSERT_HR(S_OK, config->GetLocation(&out));
    EXPECT_EQ(Text(out), "ZDA1 Default Location");
    EXPECT_HR(S_OK, config->Disconnect());
}

TEST_F(ZDADriverTest, RouteReachesTheModemTable)
{
    auto router = Router();
    ASSERT_HR(S_OK, ConnectTo(router, kZdaUnit));
    ASSERT_HR(S_OK, router->Route(RouteOf(3, 5, 100, 5.0, 45.0)));
    const auto parms = RoutedParams(3, 5);
    ASSERT_TRUE(parms.has_value());
    EXPECT_EQ(parms->ulDwell, 100u);
    EXPECT_EQ(parms->dStartFreq, 5.0);
    EXPECT_EQ(parms->dStopFreq, 45.0);
    EXPECT_EQ(parms->nDetMode, 1);
    EXPECT_EQ(parms->nVBW, 3);
    EXPECT_EQ(parms->nRBW, 2);

    EXPECT_HR(S_OK, router->ModifyRoute(RouteOf(3, 5, 250, 10.0, 30.0)));
    const auto modified = RoutedParams(3, 5);
    ASSERT_TRUE(modified.has_value());
    EXPECT_EQ(modified->ulDwell, 250u);
    EXPECT_EQ(modified->dStartFreq, 10.0);
    EXPECT_EQ(modified->dStopFreq, 30.0);

    EXPECT_HR(S_OK, router->StopRoute(3, 6)); // no route there
    EXPECT_TRUE(Routed(3, 5));
    EXPECT_HR(S_OK, router->StopRoute(3, 5));
    EXPECT_FALSE(Routed(3, 5));
    EXPECT_HR(S_OK, router->Disconnect());
}

// The modem's refusals pass through unchanged: a fifth route of one card, the same port twice and a
// sixteenth route overall. RemoveAllRoutes empties the table.
TEST_F(ZDADriverTest, RefusedRoutesAndRemoveAll)
{
    auto router = Router();
    ASSERT_HR(S_OK, ConnectTo(router, kZdaUnit));
    for (USHORT port = 0; port < 4; ++port)
        ASSERT_HR(S_OK, router->Route(RouteOf(1, port)));
    EXPECT_HR(DEVERR_ROUTE_LIMIT, router->Route(RouteOf(1, 4)));
    EXPECT_HR(DEVERR_ROUTE_EXISTS, router->Route(RouteOf(1, 0)));
    for (USHORT card = 2; card <= 4; ++card)
        for (USHORT port = 0; port < (card == 4 ? 3 : 4); ++port)
            ASSERT_HR(S_OK, router->Route(RouteOf(card, port)));
    EXPECT_HR(DEVERR_ROUTE_LIMIT, router->Route(RouteOf(5, 0)));
    EXPECT_TRUE(Routed(4, 2));
    EXPECT_FALSE(Routed(5, 0));

    EXPECT_HR(S_OK, router->RemoveAllRoutes());
    for (USHORT card = 1; card <= 4; ++card)
        EXPECT_FALSE(Routed(card, 0)) << card;
    EXPECT_HR(S_OK, router->Route(RouteOf(5, 0)));
    EXPECT_HR(S_OK, router->Disconnect());
}

TEST_F(ZDADriverTest, FirmwareListingAndInstall)
{
    auto service = Service();
    ASSERT_HR(S_OK, ConnectTo(service, kZdaUnit));
    std::set<std::string> names;
    ZDAFirmwareFileInfoStc first{};
    ASSERT_HR(S_OK, service->FindFirstFile(&first));
    ZDAFirmwareFileInfoStc file{};
    ASSERT_HR(S_OK, service->FindNextFile(&file));
    names.insert(Text(file.bstrFileName));
    EXPECT_EQ(file.usMajorRev, 1);
    EXPECT_EQ(file.usMinorRev, 0);
    ZDAFirmwareFileInfoStc none{};
    EXPECT_HR(DEVERR_ARCHIVE_INDEX, service->FindNextFile(&none));
    EXPECT_EQ(none.bstrFileName, nullptr);

    const std::string firstName(zp::com::BstrView(first.bstrFileName));
    names.insert(firstName);
    EXPECT_EQ(names, (std::set<std::string>{"ZDA1_2_50.ext", "ZDA1_2_60.ext"}));
    EXPECT_EQ(first.ulSize, fs::file_size(m_dir.path() / "Firmware" / "ZDA1" / firstName));
    EXPECT_HR(S_OK, service->InstallFirmware(first));
    SysFreeString(first.bstrFileName);
    EXPECT_HR(S_OK, service->Disconnect());
}

// The upload lands under the file's own name in the unit's modem folder; a wrong account fails, stores
// nothing and leaves no session (descriptor) open; a missing file is refused before anything is contacted.
TEST_F(ZDADriverTest, TransferFileUploadsIntoTheModemFolder)
{
    ASSERT_TRUE(zp::testing::CFtpServerProcess::Available())
        << "python3-pyftpdlib is not installed (deploy/debian-packages.txt)";
    const fs::path home = m_dir.path() / "ftp";
    fs::create_directories(home / "DOS1" / "Firmware" / "ZDA1");
    zp::testing::CFtpServerProcess ftp(kZdaUnit, home, kFtpUser, kFtpPassword);
    ASSERT_NE(ftp.Port(), 0) << "the FTP server did not start";
    zp::reg::CRegistryKey device;
    ASSERT_EQ(
        zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_WRITE, device),
        ERROR_SUCCESS);
    ASSERT_EQ(device.WriteDword("FtpPort", ftp.Port()), ERROR_SUCCESS);
    zp::reg::CSecretStore secrets;
    ASSERT_EQ(secrets.Set("UnitFtpUser", kFtpUser), ERROR_SUCCESS);
    ASSERT_EQ(secrets.Set("UnitFtpPassword", kFtpPassword), ERROR_SUCCESS);
    const fs::path local = m_dir.path() / "outgoing" / "ZDA1_2_70.ext";
    fs::create_directories(local.parent_path());
    std::ofstream(local, std::ios::binary) << std::string("\x00\x01\r\n\xff modem", 11);

    auto service = Service();
    ASSERT_HR(S_OK, ConnectTo(service, kZdaUnit));
    CBstr path(local.string());
    ASSERT_HR(S_OK, service->TransferFile(path.Get()));
    const fs::path stored = home / "DOS1" / "Firmware" / "ZDA1" / "ZDA1_2_70.ext";
    ASSERT_TRUE(fs::exists(stored));
    EXPECT_EQ(fs::file_size(stored), 11u);
    fs::remove(stored);

    ASSERT_EQ(secrets.Set("UnitFtpPassword", "wrong"), ERROR_SUCCESS);
    const std::size_t before = ZdaOpenDescriptors();
    EXPECT_TRUE(FAILED(service->TransferFile(path.Get())));
    EXPECT_EQ(ZdaOpenDescriptors(), before);
    EXPECT_FALSE(fs::exists(stored));

    CBstr missing((m_dir.path() / "outgoing" / "missing.ext").string());
    EXPECT_HR(DEVERR_BAD_ARGUMENT, service->TransferFile(missing.Get()));
    EXPECT_HR(S_OK, service->Disconnect());
}

// A modem that stops answering: the call gives DEVERR_COMM_FAILURE and Disconnect still leaves the object
// unconnected.
TEST_F(ZDADriverTest, NoReplyIsACommunicationFailure)
{
    auto config = Config();
    ASSERT_HR(S_OK, ConnectTo(config, kZdaUnit));
    m_sim.reset();
    BSTR out = nullptr;
    EXPECT_HR(DEVERR_COMM_FAILURE, config->GetLabel(&out));
    EXPECT_EQ(out, nullptr);
    EXPECT_HR(DEVERR_COMM_FAILURE, config->Disconnect());
    EXPECT_HR(DEVERR_NOT_CONNECTED, config->Disconnect());
}

// A virtual modem keeps its own texts and states, routes through its master, and answers
// DEVERR_BAD_ARGUMENT for what only a real modem has.
TEST_F(ZDADriverTest, VirtualModemKeepsItsOwnRecordAndRoutesThroughItsMaster)
{
    auto config = Config();
    ASSERT_HR(S_OK, ConnectTo(config, kFarUnit, 0));
    auto router = Router();
    ASSERT_HR(S_OK, ConnectTo(router, kFarUnit, 0));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, router->Route(RouteOf(6, 1))); // no master yet
    CBstr master(kZdaUnit), badMaster("master.example"), label("Far end");
    EXPECT_HR(DEVERR_BAD_ARGUMENT, config->PutMasterAddress(badMaster.Get()));
    ASSERT_HR(S_OK, config->PutMasterAddress(master.Get()));
    ASSERT_HR(S_OK, config->PutLabel(label.Get()));
    EXPECT_HR(S_OK, config->PutUid(99));
    EXPECT_HR(S_OK, config->PutState(0));
    SHORT state = -1;
    ASSERT_HR(S_OK, config->GetState(&state));
    EXPECT_EQ(state, 0);
    ASSERT_HR(S_OK, config->GetBroadcastState(&state));
    EXPECT_EQ(state, 0);

    // What only a real modem has.
    double frequency = 0;
    BSTR out = nullptr;
    EXPECT_HR(DEVERR_BAD_ARGUMENT, config->GetTelemetryFrequency(&frequency));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, config->PutTelemetryLevel(20));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, config->GetSerialNumber(&out));
    auto service = Service();
    ASSERT_HR(S_OK, ConnectTo(service, kFarUnit, 0));
    ZDAFirmwareFileInfoStc file{};
    EXPECT_HR(DEVERR_BAD_ARGUMENT, service->FindFirstFile(&file));

    // The label is the virtual modem's own; the master's modem keeps its default.
    ASSERT_HR(S_OK, config->GetLabel(&out));
    EXPECT_EQ(Text(out), "Far end");
    auto masterConfig = Config();
    ASSERT_HR(S_OK, ConnectTo(masterConfig, kZdaUnit));
    ASSERT_HR(S_OK, masterConfig->GetLabel(&out));
    EXPECT_EQ(Text(out), "ZDA1 Default Label");

    // The route goes into the master's table; the virtual modem holds no connection of the master's
    // between its calls, so the master's own routing object connects meanwhile.
    ASSERT_HR(S_OK, router->Route(RouteOf(6, 1)));
    EXPECT_TRUE(Routed(6, 1));
    auto masterRouter = Router();
    ASSERT_HR(S_OK, ConnectTo(masterRouter, kZdaUnit));
    EXPECT_HR(DEVERR_TOO_MANY_CONNECTIONS, router->Route(RouteOf(6, 2)));
    EXPECT_HR(S_OK, masterRouter->Disconnect());
    EXPECT_EQ(zp::zda::LoadVirtualModem(kFarUnit).routes, (std::vector<zp::zda::ModemPort>{{6, 1}}));
}

// RemoveAllRoutes of a virtual modem stops only its own routes; the master's RemoveAllRoutesWithVirtual
// stops every route and empties the route list of every virtual modem it serves.
TEST_F(ZDADriverTest, RemovingRoutesOfVirtualModems)
{
    constexpr const char* kSecondFar = "127.0.38.4";
    auto masterRouter = Router();
    std::vector<ComPtr<IZDARoute>> virtuals;
    for (const char* unit : {kFarUnit, kSecondFar})
    {
        auto config = Config();
        ASSERT_HR(S_OK, ConnectTo(config, unit, 0));
        CBstr master(kZdaUnit);
        ASSERT_HR(S_OK, config->PutMasterAddress(master.Get()));
        virtuals.push_back(Router());
        ASSERT_HR(S_OK, ConnectTo(virtuals.back(), unit, 0));
    }
    ASSERT_HR(S_OK, virtuals[0]->Route(RouteOf(7, 1)));
    ASSERT_HR(S_OK, virtuals[0]->Route(RouteOf(7, 2)));
    ASSERT_HR(S_OK, virtuals[1]->Route(RouteOf(8, 1)));
    ASSERT_HR(S_OK, ConnectTo(masterRouter, kZdaUnit));
    ASSERT_HR(S_OK, masterRouter->Route(RouteOf(3, 5)));
    // The virtual modem's StopRoute of a port it did not route leaves the master's route alone.
    EXPECT_HR(S_OK, masterRouter->Disconnect());
    EXPECT_HR(S_OK, virtuals[1]->StopRoute(3, 5));
    EXPECT_TRUE(Routed(3, 5));

    ASSERT_HR(S_OK, virtuals[0]->RemoveAllRoutes());
    EXPECT_FALSE(Routed(7, 1));
    EXPECT_FALSE(Routed(7, 2));
    EXPECT_TRUE(Routed(8, 1));
    EXPECT_TRUE(Routed(3, 5));
    EXPECT_TRUE(zp::zda::LoadVirtualModem(kFarUnit).routes.empty());

    ASSERT_HR(S_OK, ConnectTo(masterRouter, kZdaUnit));
    ASSERT_HR(S_OK, masterRouter->RemoveAllRoutesWithVirtual());
    EXPECT_FALSE(Routed(8, 1));
    EXPECT_FALSE(Routed(3, 5));
    EXPECT_TRUE(zp::zda::LoadVirtualModem(kSecondFar).routes.empty());
    EXPECT_EQ(zp::zda::LoadVirtualModem(kSecondFar).masterAddress, kZdaUnit);
    EXPECT_HR(S_OK, masterRouter->Disconnect());
}
