// A control unit on the real road, for the tests of its children.
#include "SimulatedUnitSite.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ChildManagers.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/QNBManager/QNBManager.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Drivers/Frame/FtpUpload.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Registry/RegistryKey.h"

#include "BRENMARSHLibUnits.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>
#include <Ice/Current.h>

#include <utility>

namespace zp::server::test
{
namespace fs = std::filesystem;
namespace B = Zephrin::Brenmarsh;

SimulatedUnitTest::SimulatedUnitTest(std::string block) : m_block(std::move(block)) {}

void SimulatedUnitTest::SetUp()
{
    // Taken before the site is set up, so that the comparison in TearDown covers the site's own
    // work too.
    m_cwd = fs::current_path();
    ControlUnitSiteTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so it has to be asked for
    // here before going on.
    if (HasFatalFailure())
        return;
    zp::reg::CRegistryKey server;
    ASSERT_EQ(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, server));
    ASSERT_EQ(ERROR_SUCCESS, server.WriteString(kFirmwareDirValue, FirmwareDir().string()));
    fs::create_directories(FirmwareDir());
    // The token is used again by StartUnit for the element manager and by TakeUp for AddQNB; 0
    // means that the login failed.
    m_token = Login("admin", "adminpass");
    ASSERT_NE(0, m_token);
    zp::remote::CObjectFacets units;
    ASSERT_HR(S_OK, make_qnb_manager(units));
    // The cast gives null for a facet of another type as well as for an empty one, so the one
    // assertion below covers both.
    m_units = std::dynamic_pointer_cast<B::IQNBManagement>(units.facets["IQNBManagement"]);
    ASSERT_NE(nullptr, m_units) << "the control-unit manager serves no IQNBManagement";
}

// The order matters: the element manager stops while the simulator and the FTP server are still
// there to answer it, and the site goes last. It also has to work after a SetUp or StartUnit that
// stopped halfway, hence the test of m_sim.
void SimulatedUnitTest::TearDown()
{
    StopManager();
    set_child_managers({});
    m_ftp.reset();
    if (m_sim)
    {
        (void)m_sim->Command("quit");
        (void)m_sim->Wait(5000);
        m_sim.reset();
    }
    // The port mapper port is a setting of the whole process, so the one StartUnit set must not
    // reach the next test.
    zp::device::SetDevicePortMapperPort(0);
    ControlUnitSiteTest::TearDown();
    EXPECT_EQ(m_cwd, fs::current_path()) << "the process's current directory changed";
}

void SimulatedUnitTest::StartUnit(int n, const std::vector<std::string>& beforeBoot,
                                  const std::vector<SharedFolder>& folders)
{
    m_serverAddress = m_block + "." + std::to_string(n) + ".1";
    m_unitAddress = m_block + "." + std::to_string(n) + ".2";
    zp::reg::CRegistryKey server;
    ASSERT_EQ(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, server));
    ASSERT_EQ(ERROR_SUCCESS, server.WriteString(kServerIPAddressValue, m_serverAddress));
    m_manager = std::make_unique<ElementManager>(m_token);
    // A constructor has no HRESULT to return, so its outcome is asked for separately.
    ASSERT_HR(S_OK, m_manager->construction_result());

    const std::uint16_t portMapper = PortMapperPort();
    ASSERT_NE(0, portMapper);
    // The same port goes to this process's device calls and, below, to the simulator's command
    // line; the two find each other only if they agree.
    zp::device::SetDevicePortMapperPort(portMapper);
    const fs::path unitFirmware = m_dir / "unit-firmware";
    fs::create_directories(unitFirmware);
    for (const SharedFolder& folder : folders)
    {
        // The FTP folder is made first, as the target of the link. With simulator "A" and ftp "B",
        // unit-firmware/A points to unit-ftp/DOS1/Firmware/B, so a file uploaded by FTP appears in
        // the simulator's folder at once. Naming the same simulator folder twice throws, because
        // the link exists already.
        fs::create_directories(UnitFtpFolder(folder.ftp));
        fs::create_directory_symlink(UnitFtpFolder(folder.ftp), unitFirmware / folder.simulator);
    }
    m_sim = std::make_unique<zp::testing::CChildProcess>(
        ZP_BRACKWATER,
        std::vector<std::string>{"--headless", "--address", m_unitAddress, "--host", m_serverAddress,
                                 "--portmapper-port", std::to_string(portMapper), "--firmware",
                                 unitFirmware.string()},
        m_dir.path(), false);
    ASSERT_TRUE(m_sim->Started()) << "Brackwater could not be started: " << ZP_BRACKWATER;
    for (const std::string& command : beforeBoot)
        ASSERT_EQ("ok", m_sim->Command(command)) << command;
    const std::string booted = m_sim->Command("boot");
    // rfind with position 0 matches only at the start of the reply, so whatever follows "ok on
    // line" may vary.
    ASSERT_EQ(0u, booted.rfind("ok on line", 0)) << booted;
}

void SimulatedUnitTest::TakeUp()
{
    B::QNBCOMMPROP comm;
    comm.connectionType = 0;
    comm.IPAddress = m_unitAddress;
    int uid = 0;
    // AddQNB returns a plain integer that carries an HRESULT. m_unit is set only after both
    // checks, so it stays 0 when the unit was not taken up.
    ASSERT_HR(S_OK, static_cast<HRESULT>(m_units->AddQNB(m_token, comm, uid, Ice::Current{})));
    ASSERT_NE(0, uid);
    m_unit = uid;
}

// Call after StartUnit, which sets the unit's address and creates the FTP home when it is given a
// shared folder. The port is known only once the server runs, so it is written to the settings
// afterwards, and the secrets get the same account the server was started with.
void SimulatedUnitTest::StartUnitFtp(const std::string& user, const std::string& password)
{
    ASSERT_TRUE(zp::testing::CFtpServerProcess::Available())
        << "python3-pyftpdlib is not installed (deploy/debian-packages.txt): the unit's FTP service "
           "cannot be played";
    m_ftp = std::make_unique<zp::testing::CFtpServerProcess>(m_unitAddress, FtpHome(), user, password);
    ASSERT_NE(0, m_ftp->Port()) << "the FTP server did not start on " << m_unitAddress;
    zp::reg::CRegistryKey device;
    ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey,
                                                           KEY_WRITE, device));
    ASSERT_EQ(ERROR_SUCCESS, device.WriteDword(zp::driver::kFtpPortValue, m_ftp->Port()));
    ASSERT_TRUE(m_site->SetSecret(zp::driver::kFtpUserSecret, user));
    ASSERT_TRUE(m_site->SetSecret(zp::driver::kFtpPasswordSecret, password));
}

// If the object cannot be made or connected, `use` is not run and the test has failed. The
// reference is good only during the call: the object is disconnected and released before this
// returns.
void SimulatedUnitTest::WithUnitConfig(const std::function<void(IQNBConfig&)>& use)
{
    zp::com::ComPtr<IQNBConfig> config;
    ASSERT_HR(S_OK, CoCreateInstance(zp::driver::CLSID_QNBConfig, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_PPV_ARGS(&config)));
    const zp::com::CBstr server(m_serverAddress), unit(m_unitAddress);
    ASSERT_HR(S_OK, config->Connect(server.Get(), unit.Get()));
    use(*config);
    (void)config->Disconnect();
}

void SimulatedUnitTest::ReadElements(const std::function<void(Transaction&, CNetworkElement&)>& visit)
{
    DatabasePtr db;
    ASSERT_HR(S_OK, open_database(m_database, true, db));
    // EXPECT rather than ASSERT, so that a failed transaction still reaches close_database below.
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*db, "test_read_elements",
                                        [&](Transaction& tx)
                                        {
                                            tx.Get(tx.RootRef<ElementDictionary>("networkElements"))
                                                ->ForEach(
                                                    [&](std::int32_t, const auto& ref)
                                                    {
                                                        // A reference that yields no element is skipped;
                                                        // returning true keeps ForEach going to the next
                                                        // one.
                                                        if (CNetworkElement* e = tx.Get(ref))
                                                            visit(tx, *e);
                                                        return true;
                                                    });
                                        }));
    close_database(db);
}

// Walks all stored elements, without stopping at a match. If the database cannot be opened the
// answer is false, but the test has then failed as well.
bool SimulatedUnitTest::Exists(LONG uid)
{
    bool found = false;
    ReadElements([&](Transaction&, CNetworkElement& e) { found = found || e.get_uid() == uid; });
    return found;
}

bool SimulatedUnitTest::FiledUnder(LONG child, LONG parent)
{
    LONG filed = 0;
    // The call must succeed before `filed` counts, so a child whose lookup fails gives false even
    // for parent 0.
    return SUCCEEDED(element_hierarchy()->GetParent(child, filed)) && filed == parent;
}
} // namespace zp::server::test
