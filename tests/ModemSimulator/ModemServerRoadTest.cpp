// The modem of a new unit through the real central server: the site's Brenmarsh (the product's start, its
// own card and modem managers as the units' child managers) beside the side servers' stand-ins, the unit
// driver classes and the outside modem driver in the site's class registry, and a headless Brackwater whose
// modem is detected, on the site's port-mapper port. The unit is added through the control-unit manager of
// that server, whose take-up asks the server's own modem manager for the modem. Addresses 127.108.100.1
// (the server) and 127.108.100.2 (the unit).
#include "StandInSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Com/ClassRegistry.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBCFGSVR.h"
#include "Interfaces/Device/ZDACFGSVR.h"
#include "Registry/RegistryKey.h"

#include "BRENMARSHLibUnits.h"
#include "ChildProcess.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
namespace B = Zephrin::Brenmarsh;

constexpr const char* kRoadServer = "127.108.100.1";
constexpr const char* kRoadUnit = "127.108.100.2";

class ModemServerRoadTest : public StandInTest
{
protected:
    std::string BrenmarshLine() const override
    {
        return "Brenmarsh Brenmarsh sta " + StringFromGUID(CLSID_SystemControllerManager) + " " +
               StringFromGUID(CLSID_QNBManager);
    }
    void SetUp() override
    {
        StandInTest::SetUp();
        if (HasFatalFailure())
            return;
        zp::reg::CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key));
        const std::string database = key.ReadString(kDatabaseValue).value_or("");
        ASSERT_FALSE(database.empty());
        std::filesystem::create_directories(std::filesystem::path(database).parent_path());
        ASSERT_HR(S_OK, initialize_central_database(database, 1));
        ASSERT_EQ(ERROR_SUCCESS, key.WriteString(kServerIPAddressValue, kRoadServer));
        // The unit's and the modem's drivers in the site's class registry, where Brenmarsh finds them.
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_QNB_MODULE)) << zp::com::ActivationErrorText();
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_ZDA_MODULE)) << zp::com::ActivationErrorText();
        zp::reg::CRegistryKey device;
        ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey,
                                                             KEY_READ, device));
        const auto port =
            static_cast<std::uint16_t>(device.ReadDword(zp::device::kPortMapperValue).value_or(0));
        ASSERT_NE(0, port);
        zp::device::SetDevicePortMapperPort(port);
        m_sim = std::make_unique<zp::testing::CChildProcess>(
            ZP_BRACKWATER,
            std::vector<std::string>{"--headless", "--address", kRoadUnit, "--host", kRoadServer,
                                     "--portmapper-port", std::to_string(port)},
            m_dir.path(), false);
        ASSERT_TRUE(m_sim->Started()) << "Brackwater could not be started: " << ZP_BRACKWATER;
        ASSERT_EQ("ok", m_sim->Command("modem detected 1"));
        ASSERT_EQ(0u, m_sim->Command("boot").rfind("ok on line", 0));
    }
    void TearDown() override
    {
        m_sim.reset();
        zp::device::SetDevicePortMapperPort(0);
        StandInTest::TearDown();
    }

    zp::testing::ScratchDir m_dir;
    std::unique_ptr<zp::testing::CChildProcess> m_sim;
};

TEST_F(ModemServerRoadTest, TheServersTakeUpOfAUnitAddsItsModem)
{
    ASSERT_TRUE(Server("start", "Brenmarsh"));
    ASSERT_TRUE(zp::testing::Eventually([&] { return m_site->LogHasInOrder({"start: serving"}); }, 60s))
        << m_site->Log();
    const int token = Login("admin", "adminpass");
    ASSERT_NE(0, token);
    const auto units = MakeAs<B::IQNBManagementPrx>(CLSID_QNBManager, "IQNBManagement");
    ASSERT_NE(nullptr, units);

    B::QNBCOMMPROP comm;
    comm.connectionType = 0;
    comm.IPAddress = kRoadUnit;
    int unit = 0;
    ASSERT_HR(S_OK, static_cast<HRESULT>(units->AddQNB(token, comm, unit))) << m_site->Log();
    ASSERT_NE(0, unit);

    // The server's modem manager made the modem: the modem knows its element, and its I/O port is
    // assigned on the unit.
    CLIENT* modem = zp::device::CreateDeviceClient(kRoadUnit, ZDACFGSVR, 1);
    ASSERT_NE(nullptr, modem);
    ZDARetULongStc uid{};
    EXPECT_EQ(RPC_SUCCESS, zdacfgsvr_getuid_1(nullptr, &uid, modem));
    clnt_destroy(modem);
    EXPECT_EQ(0u, uid.ulReturn);
    EXPECT_NE(0u, uid.ulValue) << "the modem was given no element uid";
    EXPECT_NE(static_cast<u_int>(unit), uid.ulValue);
    CLIENT* config = zp::device::CreateDeviceClient(kRoadUnit, QNBCFGSVR, 1);
    ASSERT_NE(nullptr, config);
    u_short port = 2;
    QNBRetIoPortInfoStc info{};
    EXPECT_EQ(RPC_SUCCESS, qnbcfgsvr_getioportinfo_1(&port, &info, config));
    clnt_destroy(config);
    EXPECT_EQ(3, info.PortInfo.usDevTypeAssigned);
    EXPECT_TRUE(Server("stop", "Brenmarsh"));
}
} // namespace
} // namespace zp::server::test
