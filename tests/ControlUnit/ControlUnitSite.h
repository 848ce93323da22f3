// The control-unit tests' site: the side servers' stand-ins (the hierarchy model's among them), the driver
// library registered, this process as the central server (its element manager, interface cache and
// connection keepers run here), a fresh central database, the element tree read from the hierarchy
// model's stand-in, and a test clock that the keepers wait on. The units are a scriptable CTestUnit or a
// headless Brackwater on loopback addresses of the test's own (127.0.66.x), on the site's port-mapper port.
// Test code only.
#pragma once

#include "StandInSite.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerClock.h"

#include "Drivers/TestUnit/CTestUnit.h"
#include "Interfaces/Device/QNBCFGSVR.h"

#include "ChildProcess.h"
#include "ZpTesting.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zp::server
{
class CQNB;
class ElementManager;
class CServerInterfaceCache;
} // namespace zp::server

namespace zp::server::test
{
// The address the server's drivers give the units (the event channel's listener binds it).
inline constexpr const char* kServerAddress = "127.0.66.1";

// The clock the keepers wait on: a CTestServerClock that counts the waits begun, so that a test can move
// the time and then wait for the keeper's next pass.
class CCountingClock final : public IServerClock
{
public:
    WallTime Wall() const override { return m_clock.Wall(); }
    MonotonicTime Monotonic() const override { return m_clock.Monotonic(); }
    bool Wait(CClockEvent& event, std::chrono::milliseconds timeout) override
    {
        ++m_waits;
        return m_clock.Wait(event, timeout);
    }
    CTestServerClock& Test() { return m_clock; }
    std::size_t Waits() const { return m_waits; }

private:
    CTestServerClock m_clock;
    std::atomic<std::size_t> m_waits{0};
};

// A headless Brackwater on an address of its own, stopped at destruction.
class CSimulatorProcess : public zp::testing::CChildProcess
{
public:
    // `firmware`: the folder the unit lists and installs from (--firmware); none: the simulator's own.
    CSimulatorProcess(const std::string& address, std::uint16_t port, const std::filesystem::path& dir,
                      bool boot = false, const std::filesystem::path& firmware = {});
    ~CSimulatorProcess();
    bool Ready();

private:
    std::string m_address;
};

class ControlUnitSiteTest : public StandInTest
{
protected:
    ControlUnitSiteTest();
    ~ControlUnitSiteTest() override;
    void SetUp() override;
    void TearDown() override;

    // A unit filed in the central database (before or after the element manager is built); its UID.
    int AddUnit(const std::string& address, const std::function<void(CQNB&)>& set = {});
    // A stand-in card with eight ports under the unit, in the database and the hierarchy model's stand-in.
    int AddCard(int unit, int slot, std::vector<int>* ports = nullptr);
    // Runs `body` on the unit in an update transaction of this process.
    void WithUnit(int uid, const std::function<void(Transaction&, CQNB&)>& body);
    bool UnitExists(int uid);
    // The element manager of this process (start notices to every stored element), and its end (stop
    // notices, keepers joined).
    void StartManager();
    void StopManager();

    // The site's port-mapper port, which units and simulators serve on their own addresses.
    std::uint16_t PortMapperPort();
    // A CTestUnit on the address serving the programs.
    void StartTestUnit(const std::string& address, std::initializer_list<const char*> programs);

    // The hierarchy stand-in's calls of one operation ("Delete", "QNBFirmwareStatusUpdate"), their args.
    std::vector<std::string> HierarchyCalls(const std::string& operation);
    // The internal events the event-log stand-in received: their descriptions.
    std::vector<std::string> InternalEventTexts();

    // The keepers' clock: moves the time on by `step` once a keeper waits, then waits until one waits
    // again (its pass done).
    bool Step(std::chrono::milliseconds step);
    std::uint32_t WallSeconds();

    std::string m_database;
    std::shared_ptr<Zephrin::StandIn::IStandInControlPrx> m_hierarchy;
    CCountingClock m_clock;
    std::unique_ptr<ElementManager> m_manager;
    CTestUnit m_unit;
    zp::testing::ScratchDir m_dir;

    // What the keepers handed over: their messages and the events they forwarded.
    struct Reported
    {
        std::mutex mutex;
        std::vector<std::string> messages;
        std::vector<std::pair<LONG, std::uint32_t>> forwarded; // UID, wall seconds
    };
    std::shared_ptr<Reported> m_reported = std::make_shared<Reported>();
    std::vector<std::string> Messages();
    std::vector<std::pair<LONG, std::uint32_t>> Forwarded();
};

// The manifest of the side servers' stand-ins without the hierarchy model's.
std::string ManifestWithoutHierarchy();
} // namespace zp::server::test
