// The control-unit manager's test site: the test build of the central server (QNBManager, the system
// controller, the card, port and modem managers' stand-ins) beside ZPSecurity and the side servers'
// stand-ins, the control-unit driver registered, the server's address 127.0.74.1 and severity level 2, a
// fresh central database; control units filed in it from this process (before the server starts, so that
// their keepers run), stand-in cards with ports below them in the database and the hierarchy stand-in, and
// the units played by headless Brackwater (127.0.74.x) or CTestUnit (127.0.93.x) on the site's port-mapper
// port. Test code only.
#pragma once

#include "ControllerSite.h"

#include "Drivers/TestUnit/CTestUnit.h"

#include "ChildProcess.h"
#include "ZpTesting.h"

#include "Interfaces/Drivers/QNBLib.h"

#include "StandIn.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zp::server
{
class CQNB;
}

// The control-unit manager's proxies of BRENMARSHLibUnits.h, which only the sources that call them include.
namespace Zephrin::Brenmarsh
{
class IQNBManagementPrx;
class IQNBPropertiesPrx;
} // namespace Zephrin::Brenmarsh

namespace zp::server::test
{
inline constexpr const char* kManagerServerAddress = "127.0.74.1";

class QNBManagerSiteTest : public ControllerTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    std::string BrenmarshLine() const override;
    // The central server's own address (the site setting and the simulators' host).
    virtual std::string ServerAddress() const { return kManagerServerAddress; }

    // A control unit at the address filed in the database; `set` changes it before it is stored.
    int FileUnit(const std::string& address, const std::function<void(CQNB&)>& set = {});
    // A stand-in card of the model at the slot with its eight ports, in the database and below `parent` in
    // the hierarchy stand-in (no parent: the database only); the ports' UIDs in *ports.
    int FileCard(int parent, int slot, const std::string& model = "JBN1", std::vector<int>* ports = nullptr);
    bool Exists(int uid);
    // Reads the element in a transaction of this process.
    void Read(int uid, const std::function<void(Transaction&, CNetworkElement&)>& read);

    // A headless Brackwater at the address, its commands given once it is on line; `firmware` is the folder
    // it lists and installs from (none: its own).
    void StartSimulator(const std::string& address, const std::vector<std::string>& commands = {},
                        const std::filesystem::path& firmware = {});
    // A CTestUnit at the address serving the unit's link tester, configuration and event programs.
    void StartTestUnit(const std::string& address);
    // The unit at the address seen through a configuration object of this process, connected from the
    // server's address.
    void WithUnitAt(const std::string& address, const std::function<void(IQNBConfig&)>& use);
    // The unit's keeper has connected it: its live hardware record can be read (within a minute).
    bool Connected(int uid);

    // The stand-ins' calls of one operation (the hierarchy model's, the event log's): their arguments.
    std::vector<std::string> CallsTo(REFCLSID clsid, const std::string& operation);
    bool Logged(const std::string& operation, const std::string& piece);

    // A user of a new group with that permission mask and hidden units; the user's token.
    int UserWith(const std::string& user, int mask, const std::vector<int>& hiddenUnits = {});
    // 36 when the unit is hidden from the user, 0 when visible, -1 on failure.
    int HiddenCode(const std::string& user, int uid);

    std::shared_ptr<Zephrin::Brenmarsh::IQNBManagementPrx> Management();
    std::shared_ptr<Zephrin::Brenmarsh::IQNBPropertiesPrx> Properties();

    int m_token = 0;
    std::uint16_t m_portMapper = 0;
    std::shared_ptr<Zephrin::StandIn::IStandInControlPrx> m_hierarchy;
    std::unique_ptr<zp::testing::CChildProcess> m_sim;
    CTestUnit m_unit;
    zp::testing::ScratchDir m_dir;

private:
    std::shared_ptr<Zephrin::Brenmarsh::IQNBManagementPrx> m_management;
    std::shared_ptr<Zephrin::Brenmarsh::IQNBPropertiesPrx> m_properties;
};
} // namespace zp::server::test
