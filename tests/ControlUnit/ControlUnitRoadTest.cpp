// The road of a control unit through real processes: the site's Brenmarsh (its own system controller
// reachable, so that its event sinks hand the unit's events to itself) beside the side servers' stand-ins,
// and a headless Brackwater booting towards the server, on one port-mapper port for the simulator and the
// boot source. The unit is stored with the simulator's address before Brenmarsh starts.
#include "FiledElements.h"
#include "StandInSite.h"

#include "ChildProcess.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "Registry/RegistryKey.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;

constexpr const char* kRoadServer = "127.0.66.100";
constexpr const char* kRoadUnit = "127.0.66.101";

class ControlUnitRoadTest : public StandInTest
{
protected:
    std::string BrenmarshLine() const override
    {
        return "Brenmarsh Brenmarsh sta " + StringFromGUID(CLSID_SystemControllerManager);
    }
    void SetUp() override
    {
        StandInTest::SetUp();
        if (HasFatalFailure())
            return;
        zp::reg::CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_READ, key));
        m_database = key.ReadString(kDatabaseValue).value_or("");
        ASSERT_FALSE(m_database.empty());
        const auto set = zp::remote::test::RunCommand(
            Quoted(kBin + "/zp-reg") + " set 'HKLM\\Software\\Kestrow\\YD\\Server' ServerIPAddress sz " +
            kRoadServer);
        ASSERT_EQ(0, set.status) << set.output;
        std::filesystem::create_directories(std::filesystem::path(m_database).parent_path());
        ASSERT_HR(S_OK, initialize_central_database(m_database, 1));
        // The driver library in the site's class registry, where Brenmarsh finds it.
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_QNB_MODULE)) << zp::com::ActivationErrorText();
        zp::reg::CRegistryKey device;
        ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey,
                                                             KEY_READ, device));
        m_port = static_cast<std::uint16_t>(device.ReadDword(zp::device::kPortMapperValue).value_or(0));
        ASSERT_NE(0, m_port);
    }
    void TearDown() override
    {
        m_sim.reset();
        StandInTest::TearDown();
    }
    int AddUnit(const std::function<void(CQNB&)>& set = {})
    {
        return testing::file_control_unit(m_database, kRoadUnit, set);
    }
    // A simulator on line as the unit `uid`; with notify, its boot notice (with that UID) reaches the server.
    void StartSimulator(int uid, bool notify)
    {
        const std::vector<std::string> args{
            "--headless", "--boot",    "--address",         kRoadUnit,
            "--host",     kRoadServer, "--portmapper-port", std::to_string(m_port)};
        m_sim = std::make_unique<zp::testing::CChildProcess>(ZP_BRACKWATER, args, m_dir.path(), false);
        ASSERT_EQ(0u, m_sim->ReadLine(20000).rfind(std::string("ok on line at ") + kRoadUnit, 0));
        ASSERT_EQ("ok", m_sim->Command("uid " + std::to_string(uid)));
        if (notify)
        {
            ASSERT_EQ("ok on line, host notified", m_sim->Command("boot"));
        }
    }
    // The events of the unit that reached the event log's or the alarms' stand-in, by event-log type.
    bool Reached(int uid, int logType)
    {
        const std::string source = "source=" + std::to_string(uid) + " ";
        const std::string type = "type=" + std::to_string(logType);
        for (const auto& call : Control(CLSID_LogEvent)->Calls())
            if (call.operation == "LogEvent" && call.args.find(source) != std::string::npos &&
                call.args.find(type) != std::string::npos)
                return true;
        return false;
    }
    // Has the simulator push a hardware-failure event until the server's stand-ins see it.
    bool EventsFlow(int uid)
    {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until)
        {
            (void)m_sim->Command("event 131075 " + std::to_string(uid) + " 1 0");
            if (zp::testing::Eventually([&] { return Reached(uid, 0x8); }, 500ms))
                return true;
        }
        return false;
    }

    std::string m_database;
    std::uint16_t m_port = 0;
    zp::testing::ScratchDir m_dir;
    std::unique_ptr<zp::testing::CChildProcess> m_sim;
};

// The unit connects at the start, its events reach the stand-ins; killed, it goes off line; restarted with
// a boot notice, it is connected again without waiting for the keeper's next pass.
TEST_F(ControlUnitRoadTest, AStoredUnitIsKeptConnectedAndReconnectsOnItsBootNotice)
{
    const int uid = AddUnit();
    ASSERT_NO_FATAL_FAILURE(StartSimulator(uid, false));
    ASSERT_TRUE(Server("start", "Brenmarsh"));
    ASSERT_TRUE(zp::testing::Eventually([&] { return m_site->LogHasInOrder({"start: serving"}); }, 60s))
        << m_site->Log();
    EXPECT_TRUE(EventsFlow(uid)) << m_site->Log();

    m_sim.reset();
    EXPECT_TRUE(zp::testing::Eventually([&] { return Reached(uid, 0x4); }, 30s)) << "the offline event";

    Control(CLSID_LogEvent)->ClearCalls();
    const auto booted = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(StartSimulator(uid, true));
    EXPECT_TRUE(EventsFlow(uid)) << m_site->Log();
    EXPECT_LT(std::chrono::steady_clock::now() - booted, 20s)
        << "the boot notice, not the keeper's next pass (59 s)";
    EXPECT_TRUE(Server("stop", "Brenmarsh"));
}

// The dispatcher through real processes: once the server has connected the unit and enabled its events, the
// simulator's slot pass reports the card of slot 4 gone (assigned, no longer detected, no card filed); the
// server pushes the stored settings into the unit and checks the slots, which reads the unit's description.
class UnitPropertiesTest : public ControlUnitRoadTest
{
protected:
    // The unit's model number as the central database holds it.
    std::string StoredModel(int uid)
    {
        DatabasePtr db;
        EXPECT_HR(S_OK, open_database(m_database, true, db));
        std::string model;
        EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*db, "test_model",
                                            [&](Transaction& tx)
                                            {
                                                model.clear();
                                                if (auto* unit = dynamic_cast<CQNB*>(find_element(tx, uid)))
                                                    model = unit->get_model_number();
                                            }));
        close_database(db);
        return model;
    }
    // The simulator's location text, read with a configuration object of this process (the unit takes one
    // configuration connection at a time, so a read may have to wait for the server's).
    std::string SimulatorLocation()
    {
        zp::com::ComPtr<IQNBConfig> config;
        if (FAILED(CoCreateInstance(zp::driver::CLSID_QNBConfig, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&config))))
            return "no configuration object";
        const zp::com::CBstr server(kRoadServer);
        const zp::com::CBstr unit(kRoadUnit);
        if (FAILED(config->Connect(server.Get(), unit.Get())))
            return "not connected";
        zp::com::CBstr location;
        const HRESULT hr = config->GetLocation(&location);
        (void)config->Disconnect();
        return SUCCEEDED(hr) ? location.ToString() : "no answer";
    }
};

TEST_F(UnitPropertiesTest, TheSimulatorsSlotNoticeHasTheServerPushTheSettingsAndReadTheUnit)
{
    const int uid = AddUnit(
        [](CQNB& u)
        {
            u.m_slotCount = 16;
            u.m_general.m_location = "west cabinet";
        });
    ASSERT_NO_FATAL_FAILURE(StartSimulator(uid, false));
    ASSERT_EQ("ok", m_sim->Command("slot 4 assigned 2"));
    ASSERT_TRUE(Server("start", "Brenmarsh"));
    EXPECT_TRUE(zp::testing::Eventually([&] { return StoredModel(uid) == "QNB5"; }, 60s))
        << "the slot check's read of the unit; " << m_site->Log();
    std::string location;
    EXPECT_TRUE(zp::testing::Eventually(
        [&]
        {
            location = SimulatorLocation();
            return location == "west cabinet";
        },
        30s))
        << "the push: " << location;
    EXPECT_TRUE(Server("stop", "Brenmarsh"));
}
} // namespace
} // namespace zp::server::test
