// The system controller's and element manager's test site.
#include "ControllerSite.h"

#include "ControllerProbeClass.h"
#include "TrustedCallerIds.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "ObjectStore/Dictionary.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Registry/RegistryKey.h"
#include "Remote/Modal.h"
#include "ZpTesting.h"

#include "ZPSecurity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;

// Runs `make` in an update transaction on the database and answers the UID it made.
template <class F> int file_element(const std::string& path, F make)
{
    DatabasePtr db;
    // An ASSERT macro cannot be used in a function that answers a value, so a failure is recorded
    // with EXPECT and the function itself returns 0 when no database came.
    EXPECT_HR(S_OK, open_database(path, false, db));
    if (!db)
        return 0;
    int uid = 0;
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "test_file_element",
                                          [&](Transaction& tx)
                                          {
                                              auto* elements =
                                                  tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                              // ASSERT leaves only this lambda: no element is
                                              // made, uid stays 0, and the function goes on to
                                              // close the database.
                                              ASSERT_NE(nullptr, elements);
                                              CNetworkElement* e = make(tx);
                                              // The element is filed under its own UID, the key by
                                              // which RemoveElement later finds it.
                                              elements->Insert(e->get_uid(), e);
                                              uid = e->get_uid();
                                          }));
    close_database(db);
    return uid;
}
} // namespace

std::string ControllerTest::BrenmarshLine() const
{
    // One line of settings, its parts separated by single spaces. Each class id brings its own
    // leading space, so a derived fixture can append another " " and id to the result, as
    // ElementManagerProcessTest does.
    std::string line = "Brenmarsh BrenmarshTestBuild sta";
    for (REFCLSID clsid : {CLSID_SystemControllerManager, CLSID_ControllerProbe, CLSID_TrustedCallerProbe,
                           CLSID_ZDAManager, CLSID_JBNManager})
        line += " " + StringFromGUID(clsid);
    return line;
}

void ControllerTest::SetUp()
{
    StandInTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be asked
    // for here before the site is used.
    if (HasFatalFailure())
        return;
    zp::reg::CRegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_READ, key));
    // The path comes from the server's own registry key, so that this process and the server work
    // on the same file. A missing value ends the setup at the next line, just as an empty one
    // does.
    m_database = key.ReadString(kDatabaseValue).value_or("");
    ASSERT_FALSE(m_database.empty());
    std::filesystem::create_directories(std::filesystem::path(m_database).parent_path());
    // This must run before AddUnit, AddCard, RemoveElement or Label, which look up roots such as
    // "networkElements" and "elementLabels" that the initialisation makes.
    ASSERT_HR(S_OK, initialize_central_database(m_database, 1));
}

int ControllerTest::AddUnit(const std::string& address)
{
    // The lambda may hold the address by reference because file_element runs it before returning.
    return file_element(m_database,
                        [&](Transaction& tx)
                        {
                            auto* unit = tx.New<testing::CStandInUnit>(m_database);
                            unit->m_ipAddress = address;
                            return unit;
                        });
}

int ControllerTest::AddCard(int unit, int slot)
{
    // The server's hierarchy stand-in does not know it: the tests here need its kind alone.
    (void)unit;
    return file_element(m_database,
                        [&](Transaction& tx) { return tx.New<testing::CStandInCard>(m_database, slot); });
}

void ControllerTest::RemoveElement(int uid)
{
    DatabasePtr db;
    ASSERT_HR(S_OK, open_database(m_database, false, db));
    // EXPECT rather than ASSERT, so that a failed transaction still reaches close_database below.
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "test_remove_element",
                                          [&](Transaction& tx)
                                          {
                                              auto* elements =
                                                  tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                              ASSERT_NE(nullptr, elements);
                                              elements->RemoveAll(uid);
                                          }));
    close_database(db);
}

std::string ControllerTest::ClientAnswer(const std::string& program, const std::string& config,
                                         const std::string& args)
{
    const std::string site = m_site->Path().string();
    // The text goes through a shell: ZP_SITE is set for this one command, and the empty standard
    // input keeps the program from waiting for typing. The site's paths are quoted here, but args
    // is pasted in as it is, so the caller quotes what needs it.
    const auto result = zp::remote::test::RunCommand(
        "ZP_SITE=" + Quoted(site) + " " + Quoted(kBin + "/" + program) +
        " --Zephrin.SiteConfig=" + Quoted(site + "/icegrid/" + config) + " " + args + " </dev/null");
    // A non-zero exit status fails the test but does not stop the search, so the caller still gets
    // the line that was printed.
    EXPECT_EQ(0, result.status) << result.output;
    // The answer is the line of eight hex digits; warnings on the error output may come around it.
    std::istringstream lines(result.output);
    // The first line of exactly eight digits or capitals A to F wins: "80010001" is taken, while
    // "0x80010001" (ten characters) and "8001000a" (a small letter) are passed over.
    for (std::string line; std::getline(lines, line);)
        if (line.size() == 8 && line.find_first_not_of("0123456789ABCDEF") == std::string::npos)
            return line;
    return "no answer: " + result.output;
}

void ControllerTest::Label(int uid, const std::string& label)
{
    DatabasePtr db;
    ASSERT_HR(S_OK, open_database(Database(), false, db));
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "test_label",
                                          [&](Transaction& tx)
                                          {
                                              tx.Get(tx.RootRef<zp::objectstore::Dictionary<os_CString>>(
                                                         "elementLabels"))
                                                  ->Insert(uid, os_CString(label));
                                          }));
    close_database(db);
}

void ControllerTest::ForgetServerObjects()
{
    // Probe and StandIns make a new object only when their pointer is null. Without this reset
    // after a stop they would go on handing out proxies of the ended process.
    m_probe = nullptr;
    m_standIns = nullptr;
    m_objects.clear();
}

std::shared_ptr<Zephrin::ControllerProbe::IControllerProbePrx> ControllerTest::Probe()
{
    // A null result is not remembered as an answer: the next call tries again.
    if (!m_probe)
        m_probe =
            MakeAs<Zephrin::ControllerProbe::IControllerProbePrx>(CLSID_ControllerProbe, "IControllerProbe");
    return m_probe;
}

std::shared_ptr<Zephrin::ElementStandIn::IElementStandInControlPrx> ControllerTest::StandIns()
{
    if (!m_standIns)
        m_standIns = MakeAs<Zephrin::ElementStandIn::IElementStandInControlPrx>(CLSID_JBNManager,
                                                                                "IElementStandInControl");
    return m_standIns;
}

std::vector<std::string> ControllerTest::CallsOf(const std::string& prefix)
{
    std::vector<std::string> found;
    if (auto control = StandIns())
        for (const auto& call : control->Calls())
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
    return found;
}

int ControllerTest::OwnThreadResult()
{
    // Each poll asks the probe again and overwrites both done and hr. Probe() is used unchecked
    // here, so callers test it first, as the two functions below do.
    int hr = E_PENDING;
    zp::testing::Eventually(
        [&]
        {
            bool done = false;
            Probe()->OwnThreadResult(done, hr);
            return done;
        },
        20s);
    return hr;
}

int ControllerTest::ProcessEventFromOwnThread(int eventId, int uid, short payloadLength, int payload0)
{
    // A call that could not be started gives E_PENDING too, so the caller cannot tell it from one
    // that did not answer in time.
    if (!Probe() || !Probe()->ProcessEventFromOwnThread(eventId, uid, payloadLength, payload0))
        return E_PENDING;
    return OwnThreadResult();
}

int ControllerTest::ProcessBootMessageFromOwnThread(int uid, const std::string& address)
{
    // The event is fixed at 0x20001 with payload length 1 and first payload value 0; a unit's boot
    // notice from the network shows the same event and length at its element.
    if (!Probe() || !Probe()->ProcessBootMessageFromOwnThread(0x20001, uid, 1, 0, address))
        return E_PENDING;
    return OwnThreadResult();
}

int ControllerTest::KickedOffSession(int adminToken)
{
    auto query = MakeAs<Zephrin::Security::ISecurityQueryExPrx>(CLSID_SecurityQuery, "ISecurityQueryEx");
    auto admin = MakeAs<Zephrin::Security::ISecurityAdminExPrx>(CLSID_SecurityAdmin, "ISecurityAdminEx");
    EXPECT_TRUE(query && admin);
    if (!query || !admin)
        return 0;
    // The session ids of the logged-in users ("zpserver" is the server's own session too).
    auto sessionIds = [&]
    {
        std::set<int> ids;
        std::shared_ptr<Zephrin::Types::Variant> sessions;
        int code = -1;
        EXPECT_HR(S_OK,
                  zp::remote::Modal([&] { return query->GetLoggedInUsers(adminToken, sessions, code); }));
        // Without rows the set stays empty, which the comparison below takes as nobody logged in.
        if (!sessions || sessions->bounds.empty())
            return ids;
        // The table is stored column by column, so row r of column 3 is at r + 3 * rows: with two
        // rows the session ids are at 6 and 7.
        const int rows = sessions->bounds[0].cElements;
        for (int r = 0; r < rows; ++r)
            ids.insert(static_cast<int>(sessions->variants[static_cast<size_t>(r + 3 * rows)]->integer));
        return ids;
    };
    // Login answers a token, but the kick-off needs a session id, and the account's name does not
    // single out the new session. The ids are therefore taken before and after the login, and the
    // one that is new is used; no other login may come in between.
    const auto before = sessionIds();
    const int victim = Login("zpserver", "serverpw");
    int sessionId = 0;
    for (const int id : sessionIds())
        if (!before.count(id))
            sessionId = id;
    EXPECT_NE(0, sessionId);
    if (!sessionId)
        return 0;
    int code = -1;
    EXPECT_HR(S_OK, zp::remote::Modal([&] { return admin->KickOffUser(adminToken, sessionId, 0, code); }));
    EXPECT_EQ(0, code);
    // The code starts at -1, so the token is handed out only when the call really set it to 0.
    return code == 0 ? victim : 0;
}

int ControllerTest::ViewerSession(int adminToken)
{
    auto admin = MakeAs<Zephrin::Security::ISecurityAdminPrx>(CLSID_SecurityAdmin, "ISecurityAdmin");
    auto query = MakeAs<Zephrin::Security::ISecurityQueryPrx>(CLSID_SecurityQuery, "ISecurityQuery");
    EXPECT_TRUE(admin && query);
    if (!admin || !query)
        return 0;
    // The steps depend on each other: the group first, then its number, the user in that group,
    // the password and last the login.
    int code = -1;
    EXPECT_HR(S_OK, zp::remote::Modal(
                        [&]
                        {
                            return admin->AddGroup(adminToken, "Viewers", "", PRIV_LAUNCH_MONITORING, 1,
                                                   std::make_shared<Zephrin::Types::Variant>(),
                                                   std::make_shared<Zephrin::Types::Variant>(), code);
                        }));
    std::shared_ptr<Zephrin::Types::Variant> groups;
    EXPECT_HR(S_OK, zp::remote::Modal([&] { return query->GetGroupList(adminToken, groups, code); }));
    short group = 0;
    if (groups && groups->bounds.size() == 2)
    {
        // Column 0 holds the group numbers and column 1 the names, stored column by column. With
        // three rows, a name found at index 4 belongs to the number at index 1.
        const int rows = groups->bounds[0].cElements;
        for (int r = 0; r < rows; ++r)
            if (groups->variants[static_cast<size_t>(r + rows)]->text == "Viewers")
                group = static_cast<short>(groups->variants[static_cast<size_t>(r)]->integer);
    }
    // 0 stands for "not found" here, as group keeps that value when no row has the name.
    EXPECT_NE(0, group);
    EXPECT_HR(S_OK, zp::remote::Modal(
                        [&] {
                            return admin->AddUser(adminToken, "viewer", "Viewer", "", "", "", 1, group, code);
                        }));
    EXPECT_EQ(0, code);
    // The password is set through the site, not by the administration calls above, and has to be
    // in place before the login.
    if (!m_site->SetPassword("viewer", "viewerpass"))
    {
        ADD_FAILURE() << "the viewer's password";
        return 0;
    }
    return Login("viewer", "viewerpass");
}
} // namespace zp::server::test
