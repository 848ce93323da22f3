// The control-unit manager's test site.
#include "QNBManagerSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Com/Apartment.h"
#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/Variant.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibUnits.h"
#include "ControllerProbeClass.h"
#include "FiledElements.h"
#include "ZPSecurity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace zp::server::test
{
namespace
{
namespace S = Zephrin::Security;

// Writes one value under the central server's registry key by running the zp-reg tool. A failed
// run is recorded with the tool's output and also returned as false, so that SetUp can stop on it
// with ASSERT_TRUE.
bool set_server_value(const std::string& name, const std::string& type, const std::string& value)
{
    const auto set = zp::remote::test::RunCommand(Quoted(kBin + "/zp-reg") + " set " +
                                                  Quoted(std::string("HKLM\\") + kServerKey) + " " + name +
                                                  " " + type + " " + Quoted(value));
    EXPECT_EQ(0, set.status) << set.output;
    return set.status == 0;
}
} // namespace

std::string QNBManagerSiteTest::BrenmarshLine() const
{
    std::string line = "Brenmarsh BrenmarshTestBuild sta";
    // Each class id is appended after one space, so the line stays a single space-separated list;
    // a manager class that the tests create in this server has to be in it.
    for (REFCLSID clsid : {CLSID_QNBManager, CLSID_SystemControllerManager, CLSID_ZDAManager,
                           CLSID_JBNManager, CLSID_JBNPortManager, CLSID_ControllerProbe})
        line += " " + StringFromGUID(clsid);
    return line;
}

void QNBManagerSiteTest::SetUp()
{
    ControllerTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is tested here
    // before m_site is used.
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(set_server_value("ServerIPAddress", "sz", ServerAddress()));
    // The main thread's internal events up to severity 2 are sent.
    ASSERT_TRUE(set_server_value(kSeverityLevelActionValue, "dword", "2"));
    ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_QNB_MODULE)) << zp::com::ActivationErrorText();
    m_portMapper = m_site->PortMapperPort();
    ASSERT_NE(0, m_portMapper);
    // This process's driver objects reach the units on the same port.
    zp::device::SetDevicePortMapperPort(m_portMapper);
    m_token = Login("admin", "adminpass");
    ASSERT_NE(0, m_token);
    // FileUnit and FileCard enter their elements through this control, so neither can be called
    // before SetUp has passed this point.
    m_hierarchy = Control(CLSID_Pimbrookel);
    ASSERT_NE(nullptr, m_hierarchy) << "the hierarchy model's stand-in";
}

void QNBManagerSiteTest::TearDown()
{
    // m_site is tested too, because TearDown also runs after a SetUp that failed before there was
    // a site.
    if (HasFailure() && m_site)
    {
        const std::string log = m_site->Log();
        // Only the last 4000 characters are printed: a log of 10000 starts at position 6000, a
        // shorter one at 0.
        std::fprintf(stderr, "--- the central server's log (end) ---\n%s\n",
                     log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
    }
    m_management = nullptr;
    m_properties = nullptr;
    // Null in a test that started no simulator. The results of the quit command and of the wait
    // are ignored, because a simulator that a test has already ended must not fail the teardown.
    if (m_sim)
    {
        (void)m_sim->Command("quit");
        (void)m_sim->Wait(5000);
        m_sim.reset();
    }
    m_unit.Stop();
    // The port was set for the whole process in SetUp; 0 takes it back, so that a later test in
    // this process does not inherit the port of a site that is gone.
    zp::device::SetDevicePortMapperPort(0);
    ControllerTest::TearDown();
}

int QNBManagerSiteTest::FileUnit(const std::string& address, const std::function<void(CQNB&)>& set)
{
    const int uid = testing::file_control_unit(Database(), address, set);
    // UID 0 means that nothing was filed, and then nothing is entered in the hierarchy either.
    // Parent 0 makes the unit a root.
    if (uid)
    {
        EXPECT_HR(S_OK, m_hierarchy->HierarchyAdd(uid, 0));
    }
    return uid;
}

int QNBManagerSiteTest::FileCard(int parent, int slot, const std::string& model, std::vector<int>* ports)
{
    std::vector<int> made;
    const int card = testing::file_standin_card(Database(), slot, made,
                                                [&](testing::CStandInCard& c) { c.m_modelNumber = model; });
    // The card is entered before its ports, since each port names the card as its parent.
    if (parent)
    {
        EXPECT_HR(S_OK, m_hierarchy->HierarchyAdd(card, parent));
        for (const int port : made)
            EXPECT_HR(S_OK, m_hierarchy->HierarchyAdd(port, card));
    }
    // The caller's list is replaced, not extended.
    if (ports)
        *ports = made;
    return card;
}

// The callback of Read runs only for an element that was found, so the flag stays false for an
// unknown UID. It also stays false when the database cannot be opened, which Read records as a
// failure.
bool QNBManagerSiteTest::Exists(int uid)
{
    bool found = false;
    Read(uid, [&](Transaction&, CNetworkElement&) { found = true; });
    return found;
}

// An unknown UID is no failure: the callback is just not called, and what the caller captured
// keeps its first value. The transaction and the element are to be used inside the callback only,
// as the database is closed right after it.
void QNBManagerSiteTest::Read(int uid, const std::function<void(Transaction&, CNetworkElement&)>& read)
{
    DatabasePtr db;
    ASSERT_HR(S_OK, open_database(Database(), true, db));
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*db, "test_read",
                                        [&](Transaction& tx)
                                        {
                                            if (CNetworkElement* e = find_element(tx, uid))
                                                read(tx, *e);
                                        }));
    close_database(db);
}

void QNBManagerSiteTest::StartSimulator(const std::string& address, const std::vector<std::string>& commands,
                                        const std::filesystem::path& firmware)
{
    std::vector<std::string> args{
        "--headless", "--boot",        "--address",         address,
        "--host",     ServerAddress(), "--portmapper-port", std::to_string(m_portMapper)};
    if (!firmware.empty())
    {
        args.emplace_back("--firmware");
        args.push_back(firmware.string());
    }
    m_sim = std::make_unique<zp::testing::CChildProcess>(ZP_BRACKWATER, args, m_dir.path(), false);
    const std::string line = m_sim->ReadLine(20000);
    // rfind with position 0 tests for a prefix, so the line may go on after the address. The
    // commands are sent only after this line, one at a time, and the first answer other than "ok"
    // ends the start.
    ASSERT_EQ(0u, line.rfind("ok on line at " + address, 0)) << line;
    for (const auto& command : commands)
        ASSERT_EQ("ok", m_sim->Command(command)) << command;
}

void QNBManagerSiteTest::StartTestUnit(const std::string& address)
{
    ASSERT_HR(S_OK, m_unit.Start(address.c_str(), m_portMapper, {"QNBSERVICESVR", "QNBCFGSVR", "QNBEVTSVR"}));
}

void QNBManagerSiteTest::WithUnitAt(const std::string& address, const std::function<void(IQNBConfig&)>& use)
{
    // SUCCEEDED rather than S_OK, because COM answers S_FALSE on a thread that is already
    // initialized, and that call needs its CoUninitialize as well.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // Declared before the COM pointer and the strings: locals are destroyed in reverse order, so
    // the configuration object is released before CoUninitialize runs, also when an ASSERT returns
    // early.
    struct Uninitialize
    {
        ~Uninitialize() { CoUninitialize(); }
    } uninitialize;
    zp::com::ComPtr<IQNBConfig> config;
    ASSERT_HR(S_OK, CoCreateInstance(zp::driver::CLSID_QNBConfig, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_PPV_ARGS(&config)));
    const zp::com::CBstr server(ServerAddress()), unit(address);
    ASSERT_HR(S_OK, config->Connect(server.Get(), unit.Get()));
    // A fatal assertion inside the callback returns from the callback only, so the disconnect
    // below still follows.
    use(*config);
    (void)config->Disconnect();
}

bool QNBManagerSiteTest::Connected(int uid)
{
    // Any answer other than S_OK counts as not yet connected and is asked again until the time is
    // up.
    return zp::testing::Eventually(
        [&]
        {
            Zephrin::Brenmarsh::QNBHARDWAREPROP hardware;
            return Patiently([&] { return Properties()->GetLiveHWProperties(m_token, uid, hardware); }) ==
                   S_OK;
        },
        std::chrono::seconds(60));
}

std::vector<std::string> QNBManagerSiteTest::CallsTo(REFCLSID clsid, const std::string& operation)
{
    std::vector<std::string> found;
    // Without a control for the class the result is empty, just as when the operation was never
    // called.
    if (auto control = Control(clsid))
        for (const auto& call : control->Calls())
            if (call.operation == operation)
                found.push_back(call.args);
    return found;
}

// One call that contains the piece anywhere is enough, so a piece that ends in a number also
// matches longer numbers: "type=1" is found in "type=12".
bool QNBManagerSiteTest::Logged(const std::string& operation, const std::string& piece)
{
    for (const auto& args : CallsTo(CLSID_LogEvent, operation))
        if (args.find(piece) != std::string::npos)
            return true;
    return false;
}

// Adds a group, looks up its id by name, adds the user to it, sets the password and logs in. Apart
// from missing proxies, which give 0 at once, a failed step is recorded and the next one still
// runs.
int QNBManagerSiteTest::UserWith(const std::string& user, int mask, const std::vector<int>& hiddenUnits)
{
    auto admin = MakeAs<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin");
    auto query = MakeAs<S::ISecurityQueryPrx>(CLSID_SecurityQuery, "ISecurityQuery");
    EXPECT_TRUE(admin && query);
    if (!admin || !query)
        return 0;
    auto hidden = std::make_shared<Zephrin::Types::Variant>();
    // With no hidden units the variant stays as constructed. Otherwise it is a one-dimensional
    // array of 32-bit integers with lower bound 0: two units give the bounds {2, 0}.
    if (!hiddenUnits.empty())
    {
        hidden->vt = VT_ARRAY | VT_I4;
        hidden->bounds = {{static_cast<int>(hiddenUnits.size()), 0}};
        hidden->integers.assign(hiddenUnits.begin(), hiddenUnits.end());
    }
    const std::string group = "group of " + user;
    int code = -1;
    EXPECT_HR(S_OK, zp::remote::Modal(
                        [&]
                        {
                            return admin->AddGroup(m_token, group, "", mask, 0,
                                                   std::make_shared<Zephrin::Types::Variant>(), hidden, code);
                        }));
    EXPECT_EQ(CALL_OK, code);
    std::shared_ptr<Zephrin::Types::Variant> groups;
    EXPECT_HR(S_OK, zp::remote::Modal([&] { return query->GetGroupList(m_token, groups, code); }));
    short groupId = 0;
    // The list is a two-dimensional array stored column by column, ids first and names second.
    // With 3 rows the ids are at 0 to 2 and the names at 3 to 5, so a name found at 4 has its id
    // at 1.
    if (groups && groups->bounds.size() == 2)
    {
        const int rows = groups->bounds[0].cElements;
        for (int r = 0; r < rows; ++r)
            if (groups->variants[static_cast<size_t>(r + rows)]->text == group)
                groupId = static_cast<short>(groups->variants[static_cast<size_t>(r)]->integer);
    }
    EXPECT_NE(0, groupId);
    EXPECT_HR(S_OK, zp::remote::Modal(
                        [&] { return admin->AddUser(m_token, user, user, "", "", "", 1, groupId, code); }));
    EXPECT_EQ(CALL_OK, code);
    // The password is set through the site and must be in place before the login on the next line
    // uses it.
    EXPECT_TRUE(m_site->SetPassword(user, user + "-password"));
    return Login(user, user + "-password");
}

int QNBManagerSiteTest::HiddenCode(const std::string& user, int uid)
{
    auto admin = MakeAs<S::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin");
    int code = -1;
    // A missing proxy and a failed call both give -1, so a caller that waits for 0 does not take a
    // failure for a visible unit.
    if (!admin ||
        FAILED(zp::remote::Modal([&] { return admin->IsQNBHiddenForUser(m_token, user, uid, code); })))
        return -1;
    return code;
}

std::shared_ptr<Zephrin::Brenmarsh::IQNBManagementPrx> QNBManagerSiteTest::Management()
{
    // Created at the first call and kept until TearDown; a creation that gave null is tried again
    // at the next call. Properties works the same way.
    if (!m_management)
        m_management = MakeAs<Zephrin::Brenmarsh::IQNBManagementPrx>(CLSID_QNBManager, "IQNBManagement");
    return m_management;
}

std::shared_ptr<Zephrin::Brenmarsh::IQNBPropertiesPrx> QNBManagerSiteTest::Properties()
{
    if (!m_properties)
        m_properties = MakeAs<Zephrin::Brenmarsh::IQNBPropertiesPrx>(CLSID_QNBManager, "IQNBProperties");
    return m_properties;
}
} // namespace zp::server::test
