// Sedgefall's enhanced alarms across processes: the server started by IceGrid in a temporary site, the real
// card driver loaded in its process (libJBN1.so through the site's class registry), the fake port manager
// of the central server (zp_sedgefall_portmanager) saying where the card is, and the scriptable test unit in
// this process playing the card's control unit on a loopback address of its own.
#include "SideServerObjects.h"
#include "SideServerSite.h"

#include "EnhancedAlarmRecords.h"

#include "Drivers/TestUnit/CTestUnit.h"
#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/JBN1EVTSVR.h"
#include "Interfaces/Slice/SideServerClasses.h"

#include "ChildProcess.h"
#include "Com/ClassRegistry.h"
#include "ObjectStore/Database.h"
#include "ObjectStore/Query.h"
#include "ObjectStore/Transaction.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "FreePort.h"
#include "SEDGEFALLLib.h"
#include "ZpTesting.h"

#include <Ice/Proxy.h>

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zp::server::test
{
namespace
{
using zp::testing::FreePortOn;
using namespace std::chrono_literals;
using namespace zp::remote;
using zp::remote::test::RunCommand;
using zp::sedgefall::CEnhAlarmCollection;
using zp::sedgefall::CEnhAlarmElement;
using zp::sedgefall::EnhAlarmList;
namespace A = Zephrin::Sedgefall;
namespace os = zp::objectstore;

const std::string kEnhancedBin = ZP_SEDGEFALL_BIN_DIR;
constexpr const char* kUnit = "127.0.44.1";      // the test unit
constexpr const char* kNoUnit = "127.0.44.9";    // nothing listens there
constexpr const char* kSimulator = "127.0.44.2"; // Brackwater
constexpr int kUid = 4711;
constexpr int kCard = 3;
constexpr int kPort = 5;
// The same number as in the "check 7" and "user 7" lines of the security script that StartSite
// writes.
constexpr int kEnhancedToken = 7;

// The results the tests expect from the server. kCentralFailed covers both a port manager that
// answers with a failure and one that cannot be activated; kCardUnreachable covers a refused, a
// silent and an absent unit.
constexpr HRESULT kNoRecord = static_cast<HRESULT>(0x80042203);
constexpr HRESULT kNoDatabase = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT kCardUnreachable = static_cast<HRESULT>(0x80043000);
constexpr HRESULT kCentralFailed = static_cast<HRESULT>(0x80043001);
constexpr HRESULT kCardRefused = static_cast<HRESULT>(0x80043002);
constexpr HRESULT kCardNotReady = static_cast<HRESULT>(0x80043003);
// These two are statuses the card puts in ulReturn, not results of the server: the first makes the
// server ask again, the second counts as success with nothing to store.
constexpr std::uint32_t kNotReadyStatus = 0x0004100F;
constexpr std::uint32_t kNoDataStatus = 0x8004100D;

struct ListResult
{
    // The starting values are ones no test expects, so a List that got no proxy fails its checks
    // instead of passing as an empty list.
    HRESULT hr = E_FAIL;
    int num = -1;
    std::vector<A::ThresholdList> entries;
};

// The alarm ids of the entries, in the order listed.
std::vector<int> IdsOf(const ListResult& r)
{
    std::vector<int> ids;
    for (const auto& e : r.entries)
        ids.push_back(e.uAlarmId);
    return ids;
}

// A threshold of the unit's reply: index i with n points made from i and the point's number.
struct WireThreshold
{
    // Its Points member stays empty here. AnswerStats fills it in once the thresholds have reached
    // their final place in the script's vector.
    JBN1PortThresholdStatsStc record{};
    std::vector<JBN1ThresholdStatStc> points;
    WireThreshold(u_short index, u_int n) : points(n)
    {
        // Values follow from the index so that a test can tell which threshold came back: index 1
        // gives start 1001, stop 2001 and 11 scans. In the points, the first value is the point's
        // number and the last is the index.
        record.ulStartTime = 1000u + index;
        record.ulStopTime = 2000u + index;
        record.usIndex = index;
        record.usNumScans = static_cast<u_short>(10 + index);
        for (u_int k = 0; k < n; ++k)
            points[k] = {static_cast<u_short>(k), -1, 3, 4, 5, 6, 7, -8, -9, -10, index};
    }
};

// What the unit answers to the threshold-statistics request: "not ready" the first notReady times, then
// status (with the thresholds when it is 0); every call counted, each answer after delay.
struct StatsScript
{
    std::vector<WireThreshold> thresholds;
    // Built by AnswerStats. The records hold raw pointers into the point vectors of thresholds, so
    // thresholds must not be changed after that call.
    std::vector<JBN1PortThresholdStatsStc> records;
    int notReady = 0;
    std::uint32_t status = 0;
    std::chrono::milliseconds delay{0};
    // Atomic because the unit's handler counts while the test is waiting in its own call.
    std::atomic<int> calls{0};
};

// The sockets a process holds (their inodes).
std::set<std::string> SocketInodes(pid_t pid)
{
    std::set<std::string> inodes;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    // With the error code, a process that has already gone gives an empty set instead of an
    // exception from opening the directory.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    {
        // A descriptor may be closed between the listing and this read. The link then reads as an
        // empty string and is passed over.
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        // A socket's link looks like "socket:[12345]". The 8 skips "socket:[" and the 9 also takes
        // off the closing bracket: 14 characters leave the 5 of the inode.
        if (target.rfind("socket:[", 0) == 0)
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// The /proc/net/tcp form of an IPv4 address ("012C007F" for 127.0.44.1).
std::string ProcAddress(const char* address)
{
    in_addr a{};
    ::inet_pton(AF_INET, address, &a);
    char text[9];
    // The kernel prints the address as a host integer over bytes in network order, so formatting
    // s_addr the same way gives matching text, with the bytes reversed on a little-endian machine.
    std::snprintf(text, sizeof text, "%08X", a.s_addr);
    return text;
}

// The two counts differ in scope: toAddress concerns the address asked about, while listening
// counts the listening sockets of the process on whatever address.
struct SocketCount
{
    int toAddress = 0; // either end on the address
    int listening = 0;
};
// Joins two views of /proc: the inodes the process holds, and the IPv4 TCP table, which says where
// a socket leads but not which process has it.
SocketCount SocketsOf(pid_t pid, const char* address)
{
    const auto inodes = SocketInodes(pid);
    const std::string hex = ProcAddress(address);
    SocketCount count;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The inode is the tenth word because the kernel joins the two queue sizes, and likewise
        // the timer and its expiry, with a colon.
        words >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // The table covers the whole network namespace. Connections in TIME_WAIT are listed with
        // inode 0, so a link the driver has closed properly no longer counts.
        if (!inodes.contains(inode))
            continue;
        // Only the start is compared, because the address is followed by a colon and the port.
        if (local.rfind(hex, 0) == 0 || remote.rfind(hex, 0) == 0)
            ++count.toAddress;
        // 0A is TCP_LISTEN in the kernel's state numbers.
        if (state == "0A")
            ++count.listening;
    }
    return count;
}

// Runs a suite against one site, and resets the database, the unit and the scripts for each test.
// A test usually seeds records, scripts the port manager and the unit, calls the server through
// List, and then checks three things: the answer, the calls the two fakes counted, and the records
// left in the database. The site, the database path and the kept objects are static because they
// outlive the single test; a test that changes a server value must put it back.
class SedgefallEnhancedAlarmTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { StartSite(true); }
    static void TearDownTestSuite()
    {
        // The client runtime goes first, while the site it talks to is still there.
        CRemoteRuntime::Uninitialize();
        delete s_site;
        s_site = nullptr;
    }

    // Order matters: the server values and the security script need the started site, and
    // registering the card driver comes after the client runtime is up. The function returns void
    // because the ASSERT macros leave it with a plain return.
    static void StartSite(bool withPortManager)
    {
        std::string manifest = "Sedgefall Sedgefall mta " + StringFromGUID(CLSID_AlarmManager) + " " +
                               StringFromGUID(CLSID_EnhancedAlarm) + "\n";
        if (withPortManager)
            manifest +=
                "SedgefallPortManager zp_sedgefall_portmanager mta {D3DFA510-92D1-11D2-856D-00E029212621}\n";
        // Owned through the raw static pointer until TearDownTestSuite deletes it. A derived suite
        // starts a site of its own after that.
        s_site = new CSideServerSite(manifest, {"Zephrin.IdleExit=5", "Zephrin.SinkTimeout=1500"});
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
        s_database = (s_site->Path() / "databases" / "ZPAlarm.db").string();
        ASSERT_EQ(ERROR_SUCCESS, CSideServerSite::WriteServerValue("ZPAlarmDatabase", s_database));
        s_site->WriteSecurityScript("check 7 * 1 0\nuser 7 zpserver\n");
        ASSERT_HR(S_OK, CSideServerSite::StartClient("SedgefallEnhancedAlarmTests"));
        // The card driver in the site's class registry, where Sedgefall's activation finds it.
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_JBN1_MODULE)) << zp::com::ActivationErrorText();
    }

    // The unit has to be started before its port mapper port can be read and put in the registry.
    // The port manager's default answer then names this unit, so a test that only scripts the
    // card's statistics already has a working path to the card.
    void SetUp() override
    {
        // The tests count on starting without enhanced-alarm records, and on alarm ids that begin
        // at 1 again.
        ASSERT_EQ(0, Switch("-DBINIT").status);
        ASSERT_HR(S_OK, m_unit.Start(kUnit, 0, {"JBN1EVTSVR"}));
        SetPortMapperPort(m_unit.PortMapperPort());
        ScriptPortManager("0 " + std::to_string(kCard) + " " + std::to_string(kPort) + " 127.0.0.1 " + kUnit);
        // The fake only appends to this log, so calls of an earlier test would otherwise be
        // counted in this one.
        std::filesystem::remove(s_site->Path() / "portmanager-calls.txt");
    }
    void TearDown() override { m_unit.Stop(); }

    // Tells the card driver which port to ask on the unit's address. The simulator's test calls it
    // again with its own port, and the next SetUp overwrites that.
    static void SetPortMapperPort(std::uint16_t port)
    {
        zp::reg::CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Device",
                                                KEY_ALL_ACCESS, key));
        ASSERT_EQ(ERROR_SUCCESS, key.WriteDword("PortMapperPort", port));
    }

    // Runs the server's executable as a command, with the site as working directory and in
    // ZP_SITE, so that it acts on this site's database. The caller checks the exit status.
    static zp::remote::test::CommandResult Switch(const std::string& switches)
    {
        return RunCommand("cd " + s_site->Path().string() + " && ZP_SITE=" + s_site->Path().string() + " " +
                          kEnhancedBin + "/Sedgefall " + switches);
    }

    // The port manager's answer: "HRESULT CARD PORT SYSTEM_CONTROLLER UNIT [DELAY_MS]".
    static void ScriptPortManager(const std::string& answer)
    {
        // The temporary stream is closed at the end of the statement, so the line is complete on
        // disk before the next server call. Opening truncates the file, which leaves one line, the
        // only one the fake reads.
        std::ofstream(s_site->Path() / "portmanager-script.txt") << "answer " << answer << "\n";
    }
    // A log that does not exist gives 0, which is how a test sees that the central server was not
    // asked.
    static int PortManagerCalls()
    {
        std::ifstream in(s_site->Path() / "portmanager-calls.txt");
        int n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    }

    // The unit's answers to the statistics request as the script says.
    void AnswerStats(const std::shared_ptr<StatsScript>& script)
    {
        script->records.clear();
        for (auto& t : script->thresholds)
        {
            // The record borrows the points and does not copy them. They stay valid because the
            // handler below captures the shared script by value, and so keeps it alive after the
            // test's own pointer is gone.
            t.record.Points.Points_len = static_cast<u_int>(t.points.size());
            t.record.Points.Points_val = t.points.data();
            script->records.push_back(t.record);
        }
        m_unit.AnswerWith("JBN1EVTSVR", JBN1EVTSVR_EvtReqThresholdsStats,
                          [script](void* p)
                          {
                              // Counted before the delay, so a request shows up as soon as it
                              // arrives. The first call is number 1: with notReady at 11, calls 1
                              // to 11 are put off and call 12 gets the real answer.
                              const int call = ++script->calls;
                              if (script->delay.count() > 0)
                                  std::this_thread::sleep_for(script->delay);
                              auto* r = static_cast<JBN1RetThresholdStatsStc*>(p);
                              r->Stats.uMajorRevNo = 12;
                              r->Stats.uMinorRevNo = 34;
                              if (call <= script->notReady)
                              {
                                  r->ulReturn = kNotReadyStatus;
                                  return;
                              }
                              // The thresholds go along even with a failing status. A server that
                              // stored them without looking at ulReturn would therefore be caught
                              // by TheCardsAnswers.
                              r->ulReturn = script->status;
                              r->Stats.Thresholds.Thresholds_len = static_cast<u_int>(script->records.size());
                              r->Stats.Thresholds.Thresholds_val = script->records.data();
                          });
    }
    // The reply lists the thresholds in the order given here, and an index may be repeated to make
    // the unit send it twice.
    std::shared_ptr<StatsScript> AnswerThresholds(std::initializer_list<u_short> indexes, u_int points = 3)
    {
        auto script = std::make_shared<StatsScript>();
        for (u_short i : indexes)
            script->thresholds.emplace_back(i, points);
        AnswerStats(script);
        return script;
    }

    // The flags of the last statistics request.
    std::vector<int> RequestedFlags() const
    {
        // Searches from the newest request backwards. If no statistics request was made the result
        // is empty, which cannot match the four flags a test expects.
        JBN1ThresholdStatsReqStc sent{};
        const auto requests = m_unit.Requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->strProgram == "JBN1EVTSVR" && it->ulProc == JBN1EVTSVR_EvtReqThresholdsStats &&
                CTestUnit::DecodeArgs(*it, &sent))
                return {sent.ucReqThresh[0], sent.ucReqThresh[1], sent.ucReqThresh[2], sent.ucReqThresh[3]};
        return {};
    }
    std::size_t CardRequests() const
    {
        return m_unit.CountOf("JBN1EVTSVR", JBN1EVTSVR_EvtReqThresholdsStats);
    }
    // Zero here is the stronger statement: the server did not even open a session with the card,
    // let alone ask for statistics.
    std::size_t CardConnects() const { return m_unit.CountOf("JBN1EVTSVR", JBN1EVTSVR_Connect); }

    // Makes a new server object for each call. The proxy alone is returned, so the CRemoteObject
    // behind it is kept in s_objects for the rest of the run. The timeout is in milliseconds:
    // twelve requests of 25 s make 300 s, and 400 s leaves room for the connect and the port
    // manager.
    static std::shared_ptr<A::IEnhancedAlarmPrx> Enhanced()
    {
        std::shared_ptr<CRemoteObject> object;
        auto proxy = CreateServerObject<A::IEnhancedAlarmPrx>(CLSID_EnhancedAlarm, "IEnhancedAlarm", object);
        // TwoConcurrentFetchesStoreTheRecordsOnce comes through here on two threads.
        std::lock_guard lock(s_mutex);
        s_objects.push_back(object);
        // Up to twelve card requests of 25 s each: a fetch may take minutes.
        return proxy ? proxy->ice_invocationTimeout(400000) : nullptr;
    }

    // The ids are matched by position: ids[i] is the alarm id for threshold index i. With
    // existOnly set to 1 the server answers from the database alone; with 0 it may go on to the
    // port manager and the card.
    static ListResult List(int existOnly, int uid, const A::IdSeq& ids)
    {
        auto e = Enhanced();
        ListResult r;
        if (!e)
            return r;
        r.hr = Modal([&] { return e->GetThresholdList(existOnly, uid, ids, r.num, r.entries); });
        return r;
    }

    // Records written straight into the database (the server opens it for each call).
    struct Seeded
    {
        int uid;
        int alarmId;
        int index;
    };
    // Adds to what is already stored and may be called repeatedly in a test. It builds the same
    // root, collection and list the server uses, creating them only where they are missing.
    static void Seed(const std::vector<Seeded>& records)
    {
        std::shared_ptr<os::Database> db;
        ASSERT_HR(S_OK, os::Database::Open(s_database, os::OpenMode::Update, db));
        os::RunTransaction(*db, ZP_TX_LABEL("seed"), os::TransactionKind::Update,
                           [&](os::Transaction& tx)
                           {
                               auto ref = tx.RootRef<CEnhAlarmCollection>(zp::sedgefall::kEnhancedAlarmRoot);
                               CEnhAlarmCollection* c = ref ? tx.Get(ref) : nullptr;
                               if (!c)
                               {
                                   // The root's name can exist without a collection behind it, so
                                   // the name is looked up separately and created only if it is
                                   // absent.
                                   if (!tx.FindRoot(zp::sedgefall::kEnhancedAlarmRoot))
                                       tx.CreateRoot(zp::sedgefall::kEnhancedAlarmRoot);
                                   c = tx.New<CEnhAlarmCollection>();
                                   c->m_elements = os::Ref<EnhAlarmList>(tx.New<EnhAlarmList>(100));
                                   tx.SetRoot(zp::sedgefall::kEnhancedAlarmRoot,
                                              os::Ref<CEnhAlarmCollection>(c));
                               }
                               auto* list = tx.Get(c->m_elements);
                               for (const Seeded& s : records)
                               {
                                   auto* e = tx.New<CEnhAlarmElement>();
                                   e->m_nwUID = static_cast<ULONG>(s.uid);
                                   e->m_alarmID = static_cast<ULONG>(s.alarmId);
                                   // The third value is the threshold index, which together with
                                   // the alarm id identifies a record for GetThresholdData.
                                   e->m_jbn1Thresh = {1u, 2u, static_cast<USHORT>(s.index), 3};
                                   e->m_numPoints = 1;
                                   // List order stands for age: the newest record is last. The cut
                                   // to the newest half and the order of listed entries both rest
                                   // on this.
                                   list->InsertLast(os::Ref<CEnhAlarmElement>(e));
                               }
                           });
        // Closed before the test goes on to call the server, which opens the same file itself.
        db->Close();
    }
    // The stored records' alarm ids in list order.
    static std::vector<int> StoredIds()
    {
        // Reads past the server and covers the records of all ports, while List shows those of one
        // uid. A database without the collection gives an empty result.
        std::vector<int> ids;
        std::shared_ptr<os::Database> db;
        EXPECT_HR(S_OK, os::Database::Open(s_database, os::OpenMode::Update, db));
        if (!db)
            return ids;
        os::RunTransaction(*db, ZP_TX_LABEL("read"), os::TransactionKind::ReadOnly,
                           [&](os::Transaction& tx)
                           {
                               auto ref = tx.RootRef<CEnhAlarmCollection>(zp::sedgefall::kEnhancedAlarmRoot);
                               CEnhAlarmCollection* c = ref ? tx.Get(ref) : nullptr;
                               if (!c)
                                   return;
                               for (const auto& r : tx.Get(c->m_elements)->Values())
                                   ids.push_back(static_cast<int>(tx.Get(r)->m_alarmID));
                           });
        db->Close();
        return ids;
    }

    CTestUnit m_unit;
    // Fresh for each test. One test uses a path in it where no database exists, another lets the
    // simulator keep its firmware there.
    zp::testing::ScratchDir m_dir;
    static CSideServerSite* s_site;
    static std::string s_database;
    // Guards s_objects only; the other statics are set before a test starts its threads.
    static std::mutex s_mutex;
    static std::vector<std::shared_ptr<CRemoteObject>> s_objects;
};
CSideServerSite* SedgefallEnhancedAlarmTest::s_site = nullptr;
std::string SedgefallEnhancedAlarmTest::s_database;
std::mutex SedgefallEnhancedAlarmTest::s_mutex;
std::vector<std::shared_ptr<CRemoteObject>> SedgefallEnhancedAlarmTest::s_objects;

// Position is the threshold index, so alarm 100 + i belongs to index i: 102 stands for index 2.
const A::IdSeq kIds{100, 101, 102, 103};

TEST_F(SedgefallEnhancedAlarmTest, ExistOnlyOnAPortWithoutRecordsAsksNobody)
{
    const auto r = List(1, kUid, kIds);
    EXPECT_HR(S_OK, r.hr);
    EXPECT_EQ(0, r.num);
    EXPECT_TRUE(r.entries.empty());
    EXPECT_EQ(0, PortManagerCalls());
    EXPECT_EQ(0u, CardConnects());
    EXPECT_EQ(0u, CardRequests());
    // The object also serves a ping interface as a second facet. The unchecked cast makes no
    // remote call, so the ping itself is what proves that the facet is there.
    auto e = Enhanced();
    auto ping = Ice::uncheckedCast<A::IZephrinPingASPrx>(e->ice_facet("IZephrinPingAS"));
    EXPECT_HR(S_OK, Modal([&] { return ping->Ping(); }));
}

TEST_F(SedgefallEnhancedAlarmTest, OnlyTheMissingIndexesAreAskedFor)
{
    // Indexes 0 and 2 are stored, which leaves 1 and 3 to fetch, hence the flags 0, 1, 0, 1. The
    // list shows stored records first and appends the fetched ones, so the order is 100, 102, 101,
    // 103.
    Seed({{kUid, 100, 0}, {kUid, 102, 2}});
    AnswerThresholds({1, 3});
    const auto r = List(0, kUid, kIds);
    EXPECT_HR(S_OK, r.hr);
    EXPECT_EQ(1, PortManagerCalls());
    EXPECT_EQ(1u, CardRequests());
    EXPECT_THAT(RequestedFlags(), ::testing::ElementsAre(0, 1, 0, 1));
    EXPECT_EQ(4, r.num);
    EXPECT_THAT(IdsOf(r), ::testing::ElementsAre(100, 102, 101, 103));
    ASSERT_EQ(4u, r.entries.size());
    // Entry 2 is alarm 101, the first one fetched. Its index 1 gives the times 1001 and 2001 made
    // by WireThreshold.
    EXPECT_EQ(1, r.entries[2].usAlarmType);
    EXPECT_EQ(1001, r.entries[2].ulStartTime);
    EXPECT_EQ(2001, r.entries[2].ulStopTime);
}

TEST_F(SedgefallEnhancedAlarmTest, FourStoredMatchesFetchNothing)
{
    // The fifth record belongs to another port. It must neither be listed nor count towards the
    // four matches that make a fetch unnecessary.
    Seed({{kUid, 100, 0}, {kUid, 101, 1}, {kUid, 102, 2}, {kUid, 103, 3}, {kUid + 1, 900, 0}});
    const auto r = List(0, kUid, kIds);
    EXPECT_HR(S_OK, r.hr);
    EXPECT_EQ(0, PortManagerCalls());
    EXPECT_EQ(0u, CardConnects());
    EXPECT_THAT(IdsOf(r), ::testing::ElementsAre(100, 101, 102, 103));
    EXPECT_EQ(4, r.num);
}

TEST_F(SedgefallEnhancedAlarmTest, OnlyThresholdsWithAnAlarmIdAreStoredOnceEach)
{
    AnswerThresholds({2, 1, 1}); // index 1 twice: one record per alarm id and index
    // The id for index 2 is 0, meaning no alarm. With nothing stored the server still asks for all
    // four indexes, but it drops the index 2 it receives. Of the two thresholds with index 1 it
    // keeps one, so only 101 remains.
    const auto r = List(0, kUid, {100, 101, 0, 103});
    EXPECT_HR(S_OK, r.hr);
    EXPECT_THAT(RequestedFlags(), ::testing::ElementsAre(1, 1, 1, 1));
    EXPECT_THAT(IdsOf(r), ::testing::ElementsAre(101));
    EXPECT_THAT(StoredIds(), ::testing::ElementsAre(101));
}

TEST_F(SedgefallEnhancedAlarmTest, TenThousandStoredAreCutToTheNewestHalf)
{
    std::vector<Seeded> many;
    // Only the two oldest records, ids 1 and 2, belong to the port under test. Their ids are not
    // among those asked for, so the fetch takes place, and they would show in the list if the cut
    // had spared them.
    for (int i = 1; i <= 10000; ++i)
        many.push_back({i <= 2 ? kUid : 50000 + i, i, 0});
    Seed(many);
    AnswerThresholds({0, 1, 2, 3});
    const auto r = List(0, kUid, {20001, 20002, 20003, 20004});
    EXPECT_HR(S_OK, r.hr);
    // The port's two oldest records went with the cut; the new ones remain.
    EXPECT_THAT(IdsOf(r), ::testing::ElementsAre(20001, 20002, 20003, 20004));
    const auto stored = StoredIds();
    // Of ids 1 to 10000 the newest 5000 remain, 5001 to 10000, and the four fetched ones follow:
    // 5004 in all. Position 4999 is thus the last old record and the back is 20004.
    ASSERT_EQ(5004u, stored.size());
    EXPECT_EQ(5001, stored.front());
    EXPECT_EQ(10000, stored[4999]);
    EXPECT_EQ(20004, stored.back());
}

// Rows: what the card answers to the statistics request, the result, the requests made, what is stored.
TEST_F(SedgefallEnhancedAlarmTest, TheCardsAnswers)
{
    struct Case
    {
        const char* what;
        int notReady;
        std::uint32_t status;
        HRESULT expected;
        std::size_t requests;
        bool stored;
    };
    // The first two rows sit on either side of the limit of twelve requests: eleven refusals leave
    // one more try, which succeeds, while twelve use them up. The last two rows show that other
    // statuses are not asked about again, and that a card without data is no failure.
    const Case cases[] = {
        {"not ready eleven times, then statistics", 11, 0, S_OK, 12, true},
        {"not ready twelve times", 12, 0, kCardNotReady, 12, false},
        {"no data on the card", 0, kNoDataStatus, S_OK, 1, false},
        {"another status", 0, 0x80041001, kCardRefused, 1, false},
    };
    int uid = kUid;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The database is not reset between rows, so each row takes a port of its own. The first
        // row uses uid 4712 with ids 47120, stored beforehand, and 47121, expected from the card.
        ++uid;
        // The unit counts requests over the whole test; without this the second row would see 24
        // instead of 12.
        m_unit.ClearRequests();
        auto script = std::make_shared<StatsScript>();
        script->thresholds.emplace_back(static_cast<u_short>(1), 3u);
        script->notReady = c.notReady;
        script->status = c.status;
        AnswerStats(script);
        Seed({{uid, uid * 10, 0}}); // the port's stored record stays listed whatever the fetch gives
        const auto r = List(0, uid, {uid * 10, uid * 10 + 1, 0, 0});
        EXPECT_HR(c.expected, r.hr);
        EXPECT_EQ(c.requests, CardRequests());
        if (c.stored)
            EXPECT_THAT(IdsOf(r), ::testing::ElementsAre(uid * 10, uid * 10 + 1));
        else
            EXPECT_THAT(IdsOf(r), ::testing::ElementsAre(uid * 10));
        // The count must agree with the entries on the failing rows too, since the stored record
        // is returned along with the error.
        EXPECT_EQ(static_cast<int>(r.entries.size()), r.num);
    }
}

TEST_F(SedgefallEnhancedAlarmTest, TheCentralServerBusyIsPassedOnAtOnce)
{
    Seed({{kUid, 100, 0}});
    // 0x8001010A is RPC_E_SERVERCALL_RETRYLATER. Unlike other failures of the port manager it
    // reaches the caller unchanged and with an empty list, although record 100 is stored. The
    // single call counted below shows that the server leaves the retry to its caller.
    ScriptPortManager(std::string("0x8001010A 3 5 127.0.0.1 ") + kUnit);
    AnswerThresholds({1});
    const auto r = List(0, kUid, kIds);
    EXPECT_HR(RPC_E_SERVERCALL_RETRYLATER, r.hr);
    EXPECT_EQ(0, r.num);
    EXPECT_TRUE(r.entries.empty());
    EXPECT_EQ(1, PortManagerCalls());
    EXPECT_EQ(0u, CardConnects());
    EXPECT_THAT(StoredIds(), ::testing::ElementsAre(100));
}

TEST_F(SedgefallEnhancedAlarmTest, TheCentralServerFailingListsTheStoredRecords)
{
    Seed({{kUid, 100, 0}});
    // 0x80004005 is E_FAIL. The server replaces it with its own code and still returns what it has
    // stored, so a caller must read the list even though the result is a failure.
    ScriptPortManager(std::string("0x80004005 3 5 127.0.0.1 ") + kUnit);
    const auto r = List(0, kUid, kIds);
    EXPECT_HR(kCentralFailed, r.hr);
    EXPECT_THAT(IdsOf(r), ::testing::ElementsAre(100));
    EXPECT_EQ(1, r.num);
    EXPECT_EQ(0u, CardConnects());
}

// Rows: a unit that refuses the connection with a status, and an address where nothing listens.
TEST_F(SedgefallEnhancedAlarmTest, AnUnreachableUnitLeavesNoSocketBehind)
{
    // Creating the object first makes sure the server process is running, so that its pid and its
    // listening sockets can be taken as the baseline.
    auto e = Enhanced();
    ASSERT_TRUE(e);
    const auto pids = s_site->ServerPids("Sedgefall");
    ASSERT_EQ(1u, pids.size());
    const int listeningBefore = SocketsOf(pids[0], kUnit).listening;
    struct Case
    {
        const char* what;
        const char* address;
    };
    for (const Case& c : {Case{"connect refused", kUnit}, Case{"nothing listens", kNoUnit}})
    {
        SCOPED_TRACE(c.what);
        // Matters for the first row only; at the second row's address no unit is there to give the
        // answer.
        m_unit.Answer("JBN1EVTSVR", JBN1EVTSVR_Connect, 0x80041002);
        ScriptPortManager(std::string("0 3 5 127.0.0.1 ") + c.address);
        // Runs once for each row, so by the second row record 100 is stored twice. The check below
        // therefore asks only for a list that is not empty.
        Seed({{kUid, 100, 0}});
        const auto r = List(0, kUid, kIds);
        EXPECT_HR(kCardUnreachable, r.hr);
        EXPECT_FALSE(r.entries.empty());
        EXPECT_EQ(0u, CardRequests());
        const SocketCount after = SocketsOf(pids[0], c.address);
        EXPECT_EQ(0, after.toAddress);
        // A listening socket opened for the attempt and left behind would raise this count,
        // whatever address it is bound to.
        EXPECT_EQ(listeningBefore, after.listening);
    }
}

// The fetch waits 25 s for a silent unit's connect; meanwhile the alarm manager answers, so the alarm
// database is not held.
TEST_F(SedgefallEnhancedAlarmTest, AlarmsAreAnsweredWhileAFetchWaitsOnASilentUnit)
{
    // The unit takes the connect request but does not answer, so the driver waits out its full
    // time limit.
    m_unit.Silent("JBN1EVTSVR", JBN1EVTSVR_Connect);
    std::atomic<bool> fetchDone{false};
    auto fetch = std::async(std::launch::async,
                            [&]
                            {
                                auto r = List(0, kUid, kIds);
                                fetchDone = true;
                                return r;
                            });
    // Waits until the connect has reached the unit, so the fetch is known to be in its wait.
    // Without this the alarms below could be answered before the fetch had begun.
    ASSERT_TRUE(zp::remote::test::WaitFor([&] { return CardConnects() > 0; }, 20s));
    const auto pids = s_site->ServerPids("Sedgefall");
    ASSERT_EQ(1u, pids.size());
    EXPECT_EQ(1, SocketsOf(pids[0], kUnit).toAddress) << "the driver's link while it waits";
    std::shared_ptr<CRemoteObject> object;
    auto manager = CreateServerObject<A::IAlarmManagerPrx>(CLSID_AlarmManager, "IAlarmManager", object);
    ASSERT_TRUE(manager);
    for (int i = 0; i < 3; ++i)
    {
        int id = 0;
        EXPECT_HR(S_OK,
                  Modal(
                      [&] {
                          return manager->NewAlarm({40 + i, 3, "Port", 24, 40000.0, 0}, kEnhancedToken, id);
                      }));
        // The ids 1, 2, 3 rely on the database reset in SetUp.
        EXPECT_EQ(i + 1, id);
    }
    EXPECT_FALSE(fetchDone.load()) << "the alarms were answered while the fetch waited";
    // Blocks until the driver gives up on the connect. Only then can the last check tell that the
    // link was closed.
    const auto r = fetch.get();
    EXPECT_HR(kCardUnreachable, r.hr);
    EXPECT_EQ(0, SocketsOf(pids[0], kUnit).toAddress);
}

TEST_F(SedgefallEnhancedAlarmTest, PointsAtTheirLimitsComeBackFieldForField)
{
    auto script = std::make_shared<StatsScript>();
    script->thresholds.emplace_back(static_cast<u_short>(2), 250u);
    // The reference stays valid because nothing is added to the vector after this. It is used
    // again at the end to compare the points.
    auto& t = script->thresholds.back();
    t.record.ulStartTime = std::numeric_limits<u_int>::max();
    t.record.ulStopTime = 0;
    t.record.usNumScans = std::numeric_limits<u_short>::max();
    for (u_int k = 0; k < 250; ++k)
    {
        // Even points carry the largest values and odd points the smallest, with some fields
        // inverted so that neighbours differ and swapped fields show. For k = 0, u is 65535 and s
        // is 32767, while ~u is 0 and ~s is -32768. The last field holds k and so reveals points
        // out of order.
        const bool high = k % 2 == 0;
        const u_short u = high ? 0xFFFF : 0;
        const short s = high ? std::numeric_limits<short>::max() : std::numeric_limits<short>::min();
        t.points[k] = {u,
                       s,
                       u,
                       static_cast<u_short>(~u),
                       u,
                       u,
                       static_cast<u_short>(~u),
                       s,
                       static_cast<short>(~s),
                       s,
                       static_cast<u_short>(k)};
    }
    AnswerStats(script);
    const auto r = List(0, kUid, kIds);
    ASSERT_HR(S_OK, r.hr);
    ASSERT_THAT(IdsOf(r), ::testing::ElementsAre(102));
    EXPECT_EQ(-1, r.entries[0].ulStartTime); // 0xFFFFFFFF as its bit pattern

    auto e = Enhanced();
    A::JBN1MonPlanRevStc revision;
    A::JBN1TSStc ts;
    short numFreqs = 0;
    A::JBN1TSPointSeq points;
    // The list above came with the fetch; this call reads the stored record back by alarm id and
    // index, so the values have also been through the database.
    ASSERT_HR(S_OK, Modal([&] { return e->GetThresholdData(102, 2, revision, ts, numFreqs, points); }));
    // 12 and 34 are the revision numbers AnswerStats puts in its replies.
    EXPECT_EQ(12, revision.uMajorRevNo);
    EXPECT_EQ(34, revision.uMinorRevNo);
    EXPECT_EQ(0xFFFFFFFFu, static_cast<std::uint32_t>(ts.ulStartTime));
    EXPECT_EQ(0, ts.ulStopTime);
    EXPECT_EQ(2, ts.usIndex);
    // The interface carries the card's unsigned fields as signed ones, so 0xFFFF arrives as -1.
    // The casts compare the bit patterns.
    EXPECT_EQ(0xFFFF, static_cast<std::uint16_t>(ts.usNumScans));
    EXPECT_EQ(250, numFreqs);
    ASSERT_EQ(250u, points.size());
    for (u_int k = 0; k < 250; ++k)
    {
        SCOPED_TRACE(k);
        const JBN1ThresholdStatStc& w = t.points[k];
        const A::JBN1TSPointStc& p = points[k];
        EXPECT_EQ(w.usValue1, static_cast<std::uint16_t>(p.usValue1));
        EXPECT_EQ(w.nValue2, p.nValue2);
        EXPECT_EQ(w.usValue3, static_cast<std::uint16_t>(p.usValue3));
        EXPECT_EQ(w.usValue4, static_cast<std::uint16_t>(p.usValue4));
        EXPECT_EQ(w.usValue5, static_cast<std::uint16_t>(p.usValue5));
        // Values 6 and 7 widen from 16 to 32 bits on the way. 0xFFFF must come back as 65535; a
        // sign extension would give 0xFFFFFFFF and fail here.
        EXPECT_EQ(w.usValue6, static_cast<std::uint32_t>(p.ulValue6));
        EXPECT_EQ(w.usValue7, static_cast<std::uint32_t>(p.ulValue7));
        EXPECT_EQ(w.nValue8, p.nValue8);
        EXPECT_EQ(w.nValue9, p.nValue9);
        EXPECT_EQ(w.nValue10, p.nValue10);
        EXPECT_EQ(w.usValue11, static_cast<std::uint16_t>(p.usValue11));
    }
}

TEST_F(SedgefallEnhancedAlarmTest, ThresholdDataOfAnotherIndexOrWithoutTheRootIsNoRecord)
{
    auto e = Enhanced();
    A::JBN1MonPlanRevStc revision;
    A::JBN1TSStc ts;
    short numFreqs = -1;
    A::JBN1TSPointSeq points;
    EXPECT_HR(kNoRecord, Modal([&] { return e->GetThresholdData(100, 0, revision, ts, numFreqs, points); }))
        << "no root";
    // A record is found by alarm id and index together: 100 with index 2 is no match, 100 with
    // index 1 is. The single point comes from the count that Seed writes.
    Seed({{kUid, 100, 1}});
    EXPECT_HR(kNoRecord, Modal([&] { return e->GetThresholdData(100, 2, revision, ts, numFreqs, points); }));
    EXPECT_HR(S_OK, Modal([&] { return e->GetThresholdData(100, 1, revision, ts, numFreqs, points); }));
    EXPECT_EQ(1, numFreqs);
    EXPECT_EQ(1u, points.size());
}

// Without the database every method says so (0x8000FFFF): nothing was read, fetched or deleted.
TEST_F(SedgefallEnhancedAlarmTest, WithoutTheDatabaseEveryMethodFails)
{
    // The running server picks up the new path without a restart. No database is created at that
    // path, so opening it fails.
    ASSERT_EQ(ERROR_SUCCESS,
              CSideServerSite::WriteServerValue("ZPAlarmDatabase", (m_dir.path() / "none.db").string()));
    auto e = Enhanced();
    A::JBN1MonPlanRevStc revision;
    A::JBN1TSStc ts;
    short numFreqs = -1;
    A::JBN1TSPointSeq points;
    EXPECT_HR(kNoDatabase,
              Modal([&] { return e->GetThresholdData(100, 0, revision, ts, numFreqs, points); }));
    EXPECT_HR(kNoDatabase, Modal([&] { return e->DeleteEnhancedAlarm(100); }));
    EXPECT_HR(kNoDatabase, List(0, kUid, kIds).hr);
    EXPECT_EQ(0, PortManagerCalls());
    // StartSite writes this value only once for the suite, so the following tests need it back.
    // The checks above are EXPECTs, which do not leave the test, so a failed one still gets here.
    EXPECT_EQ(ERROR_SUCCESS, CSideServerSite::WriteServerValue("ZPAlarmDatabase", s_database));
}

TEST_F(SedgefallEnhancedAlarmTest, DeletingTwiceFindsNothingTheSecondTime)
{
    // Alarm 100 has two records, with indexes 0 and 1. Deleting goes by alarm id alone and takes
    // the first, index 0, so the entry left at the end is the one with index 1.
    Seed({{kUid, 100, 0}, {kUid, 100, 1}, {kUid, 101, 0}});
    auto e = Enhanced();
    EXPECT_HR(S_OK, Modal([&] { return e->DeleteEnhancedAlarm(101); }));
    EXPECT_HR(kNoRecord, Modal([&] { return e->DeleteEnhancedAlarm(101); }));
    // One call removes one record, the first stored.
    EXPECT_HR(S_OK, Modal([&] { return e->DeleteEnhancedAlarm(100); }));
    const auto r = List(1, kUid, kIds);
    ASSERT_EQ(1u, r.entries.size());
    EXPECT_EQ(1, r.entries[0].usAlarmType);
}

TEST_F(SedgefallEnhancedAlarmTest, TwoConcurrentFetchesStoreTheRecordsOnce)
{
    // The port manager answers after a second, so both calls have decided to fetch before either stores.
    ScriptPortManager(std::string("0 3 5 127.0.0.1 ") + kUnit + " 1000");
    AnswerThresholds({0, 1, 2, 3});
    auto first = std::async(std::launch::async, [] { return List(0, kUid, kIds); });
    auto second = std::async(std::launch::async, [] { return List(0, kUid, kIds); });
    const auto a = first.get();
    const auto b = second.get();
    EXPECT_HR(S_OK, a.hr);
    EXPECT_HR(S_OK, b.hr);
    // Two calls prove that neither fetch was spared by the other's result. The check for existing
    // records must therefore be made again when storing, or the database would hold eight records
    // instead of four.
    EXPECT_EQ(2, PortManagerCalls());
    EXPECT_THAT(IdsOf(a), ::testing::ElementsAre(100, 101, 102, 103));
    EXPECT_THAT(IdsOf(b), ::testing::ElementsAre(100, 101, 102, 103));
    EXPECT_THAT(StoredIds(), ::testing::ElementsAre(100, 101, 102, 103));
}

TEST_F(SedgefallEnhancedAlarmTest, AnAlarmIdSequenceOfOtherThanFourIsRefused)
{
    for (const A::IdSeq& ids : {A::IdSeq{100, 101, 102}, A::IdSeq{100, 101, 102, 103, 104}, A::IdSeq{}})
    {
        // The length is checked before the database or the network comes into play: num is set to
        // 0, not left at -1, and neither the port manager nor the card is contacted.
        const auto r = List(0, kUid, ids);
        EXPECT_HR(E_INVALIDARG, r.hr);
        EXPECT_EQ(0, r.num);
    }
    EXPECT_EQ(0, PortManagerCalls());
    EXPECT_EQ(0u, CardConnects());
}

TEST_F(SedgefallEnhancedAlarmTest, TheSimulatorsCardHasNoStatistics)
{
    // The simulator takes the unit's place, with another address and its own port mapper port.
    // That port has to be in the registry before the server is called.
    m_unit.Stop();
    const std::uint16_t port = FreePortOn(kSimulator);
    ASSERT_NE(0, port);
    SetPortMapperPort(port);
    zp::testing::CChildProcess simulator(ZP_BRACKWATER,
                                         {"--headless", "--boot", "--address", kSimulator, "--host",
                                          "127.0.0.1", "--portmapper-port", std::to_string(port),
                                          "--firmware", (m_dir.path() / "Firmware").string()},
                                         m_dir.path(), false);
    // Reading this line also waits for the simulator to be ready; a fetch sent earlier could find
    // nothing listening.
    ASSERT_EQ(0u, simulator.ReadLine().rfind(std::string("ok on line at ") + kSimulator, 0));
    ScriptPortManager(std::string("0 1 1 127.0.0.1 ") + kSimulator);
    const auto r = List(0, kUid, kIds);
    // Having no statistics is a success with an empty list, as in the "no data on the card" row of
    // TheCardsAnswers, here with the simulator in place of a scripted reply.
    EXPECT_HR(S_OK, r.hr);
    EXPECT_EQ(0, r.num);
    EXPECT_TRUE(StoredIds().empty());
    (void)simulator.Command("quit");
    (void)simulator.Wait(5000);
}

// The central server's port manager is not deployed in this site.
class SedgefallEnhancedAlarmNoCentralTest : public SedgefallEnhancedAlarmTest
{
protected:
    // Hides the base class's function, so this suite gets a site of its own whose manifest lacks
    // the port manager.
    static void SetUpTestSuite() { StartSite(false); }
};

TEST_F(SedgefallEnhancedAlarmNoCentralTest, WithoutThePortManagerTheStoredRecordsAreListed)
{
    Seed({{kUid, 100, 0}});
    const auto r = List(0, kUid, kIds);
    // A port manager that cannot be activated gives the same result as one that answers with a
    // failure, and the stored record is listed in both cases.
    EXPECT_HR(kCentralFailed, r.hr);
    EXPECT_THAT(IdsOf(r), ::testing::ElementsAre(100));
    EXPECT_EQ(0u, CardConnects());
}
} // namespace
} // namespace zp::server::test
