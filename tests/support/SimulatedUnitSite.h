// A control unit on the real road, for the tests of its children: a headless Brackwater plays the unit on a
// loopback address and a port mapper of the site's, and this process is the central server (its element
// manager, the control-unit manager that takes the unit up through AddQNB, and the real unit driver
// classes). Each test has its own addresses, <block>.N.1 (the server) and <block>.N.2 (the unit). For
// firmware a pyftpdlib server on the unit's address plays the unit's FTP service; a firmware folder of the
// simulator can be one of that service's folders, so that what the server sends is what the unit lists.
// Each test checks that the process's current directory is left as it was. Test code only.
#pragma once

#include "ControlUnitSite.h"

#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Interfaces/Drivers/QNBLib.h"

#include "ChildProcess.h"
#include "FtpServerProcess.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The control-unit manager of BRENMARSHLibUnits.h, which only the sources that call it include.
namespace Zephrin::Brenmarsh
{
class IQNBManagement;
} // namespace Zephrin::Brenmarsh

namespace zp::server::test
{
class SimulatedUnitTest : public ControlUnitSiteTest
{
protected:
    // `block`: the first two parts of the test's addresses, "127.98".
    explicit SimulatedUnitTest(std::string block);
    void SetUp() override;
    void TearDown() override;

    // The server's firmware folder (the site's "FirmwareDir") and the unit's FTP home.
    std::filesystem::path FirmwareDir() const { return m_dir / "ServerFirmware"; }
    std::filesystem::path FtpHome() const { return m_dir / "unit-ftp"; }
    // The unit's FTP folder /DOS1/Firmware/<folder>.
    std::filesystem::path UnitFtpFolder(const std::string& folder) const
    {
        return FtpHome() / "DOS1" / "Firmware" / folder;
    }

    // One firmware folder of the simulator (--firmware DIR/<simulator>) that is the unit's FTP folder
    // /DOS1/Firmware/<ftp>.
    struct SharedFolder
    {
        std::string simulator;
        std::string ftp;
    };
    // The test's own addresses, the element manager with the administrator's token, and the simulator on
    // the site's port-mapper port, given `beforeBoot` (each must answer "ok") and then booted.
    void StartUnit(int n, const std::vector<std::string>& beforeBoot,
                   const std::vector<SharedFolder>& folders);
    // The unit taken up through AddQNB; its UID in m_unit.
    void TakeUp();
    // The unit's FTP service on its address (fails the test when pyftpdlib is missing), its port in the
    // site's settings and its account in the site's secrets.
    void StartUnitFtp(const std::string& user, const std::string& password);

    // A configuration object of this process connected to the simulated unit from the server's address,
    // released before the server needs the unit's configuration program again.
    void WithUnitConfig(const std::function<void(IQNBConfig&)>& use);
    // Every stored element, in a read transaction of this process.
    void ReadElements(const std::function<void(Transaction&, CNetworkElement&)>& visit);
    bool Exists(LONG uid);
    // Whether the hierarchy files `child` under `parent`.
    static bool FiledUnder(LONG child, LONG parent);

    int m_token = 0;
    LONG m_unit = 0;
    std::string m_serverAddress;
    std::string m_unitAddress;
    std::unique_ptr<zp::testing::CChildProcess> m_sim;
    std::unique_ptr<zp::testing::CFtpServerProcess> m_ftp;
    std::shared_ptr<Zephrin::Brenmarsh::IQNBManagement> m_units;

private:
    std::string m_block;
    std::filesystem::path m_cwd;
};
} // namespace zp::server::test
