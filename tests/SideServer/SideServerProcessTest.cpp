// The side-server frame across processes: the minimal side server started by IceGrid in a temporary site
// with the scripted security server; its hooks, its registration, its site, its permission checks under the
// three rules (a slow check and a second call meanwhile in the single-threaded server), its one-row
// transaction and its outgoing interface.
#include "SideServerObjects.h"
#include "SideServerSite.h"
#include "SideTestIds.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/RemoteConnectionPoint.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "SideServerTest.h"
#include "ZpTesting.h"

#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
using namespace zp::remote;
using zp::remote::test::RunCommand;
using zp::remote::test::WaitFor;
namespace ST = Zephrin::SideTest;

const std::string kSideBin = ZP_SIDESERVER_BIN_DIR;
const std::string kSideServer = kSideBin + "/zp_sideserver_minimal";

std::string SideTestManifest()
{
    return "SideTest zp_sideserver_minimal sta " + StringFromGUID(CLSID_SideTest) + " " +
           StringFromGUID(CLSID_SideTestNoSecurity) + "\n";
}

// The site, the database path and the client runtime are made once for the suite and shared by its
// tests. Recorded security calls carry over between tests, so a test that counts or searches them
// clears the list first.
class SideServerProcessTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_site = new CSideServerSite(SideTestManifest(), {"Zephrin.IdleExit=5"});
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
        s_database = (s_site->Path() / "databases" / "ZPSideTest.db").string();
        // The path has to be in the hive before a server starts, since the server keeps it in a
        // global made with the read-once rule.
        ASSERT_EQ(ERROR_SUCCESS, CSideServerSite::WriteServerValue(kSideTestDatabaseValue, s_database));
        // After the word check come the token, a star that fits whatever bit is asked, the granted
        // flag and the security server's code; a delay and a failing HRESULT may follow. So 102 is
        // refused with code 30, 104 is granted but with code 5, and 105 has granted 1, code 0, no
        // delay and a failed call.
        s_site->WriteSecurityScript("check 101 * 1 0\n"
                                    "check 102 * 0 30\n"
                                    "check 103 * 0 0\n"
                                    "check 104 * 1 5\n"
                                    "check 105 * 1 0 0 0x80004005\n");
        ASSERT_HR(S_OK, CSideServerSite::StartClient("SideServerProcessTests"));
    }
    static void TearDownTestSuite()
    {
        // The runtime goes down while the node still exists; deleting the site first would pull
        // the servers away from under a live client.
        CRemoteRuntime::Uninitialize();
        delete s_site;
    }

    // A new object of the class and its ISideTest.
    static std::shared_ptr<ST::ISideTestPrx> Create(const CLSID& clsid,
                                                    std::shared_ptr<CRemoteObject>& object)
    {
        return CreateServerObject<ST::ISideTestPrx>(clsid, "ISideTest", object);
    }

    // The HRESULT has to be S_OK even for a refusal; the verdict is the returned code. EXPECT is
    // used because ASSERT cannot stand in a function that returns a value.
    static int CheckRight(const std::shared_ptr<ST::ISideTestPrx>& side, int token, int bit, int rule)
    {
        int result = -1;
        EXPECT_HR(S_OK, side->CheckRight(token, bit, rule, result));
        return result;
    }

    static CSideServerSite* s_site;
    static std::string s_database;
};
CSideServerSite* SideServerProcessTest::s_site = nullptr;
std::string SideServerProcessTest::s_database;

// Every key and value under Software, one entry each ("[key]" or "key|name=type:bytes").
std::set<std::string> HiveEntries(const std::string& path = "Software")
{
    std::set<std::string> entries;
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, path, KEY_READ, key) != ERROR_SUCCESS)
        return entries;
    // The key is an entry of its own, so that a key without values left behind by the
    // unregistration still shows as a difference.
    entries.insert("[" + path + "]");
    for (const std::string& name : key.ValueNames())
    {
        DWORD type = 0;
        const auto data = key.ReadBinary(name, &type);
        std::ostringstream text;
        text << path << "|" << name << "=" << type << ":";
        for (BYTE b : data.value_or(std::vector<BYTE>{}))
            text << static_cast<int>(b) << ",";
        entries.insert(text.str());
    }
    // The full path is part of the text, so values of equal names under different keys do not
    // collapse into one entry of the set.
    for (const std::string& sub : key.SubKeyNames())
        entries.merge(HiveEntries(path + "\\" + sub));
    return entries;
}

// The set is taken by value, so the caller's snapshot stays complete. A substring search is needed
// because key entries begin with a bracket and value entries do not. The TypeLib subkey of a
// class, as in Software\Classes\CLSID\{...}\TypeLib, does not match and still counts as a
// difference.
std::set<std::string> WithoutTypeLibraries(std::set<std::string> entries)
{
    std::erase_if(entries, [](const std::string& e)
                  { return e.find("Software\\Classes\\TypeLib") != std::string::npos; });
    return entries;
}

std::optional<std::string> StringValue(const std::string& path, const std::string& name)
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_CLASSES_ROOT, path, KEY_READ, key) != ERROR_SUCCESS)
        return std::nullopt;
    return key.ReadString(name);
}

TEST_F(SideServerProcessTest, RegServerThenUnregServerLeavesTheHiveAsItWasButForTheTypeLibrary)
{
    // The containers exist on a machine already; the registration never removes them.
    for (const char* container : {"CLSID", "AppID"})
    {
        zp::reg::CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Create(HKEY_CLASSES_ROOT, container, KEY_WRITE, key));
    }
    const auto before = HiveEntries();
    ASSERT_EQ(0, RunCommand("'" + kSideServer + "' /RegServer").status);

    const std::string clsid = "CLSID\\" + StringFromGUID(CLSID_SideTest);
    EXPECT_EQ(kSideServer, StringValue(clsid + "\\LocalServer32", ""));
    EXPECT_EQ(kSideTestAppId, StringValue(clsid, "AppID"));
    EXPECT_EQ(kSideTestLibId, StringValue(clsid + "\\TypeLib", ""));
    EXPECT_TRUE(StringValue(clsid + "\\Programmable", "") ||
                HiveEntries().count("[Software\\Classes\\" + clsid + "\\Programmable]"));
    EXPECT_FALSE(HiveEntries().count("[Software\\Classes\\CLSID\\" +
                                     StringFromGUID(CLSID_SideTestNoSecurity) + "\\Programmable]"));
    EXPECT_EQ("SideTest.SideTest.1", StringValue("SideTest.SideTest\\CurVer", ""));
    EXPECT_EQ("SideTest", StringValue(std::string("AppID\\") + kSideTestAppId, ""));
    EXPECT_EQ(kSideTestAppId, StringValue("AppID\\zp_sideserver_minimal", "AppID"));
    EXPECT_EQ("SideTest 1.0 Type Library",
              StringValue(std::string("TypeLib\\") + kSideTestLibId + "\\1.0", ""));

    ASSERT_EQ(0, RunCommand("'" + kSideServer + "' -unregserver").status);
    const auto after = HiveEntries();
    // Only the later snapshot is filtered, so the equality also requires that no type library was
    // registered before. The inequality below shows that the filter had something to remove.
    EXPECT_EQ(before, WithoutTypeLibraries(after));
    EXPECT_NE(before, after) << "the type library stays registered";
}

// The inner block holds the object: leaving it drops the test's references, after which the server
// can run into its idle exit. The exact comparison at the end needs a hooks file that no earlier
// server run of this site has written to, since the server appends.
TEST_F(SideServerProcessTest, HooksRunInTheirOrderAroundPublishing)
{
    {
        std::shared_ptr<CRemoteObject> object;
        auto side = Create(CLSID_SideTest, object);
        ASSERT_TRUE(side);
        std::ifstream hooks(s_site->Path() / "logs" / "SideTest-hooks.txt");
        std::string first, second;
        std::getline(hooks, first);
        std::getline(hooks, second);
        EXPECT_EQ("before-publish", first);
        EXPECT_EQ("after-publish", second);
    }
    // The last object released: the server ends, and its last hook runs.
    std::vector<std::string> lines;
    // Every try reads the file from its start into the cleared vector, so no line is counted
    // twice. The vector lives outside the lambda because the last reading is compared below, also
    // after a timeout, where it shows how far the server came.
    EXPECT_TRUE(WaitFor(
        [&]
        {
            lines.clear();
            std::ifstream hooks(s_site->Path() / "logs" / "SideTest-hooks.txt");
            for (std::string line; std::getline(hooks, line);)
                lines.push_back(line);
            return lines.size() >= 3;
        },
        20s));
    EXPECT_EQ((std::vector<std::string>{"before-publish", "after-publish", "after-run"}), lines);
}

TEST_F(SideServerProcessTest, AServerStartedByTheNodeReadsTheSitesHive)
{
    std::shared_ptr<CRemoteObject> object;
    auto side = Create(CLSID_SideTest, object);
    ASSERT_TRUE(side);
    std::string site, path;
    ASSERT_HR(S_OK, side->ReadSite(site, path));
    EXPECT_EQ(std::filesystem::canonical(s_site->Path()), std::filesystem::canonical(site));
    EXPECT_EQ(s_database, path);
}

TEST_F(SideServerProcessTest, EachRowUnderTheThreeRules)
{
    std::shared_ptr<CRemoteObject> object;
    auto side = Create(CLSID_SideTest, object);
    ASSERT_TRUE(side);
    struct Row
    {
        const char* what;
        int token;
        int frame, grantedOnly, snapshot;
    };
    // The numbers are the results expected under the frame, granted-only and snapshot rules. For
    // 104, with granted 1 and code 5, granted-only answers CALL_OK from the flag while the other
    // two refuse because the code is not 0. For 102, with code 30, those two report the ended
    // session and granted-only merely refuses.
    const Row rows[] = {
        {"granted, code 0", 101, CALL_OK, CALL_OK, CALL_OK},
        {"code 30", 102, CALL_USER_NOT_LOGGED, CALL_NO_PERMISSION, CALL_USER_NOT_LOGGED},
        {"granted 0", 103, CALL_NO_PERMISSION, CALL_NO_PERMISSION, CALL_NO_PERMISSION},
        {"another code", 104, CALL_NO_PERMISSION, CALL_OK, CALL_NO_PERMISSION},
        {"a failed call", 105, CALL_NO_PERMISSION, CALL_OK, CALL_NO_PERMISSION},
        {"a token the server does not know", 999, CALL_NO_PERMISSION, CALL_NO_PERMISSION, CALL_NO_PERMISSION},
    };
    s_site->ClearSecurityCalls();
    for (const Row& row : rows)
    {
        EXPECT_EQ(row.frame, CheckRight(side, row.token, PRIV_ADMINISTER, kRuleFrame)) << row.what;
        EXPECT_EQ(row.grantedOnly, CheckRight(side, row.token, PRIV_ADMINISTER, kRuleGrantedOnly))
            << row.what;
        EXPECT_EQ(row.snapshot, CheckRight(side, row.token, PRIV_ADMINISTER, kRuleSnapshot)) << row.what;
    }
    // The ended session (code 30) is asked once: the server remembers it and answers the next two itself.
    const auto calls = s_site->SecurityCalls();
    // Six rows under three rules make 18 checks; token 102 reaches the security server in the
    // first of its three, which leaves 16 recorded calls. The others, the failing 105 and the
    // unknown 999 included, are asked anew for every rule.
    EXPECT_EQ(3u * std::size(rows) - 2u, calls.size());
    EXPECT_EQ("CheckPermission 101 4", calls.at(0));
}

TEST_F(SideServerProcessTest, WithoutASecurityServerRightsAreRefusedAndOtherMethodsWork)
{
    std::shared_ptr<CRemoteObject> object;
    auto side = Create(CLSID_SideTestNoSecurity, object);
    ASSERT_TRUE(side);
    for (int rule : {kRuleFrame, kRuleGrantedOnly, kRuleSnapshot})
        EXPECT_EQ(CALL_NO_PERMISSION, CheckRight(side, 101, PRIV_ADMINISTER, rule));
    int result = -1;
    EXPECT_HR(S_OK, side->AddRow(101, "x", result));
    EXPECT_EQ(CALL_NO_PERMISSION, result) << "the session check needs the security server too";
    std::string site, path;
    EXPECT_HR(S_OK, side->ReadSite(site, path));
    auto ping = Ice::checkedCast<ST::IZephrinPingSTPrx>(object->Object()->ice_facet("IZephrinPingST"));
    ASSERT_TRUE(ping);
    EXPECT_HR(S_OK, ping->Ping());
}

TEST_F(SideServerProcessTest, ASlowCheckAndASecondCallMeanwhileEachGetTheirOwnOutcome)
{
    std::shared_ptr<CRemoteObject> object;
    auto side = Create(CLSID_SideTest, object);
    ASSERT_TRUE(side);
    s_site->WriteSecurityScript("check 201 * 0 30 2500\n"
                                "check 202 * 0 1\n"
                                "check 203 * 0 1 2500\n"
                                "check 204 * 0 30\n");
    struct Pair
    {
        int slow, fast;
        int slowResult, fastResult;
    };
    // The pairs swap the codes: first the slow token has the ended session and the fast one a
    // plain refusal, then the reverse. An answer delivered to the wrong call would show in both.
    for (const Pair& p : {Pair{201, 202, CALL_USER_NOT_LOGGED, CALL_NO_PERMISSION},
                          Pair{203, 204, CALL_NO_PERMISSION, CALL_USER_NOT_LOGGED}})
    {
        s_site->ClearSecurityCalls();
        // The slow call needs its own thread, as CheckRight blocks until the answer comes. The
        // future of std::async waits in its destructor, so the captured references stay valid even
        // when an assertion leaves the test early.
        auto slow =
            std::async(std::launch::async, [&] { return CheckRight(side, p.slow, PRIV_EDIT_BROADCAST, 0); });
        // The second call has to wait until the first has reached the security server, which this
        // recorded line proves; the 8 in it is the bit of PRIV_EDIT_BROADCAST.
        const std::string asked = "CheckPermission " + std::to_string(p.slow) + " 8";
        ASSERT_TRUE(WaitFor(
            [&]
            {
                const auto calls = s_site->SecurityCalls();
                return std::find(calls.begin(), calls.end(), asked) != calls.end();
            },
            5s));
        // The server's apartment serves this call while its first check waits.
        EXPECT_EQ(p.fastResult, CheckRight(side, p.fast, PRIV_EDIT_BROADCAST, 0));
        EXPECT_EQ(std::future_status::timeout, slow.wait_for(0ms))
            << "the second call did not overtake the first";
        EXPECT_EQ(p.slowResult, slow.get());
        // Judged alone afterwards, each still gets its own outcome.
        EXPECT_EQ(p.fastResult, CheckRight(side, p.fast, PRIV_EDIT_BROADCAST, 0));
    }
    int synchronous = -1;
    ASSERT_HR(S_OK, side->Diagnostics(synchronous));
    EXPECT_EQ(0, synchronous);
}

TEST_F(SideServerProcessTest, AddRowChecksTheSessionAndStoresOneRow)
{
    const auto dbinit = RunCommand("'" + kSideServer + "' -DBINIT");
    ASSERT_EQ(0, dbinit.status) << dbinit.output;
    std::shared_ptr<CRemoteObject> object;
    auto side = Create(CLSID_SideTest, object);
    ASSERT_TRUE(side);
    s_site->ClearSecurityCalls();
    int result = -1;
    ASSERT_HR(S_OK, side->AddRow(101, "first", result));
    EXPECT_EQ(CALL_OK, result);
    ASSERT_HR(S_OK, side->AddRow(102, "logged off", result));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, result);
    // The session check asks for bit 0, where CheckRight passes the bit of a right. Two lines for
    // two calls also show that AddRow asks once.
    EXPECT_EQ((std::vector<std::string>{"CheckPermission 101 0", "CheckPermission 102 0"}),
              s_site->SecurityCalls());

    // No database: its own code.
    std::filesystem::remove(s_database);
    // The session check passes again, so the code comes from the transaction, which finds no file;
    // the method's HRESULT stays S_OK.
    ASSERT_HR(S_OK, side->AddRow(101, "second", result));
    EXPECT_EQ(CALL_NO_DATABASE_EXISTS, result);
}

class CSink final : public ST::ISideTestEvents
{
public:
    int Changed(int value, const Ice::Current&) override
    {
        m_values.push_back(value);
        return S_OK;
    }
    std::vector<int> m_values;
};

TEST_F(SideServerProcessTest, TheObjectFiresItsOutgoingInterfaceToItsSinks)
{
    std::shared_ptr<CRemoteObject> object;
    auto side = Create(CLSID_SideTest, object);
    ASSERT_TRUE(side);
    auto sink = std::make_shared<CSink>();
    CObjectFacets exported;
    exported.facets["ISideTestEvents"] = sink;
    const auto sinkProxy = ExportObject(exported);
    std::unique_ptr<CRemoteConnectionPoint> point;
    ASSERT_HR(S_OK, CRemoteConnectionPoint::Find(object->Object(), "ISideTestEvents", point));
    DWORD cookie = 0;
    ASSERT_HR(S_OK, point->Advise(sinkProxy, &cookie));
    EXPECT_NE(0u, cookie);
    EXPECT_HR(S_OK, side->Fire(7));
    // Fire(7) falls between Advise and Unadvise and arrives; Fire(8) comes after the cookie is
    // given back, still succeeds without a sink and must leave the vector at {7}.
    ASSERT_HR(S_OK, point->Unadvise(cookie));
    EXPECT_HR(S_OK, side->Fire(8));
    EXPECT_EQ(std::vector<int>{7}, sink->m_values);
    UnexportObject(sinkProxy);
}
} // namespace
} // namespace zp::server::test
