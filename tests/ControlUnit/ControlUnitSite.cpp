// The control-unit tests' site.
#include "ControlUnitSite.h"

#include "ElementStandIns.h"
#include "FiledElements.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/ElementManager/HierarchyModelTree.h"
#include "Server/ZPServer/ElementServer/EventSink/EventSinkTable.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionKeeper.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/KeeperThreads.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/SeverityLevel.h"

#include "Com/ClassRegistry.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Registry/RegistryKey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;

// Runs the registry tool as a child process, with key and value quoted so that blanks and
// backslashes reach it in one piece. A failing exit status is recorded here with the tool's
// output, and the returned false lets the caller's ASSERT stop its own function, which an ASSERT
// in here could not do.
bool SetSetting(const std::string& key, const std::string& name, const std::string& type,
                const std::string& value)
{
    const auto set = zp::remote::test::RunCommand(Quoted(kBin + "/zp-reg") + " set " + Quoted(key) + " " +
                                                  name + " " + type + " " + Quoted(value));
    EXPECT_EQ(0, set.status) << set.output;
    return set.status == 0;
}
} // namespace

std::string ManifestWithoutHierarchy()
{
    std::istringstream in(StandInManifest());
    std::string manifest;
    // Searching backwards from position 0 matches only at the start of a line, so a line with
    // Pimbrook further along is kept. Since the result differs from StandInManifest(), a fixture
    // that uses it as SideManifest() runs with m_hierarchy null.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Pimbrook", 0) != 0)
            manifest += line + "\n";
    return manifest;
}

// The base class needs the finished argument list before any member exists, so a lambda called on
// the spot builds it from the constructor's parameters; m_address is not yet initialised at that
// point.
CSimulatorProcess::CSimulatorProcess(const std::string& address, std::uint16_t port,
                                     const std::filesystem::path& dir, bool boot,
                                     const std::filesystem::path& firmware)
    : CChildProcess(
          ZP_BRACKWATER,
          [&]
          {
              std::vector<std::string> args{
                  "--headless",        "--address",         address, "--host", kServerAddress,
                  "--portmapper-port", std::to_string(port)};
              // Inserted behind the first argument, giving "--headless --boot --address ...", so
              // no option is parted from its value.
              if (boot)
                  args.insert(args.begin() + 1, "--boot");
              if (!firmware.empty())
              {
                  args.emplace_back("--firmware");
                  args.push_back(firmware.string());
              }
              return args;
          }(),
          dir, false),
      m_address(address)
{
}

// Asks the simulator to quit and gives it a bounded time to end while the base class still holds
// the process. Both results are dropped, as it may have ended already.
CSimulatorProcess::~CSimulatorProcess()
{
    (void)Command("quit");
    (void)Wait(5000);
}

// Consumes one line of the simulator's output, the greeting, so call it once after construction.
// The address must match too: another unit's "ok on line at" gives false and a recorded failure.
bool CSimulatorProcess::Ready()
{
    const std::string line = ReadLine(20000);
    EXPECT_EQ(0u, line.rfind("ok on line at " + m_address, 0)) << line;
    return line.rfind("ok on line at " + m_address, 0) == 0;
}

// Constructor and destructor are defined here because the header only declares ElementManager, and
// the unique_ptr member needs the complete type to destroy it.
ControlUnitSiteTest::ControlUnitSiteTest() = default;
ControlUnitSiteTest::~ControlUnitSiteTest() = default;

void ControlUnitSiteTest::SetUp()
{
    StandInTest::SetUp();
    // A fatal failure in the base class's SetUp only returns from that function, so it has to be
    // checked before going on.
    if (HasFatalFailure())
        return;
    zp::reg::CRegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_READ, key));
    m_database = key.ReadString(kDatabaseValue).value_or("");
    ASSERT_FALSE(m_database.empty());
    std::filesystem::create_directories(std::filesystem::path(m_database).parent_path());
    ASSERT_HR(S_OK, initialize_central_database(m_database, 1));
    ASSERT_TRUE(SetSetting("HKLM\\Software\\Kestrow\\YD\\Server", "ServerIPAddress", "sz", kServerAddress));
    ASSERT_TRUE(SetSetting("HKLM\\Software\\Kestrow\\YD\\Server", kSeverityLevelActionValue, "dword", "4"));
    ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_QNB_MODULE)) << zp::com::ActivationErrorText();
    // The process's database name, as run_server reads it.
    ASSERT_HR(S_OK, server_globals_init());
    // This thread is the server's main thread: it sends the internal events up to severity 4.
    read_severity_level_action(0);
    set_server_clock(&m_clock);
    // The callbacks run on keeper threads, so they share ownership of the lists and append under
    // the mutex. The second one also uses this fixture's clock, which is why TearDown joins the
    // keepers before the fixture goes.
    set_keeper_reporter(KeeperReporter{[reported = m_reported](const std::string& text, int, LONG)
                                       {
                                           std::lock_guard lock(reported->mutex);
                                           reported->messages.push_back(text);
                                       },
                                       [reported = m_reported, this](LONG uid, ULONG)
                                       {
                                           std::lock_guard lock(reported->mutex);
                                           reported->forwarded.emplace_back(uid, WallSeconds());
                                       }});
    testing::StandInLog::Reset();
    // With any other manifest m_hierarchy stays null; AddUnit and HierarchyCalls allow for that.
    if (SideManifest() == StandInManifest())
    {
        m_hierarchy = Control(CLSID_Pimbrookel);
        ASSERT_NE(nullptr, m_hierarchy) << "the hierarchy model's stand-in";
    }
    set_element_hierarchy(std::make_shared<CHierarchyModelTree>(0));
}

// The order matters: the manager and the keepers end first, and only then are the reporter, the
// tree and the clock they use taken away.
void ControlUnitSiteTest::TearDown()
{
    StopManager();
    // Keepers started without a manager end here.
    for (int uid = 0; uid < 64; ++uid)
        (void)set_unit_event(kShutdownEvent, uid);
    join_all_keeper_threads();
    shutdown_event_sinks();
    set_keeper_reporter({});
    set_backup_locked_uid_source({});
    set_element_hierarchy(nullptr);
    set_server_clock(nullptr);
    m_unit.Stop();
    StandInTest::TearDown();
}

int ControlUnitSiteTest::AddUnit(const std::string& address, const std::function<void(CQNB&)>& set)
{
    const int uid = testing::file_control_unit(m_database, address, set);
    if (m_hierarchy)
    {
        // Parent 0 puts the unit at the top of the tree.
        EXPECT_EQ(0, m_hierarchy->HierarchyAdd(uid, 0));
    }
    return uid;
}

int ControlUnitSiteTest::AddCard(int unit, int slot, std::vector<int>* ports)
{
    std::vector<int> made;
    const int card = testing::file_standin_card(m_database, slot, made);
    EXPECT_EQ(0, m_hierarchy->HierarchyAdd(card, unit));
    for (const int port : made)
        EXPECT_EQ(0, m_hierarchy->HierarchyAdd(port, card));
    if (ports)
        *ports = made;
    return card;
}

void ControlUnitSiteTest::WithUnit(int uid, const std::function<void(Transaction&, CQNB&)>& body)
{
    DatabasePtr db;
    ASSERT_HR(S_OK, open_database(m_database, false, db));
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "test_with_unit",
                                          [&](Transaction& tx)
                                          {
                                              auto* unit = dynamic_cast<CQNB*>(find_element(tx, uid));
                                              // Fails for a missing element and for one of another
                                              // type. The ASSERT leaves only the lambda, so body
                                              // is skipped but the database is still closed below.
                                              ASSERT_NE(nullptr, unit) << uid;
                                              body(tx, *unit);
                                          }));
    close_database(db);
}

bool ControlUnitSiteTest::UnitExists(int uid)
{
    DatabasePtr db;
    EXPECT_HR(S_OK, open_database(m_database, true, db));
    bool exists = false;
    // Any element with this UID counts, not just a control unit. A failed read gives false plus a
    // recorded failure.
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*db, "test_unit_exists",
                                        [&](Transaction& tx) { exists = find_element(tx, uid) != nullptr; }));
    close_database(db);
    return exists;
}

void ControlUnitSiteTest::StartManager()
{
    m_manager = std::make_unique<ElementManager>(0);
    ASSERT_HR(S_OK, m_manager->construction_result());
}

// May be called again when no manager is left, as TearDown does after a test that stopped it
// itself.
void ControlUnitSiteTest::StopManager()
{
    m_manager.reset();
}

std::uint16_t ControlUnitSiteTest::PortMapperPort()
{
    zp::reg::CRegistryKey device;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_READ, device) !=
        ERROR_SUCCESS)
        return 0;
    // A missing value gives 0, the same as a key that can't be opened.
    return static_cast<std::uint16_t>(device.ReadDword(zp::device::kPortMapperValue).value_or(0));
}

void ControlUnitSiteTest::StartTestUnit(const std::string& address,
                                        std::initializer_list<const char*> programs)
{
    ASSERT_HR(S_OK, m_unit.Start(address.c_str(), PortMapperPort(), programs));
}

std::vector<std::string> ControlUnitSiteTest::HierarchyCalls(const std::string& operation)
{
    std::vector<std::string> found;
    if (m_hierarchy)
        for (const auto& call : m_hierarchy->Calls())
            if (call.operation == operation)
                found.push_back(call.args);
    return found;
}

std::vector<std::string> ControlUnitSiteTest::InternalEventTexts()
{
    std::vector<std::string> found;
    for (const auto& call : Control(CLSID_LogEvent)->Calls())
        if (call.operation == "LogInternalEvent")
            found.push_back(call.args);
    return found;
}

// Returns false if no keeper waits in time or none begins a new wait after the step, so the step
// must be long enough to end a wait.
bool ControlUnitSiteTest::Step(std::chrono::milliseconds step)
{
    CTestServerClock& clock = m_clock.Test();
    if (!clock.AwaitWaiters(1, 20s))
        return false;
    const std::size_t before = m_clock.Waits();
    clock.Advance(step);
    // Both conditions are needed: a waiter alone may be the old wait not yet woken, and the count
    // rises just before the wait itself begins. With 3 waits counted before the step, the keeper's
    // next wait makes it 4, and its pass is done. With several keepers, one new wait is enough.
    return zp::testing::Eventually([&] { return m_clock.Waits() > before && clock.Waiters() >= 1; }, 30s);
}

// Taken from the test clock, so it moves with Step and can be compared with the times in
// Forwarded().
std::uint32_t ControlUnitSiteTest::WallSeconds()
{
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(m_clock.Wall().time_since_epoch()).count());
}

std::vector<std::string> ControlUnitSiteTest::Messages()
{
    // Returns a copy made under the lock, as keepers may append while the test reads.
    std::lock_guard lock(m_reported->mutex);
    return m_reported->messages;
}

std::vector<std::pair<LONG, std::uint32_t>> ControlUnitSiteTest::Forwarded()
{
    std::lock_guard lock(m_reported->mutex);
    return m_reported->forwarded;
}

} // namespace zp::server::test
