// Sedgefall across processes: the server started by IceGrid in a temporary site with the scripted security
// server, the test process calling as the central server does, recorder clients subscribed to the alarms.
#include "SideServerObjects.h"
#include "SideServerSite.h"

#include "RecorderProcess.h"

#include "Interfaces/Slice/SideServerClasses.h"

#include "Com/ClassRegistry.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "SEDGEFALLLib.h"
#include "ZpTesting.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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
using namespace std::chrono_literals;
using namespace zp::remote;
using ::testing::ElementsAre;
using zp::remote::test::RunCommand;
using zp::sideserver::test::CRecorderProcess;
namespace A = Zephrin::Sedgefall;

// This directory comes from the build through a macro and holds both programs the tests start: the
// recorder named below and the server that Switch runs.
const std::string kSedgefallBin = ZP_SEDGEFALL_BIN_DIR;
const std::string kRecorder = kSedgefallBin + "/zp_sedgefall_recorder";
// These two session numbers have to match the script written in SetUpTestSuite, where the line for
// 7 grants and the line for 8 refuses. Changing one here means changing the script as well.
constexpr int kToken = 7;   // granted every right
constexpr int kRefused = 8; // refused
// The cast is needed because the literal is above the range of a signed 32-bit HRESULT. The
// recorder prints the same codes as eight hex digits, so the code below appears in its replies as
// 0x80042205.
constexpr HRESULT kFailure = static_cast<HRESULT>(0x80042200);
constexpr HRESULT kAlarmNoPermission = static_cast<HRESULT>(0x80042205);

// Splits a recorder line at whitespace. In "call A NewAlarm 1 40 0 0 3 3 Port 1 0x00000000" word 2
// is the call and word 3 the alarm's id. A source name may hold spaces, so only words before it
// have a fixed place; count no further than that.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The site, the server's database path and the list of objects are static and shared by the tests
// of a suite, while the scratch directory is made for each test. Tests are kept apart by SetUp,
// which makes the database anew, so each may expect its first alarm to have id 1.
class SedgefallProcessTest : public ::testing::Test
{
protected:
    // The site comes first, because the database path is built from its path. The server's values
    // and the security script are in place before the client runtime starts, so no test can call
    // with only half of them set. GoogleTest runs this once for each suite, also for the fixture
    // derived from this one, and s_site is then set to a new site.
    static void SetUpTestSuite()
    {
        const std::string manifest = "Sedgefall Sedgefall mta " + StringFromGUID(CLSID_AlarmManager) + "\n";
        s_site = new CSideServerSite(manifest, {"Zephrin.IdleExit=5", "Zephrin.SinkTimeout=1500"});
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
        s_database = (s_site->Path() / "databases" / "ZPAlarm.db").string();
        ASSERT_EQ(ERROR_SUCCESS, CSideServerSite::WriteServerValue("ZPAlarmDatabase", s_database));
        ASSERT_EQ(ERROR_SUCCESS,
                  CSideServerSite::WriteServerValue("Logging", 1u)); // the time conversion's log
        s_site->WriteSecurityScript("check 7 * 1 0\nuser 7 zpserver\ncheck 8 * 0 30\n");
        ASSERT_HR(S_OK, CSideServerSite::StartClient("SedgefallProcessTests"));
    }
    // The client runtime ends first, while the site it was started against still exists; only then
    // is the site deleted.
    static void TearDownTestSuite()
    {
        CRemoteRuntime::Uninitialize();
        delete s_site;
    }

    // DBINIT in front of each test empties the database and starts the ids at 1 again, on which
    // nearly all expected lines rest. It also puts back the file that
    // AMissingDatabaseIsReportedAsAFailure removes.
    void SetUp() override { ASSERT_EQ(0, Switch("-DBINIT").status); }

    // Runs the server program once with switches, apart from the server that answers the calls.
    // The string goes into the command line as it is, so it can carry several switches, as
    // "-DBINIT /converttime" does. TZ=EST5 has no daylight saving rule, which keeps the offset at
    // five hours for every date and makes the converted times independent of the host.
    static zp::remote::test::CommandResult Switch(const std::string& switches)
    {
        return RunCommand("cd " + s_site->Path().string() + " && TZ=EST5 ZP_SITE=" + s_site->Path().string() +
                          " " + kSedgefallBin + "/Sedgefall " + switches);
    }

    // The facet names the interface as text and Prx names it as a type; the two must agree, since
    // nothing here compares them.
    template <class Prx> static std::shared_ptr<Prx> Make(const std::string& facet)
    {
        std::shared_ptr<CRemoteObject> object;
        // The remote creation runs before the lock is taken, so threads create their objects side
        // by side and wait for each other only to append to the list.
        auto proxy = CreateServerObject<Prx>(CLSID_AlarmManager, facet, object);
        // The burst's threads make objects of both interfaces at once: one lock for the one list (a static
        // of this template would be one lock per interface, and two threads would grow the list together).
        std::lock_guard lock(s_objectsMutex);
        s_objects.push_back(object);
        return proxy;
    }

    // A recorder with the objects named, each with one sink of the same name, advised and switched on.
    std::unique_ptr<CRecorderProcess> Recorder(const std::vector<std::string>& objects)
    {
        auto r = std::make_unique<CRecorderProcess>(m_dir.path(), kRecorder);
        // EXPECT is used because GoogleTest's ASSERT macros need a function returning void. A
        // recorder that did not start is therefore still handed back, with the failure already
        // noted.
        EXPECT_TRUE(r->Started()) << "recorder " << kRecorder << " did not start";
        for (const auto& o : objects)
        {
            EXPECT_EQ("create " + o + " 0x00000000",
                      r->Send("create " + o + " " + StringFromGUID(CLSID_AlarmManager)));
            r->Send("sink " + o + " alarms");
            // The object comes first and the sink last. Here both have the same name, but it is
            // the sink's name that the recorder later prints after "call", as the test with A1 and
            // A2 shows. Only word 2 of the reply, the result, is compared.
            const auto line = r->Send("advise " + o + " IAlarmUpdate " + o);
            EXPECT_EQ("0x00000000", Words(line).at(2)) << line;
            // Advising alone is not taken to be enough: the 1 switches the object's notifications
            // on, and a 0 switches them off again.
            EXPECT_EQ("security 0x00000000", r->Send("security " + o + " 1"));
        }
        return r;
    }

    // Waits until the recorder has received count call lines (or a long time passed).
    static std::vector<std::string> CallsUntil(CRecorderProcess& r, std::size_t count)
    {
        std::vector<std::string> calls;
        // Gives up after 600 reads and then returns what it has, so a missing call shows up as a
        // mismatch in the caller's expectation. Each batch is appended whole, so the result can
        // hold more than count lines. Calls that come later stay for the next read, which is why
        // tests that need silence read once more afterwards.
        for (int i = 0; i < 600 && calls.size() < count; ++i)
        {
            auto more = r.Calls(100);
            calls.insert(calls.end(), more.begin(), more.end());
        }
        return calls;
    }

    static int Raise(const std::shared_ptr<A::IAlarmManagerPrx>& m, int uid, int type,
                     const std::string& source, int event, int ack = 0)
    {
        // The -1 is no id the tests expect, so it tells a call that never wrote its result from
        // one that answered 0. A failed call is noted here but does not end the test.
        int id = -1;
        EXPECT_HR(S_OK, Modal(
                            [&] {
                                return m->NewAlarm({uid, type, source, event, 40000.0, ack}, kToken, id);
                            }));
        return id;
    }

    zp::testing::ScratchDir m_dir;
    // A raw pointer owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite and
    // valid for the tests between them.
    static CSideServerSite* s_site;
    static std::string s_database;
    static std::mutex s_objectsMutex;
    // Make returns only the proxy, so this list is what keeps the object handle created with it
    // beyond that call. Nothing here takes entries out, and the list grows with each Make.
    static std::vector<std::shared_ptr<CRemoteObject>> s_objects;
};
CSideServerSite* SedgefallProcessTest::s_site = nullptr;
std::string SedgefallProcessTest::s_database;
std::mutex SedgefallProcessTest::s_objectsMutex;
std::vector<std::shared_ptr<CRemoteObject>> SedgefallProcessTest::s_objects;

TEST_F(SedgefallProcessTest, ChangesReachEveryObjectInOrder)
{
    // One recorder process holds two objects. The four changes below reach each of them, which
    // makes the eight lines awaited further down.
    auto r = Recorder({"A", "B"});
    auto m = Make<A::IAlarmManagerPrx>("IAlarmManager");
    ASSERT_TRUE(m);
    const int id = Raise(m, 40, A::ALARMS_MINOR, "Port 1", 24);
    EXPECT_EQ(1, id);
    EXPECT_HR(S_OK, Modal(
                        [&] {
                            return m->UpdateAlarm(id, {40, A::ALARMS_MAJOR, "", 25, 40001.0, 0}, kToken, 0);
                        }));
    EXPECT_HR(S_OK, Modal(
                        [&] {
                            return m->UpdateAlarm(id, {40, A::ALARMS_WARNING, "", 26, 40002.0, 0}, kToken, 0);
                        }));
    EXPECT_HR(S_OK, Modal(
                        [&] {
                            return m->UpdateAlarm(id, {40, A::ALARMS_CLEARED, "", 27, 40003.0, 0}, kToken, 0);
                        }));
    // Each object's client has a worker of its own, so only each object's own order is fixed.
    const auto calls = CallsUntil(*r, 8);
    for (const std::string object : {"A", "B"})
    {
        std::vector<std::string> own;
        // The prefix ends in a space, so that "A" matches its own lines only and not those of a
        // longer name beginning with A.
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(own),
                     [&](const std::string& line) { return line.rfind("call " + object + " ", 0) == 0; });
        const std::string call = "call " + object + " ";
        // The two numbers before the source are the current and the highest type. MINOR gives 3 3,
        // MAJOR gives 4 4, and WARNING then gives 2 4, since the highest does not fall. Clearing
        // removes the alarm, and its last line carries event 26, the last one stored, not the 27
        // of the clearing call. The updates pass an empty source and the alarm keeps "Port 1".
        EXPECT_THAT(own, ElementsAre(call + "NewAlarm 1 40 0 0 3 3 Port 1 0x00000000",
                                     call + "UpdateAlarm 1 40 0 0 4 4 Port 1 0x00000000",
                                     call + "UpdateAlarm 1 40 0 0 2 4 Port 1 0x00000000",
                                     call + "DeleteAlarm 1 40 26 0x00000000"));
    }
}

TEST_F(SedgefallProcessTest, AFailingSinkIsSwitchedOffUntilItAsksForTheActiveList)
{
    auto r = Recorder({"A"});
    auto m = Make<A::IAlarmManagerPrx>("IAlarmManager");
    // The last number limits the failure to one call: the NewAlarm is answered with the error and
    // the later ActiveAlarm calls with success. Without it, as in the test with two sinks, the
    // sink goes on failing.
    r->Send("answer A 0x80004005 1");
    Raise(m, 40, A::ALARMS_MINOR, "one", 24);
    Raise(m, 41, A::ALARMS_MINOR, "two", 24);
    // Alarm 2 is stored although this client is not told of it. The list asked for below therefore
    // holds both alarms, the missed one included.
    EXPECT_THAT(CallsUntil(*r, 1), ElementsAre("call A NewAlarm 1 40 0 0 3 3 one 0x80004005"));
    EXPECT_TRUE(r->Calls(500).empty()) << "switched off by the first broadcast";
    EXPECT_EQ("sendactive 0x00000000", r->Send("sendactive A 7"));
    EXPECT_THAT(CallsUntil(*r, 2), ElementsAre("call A ActiveAlarm 1 40 0 0 3 3 one 0x00000000",
                                               "call A ActiveAlarm 2 41 0 0 3 3 two 0x00000000"));
    // Asking for the list has also switched the object on again, which only a fresh change can
    // show.
    Raise(m, 42, A::ALARMS_MINOR, "three", 24);
    EXPECT_THAT(CallsUntil(*r, 1), ElementsAre("call A NewAlarm 3 42 0 0 3 3 three 0x00000000"));
    EXPECT_EQ("ping 0x00000000", r->Send("ping A"));
}

TEST_F(SedgefallProcessTest, RefusedSessionsChangeNothing)
{
    auto r = Recorder({"A"});
    auto m = Make<A::IAlarmManagerPrx>("IAlarmManager");
    auto sync = Make<A::IAlarmSyncPrx>("IAlarmSync");
    // The refused call is expected to overwrite this -1 with 0, so a caller never keeps an old id
    // after a refusal.
    int id = -1;
    EXPECT_HR(kAlarmNoPermission, Modal([&] { return m->NewAlarm({40, 3, "x", 24, 1.0, 0}, kRefused, id); }));
    EXPECT_EQ(0, id);
    EXPECT_EQ("sendactive 0x80042205", r->Send("sendactive A 8"));
    // This alarm gets id 1, which shows that the refused NewAlarm used up no id. It also gives the
    // two refused checks below something to remove: granted, an empty list would have taken it
    // away and the recorder would show a DeleteAlarm.
    Raise(m, 40, A::ALARMS_MINOR, "kept", 24);
    A::IdSeq checked;
    short count = 0;
    EXPECT_HR(kAlarmNoPermission,
              Modal([&] { return sync->CheckAlarms(kRefused, 40, {}, 0, checked, count); }));
    EXPECT_HR(kAlarmNoPermission, Modal([&] { return sync->CheckElements(kRefused, {}, 0); }));
    EXPECT_THAT(CallsUntil(*r, 1), ElementsAre("call A NewAlarm 1 40 0 0 3 3 kept 0x00000000"));
    EXPECT_TRUE(r->Calls(300).empty());
}

TEST_F(SedgefallProcessTest, CheckAlarmsAcknowledgesAwayAndZeroesTheUnknown)
{
    auto r = Recorder({"A"});
    auto m = Make<A::IAlarmManagerPrx>("IAlarmManager");
    auto sync = Make<A::IAlarmSyncPrx>("IAlarmSync");
    Raise(m, 40, A::ALARMS_MINOR, "a", 24, 1); // 1: acknowledgement required
    Raise(m, 40, A::ALARMS_MINOR, "a", 24);    // 2
    Raise(m, 41, A::ALARMS_MINOR, "b", 24);    // 3
    // Takes the three NewAlarm lines out of the way, so that the expectations below see only what
    // the checks cause.
    CallsUntil(*r, 3);
    A::IdSeq checked;
    short count = 0;
    // A count larger than the array is bounded by it.
    EXPECT_HR(static_cast<HRESULT>(0x00042207),
              Modal(
                  [&] {
                      // Element 40 has alarms 1 and 2. Alarm 2 is listed and stays, 9 is unknown
                      // and comes back as 0, and 1 is not listed and is removed even though it
                      // required acknowledgement. Alarm 3 belongs to element 41 and is left alone.
                      // The expected code has its top bit clear, so it counts as a success, and
                      // the count comes back as the 5 that was passed although the array has two
                      // entries.
                      return sync->CheckAlarms(kToken, 40, {2, 9}, 5, checked, count);
                  }));
    EXPECT_EQ((A::IdSeq{2, 0}), checked);
    EXPECT_EQ(5, count);
    EXPECT_THAT(CallsUntil(*r, 1), ElementsAre("call A DeleteAlarm 1 40 24 0x00000000"));
    // CheckElements keeps the alarms of the elements listed. An empty list keeps none, so the
    // alarms of 40 and 41 both go, in the order of their ids.
    EXPECT_HR(S_OK, Modal([&] { return sync->CheckElements(kToken, {}, 0); }));
    EXPECT_THAT(CallsUntil(*r, 2), ElementsAre("call A DeleteAlarm 2 40 24 0x00000000",
                                               "call A DeleteAlarm 3 41 24 0x00000000"));
}

TEST_F(SedgefallProcessTest, RenamesAndTheActiveList)
{
    auto r = Recorder({"A"});
    auto m = Make<A::IAlarmManagerPrx>("IAlarmManager");
    // Two alarms on one element, so that a rename can be seen to change both while telling the
    // client only once.
    Raise(m, 40, A::ALARMS_MINOR, "old", 24);
    Raise(m, 40, A::ALARMS_MAJOR, "old", 25);
    CallsUntil(*r, 2);
    EXPECT_HR(S_OK, Modal([&] { return m->UpdateSourceName(40, "new", kToken); }));
    // No alarm belongs to element 77. The call still succeeds, and no UpdateSource line for it
    // appears among the four expected below.
    EXPECT_HR(S_OK, Modal([&] { return m->UpdateSourceName(77, "nobody", kToken); }));
    EXPECT_HR(S_OK, Modal([&] { return m->UpdateSourceName(40, std::string(120, 'n'), kToken); }));
    EXPECT_EQ("sendactive 0x00000000", r->Send("sendactive A 7"));
    // A name of 120 characters is kept and sent as its first 99. The list sent afterwards shows
    // the same cut name on both alarms, so it is stored that way too.
    const std::string cut(99, 'n');
    EXPECT_THAT(CallsUntil(*r, 4), ElementsAre("call A UpdateSource 40 new 0x00000000",
                                               "call A UpdateSource 40 " + cut + " 0x00000000",
                                               "call A ActiveAlarm 1 40 0 0 3 3 " + cut + " 0x00000000",
                                               "call A ActiveAlarm 2 40 0 0 4 4 " + cut + " 0x00000000"));
}

TEST_F(SedgefallProcessTest, AMissingDatabaseIsReportedAsAFailure)
{
    // The file goes after SetUp has made it. The calls below must report this, and not quietly
    // start a new database in its place.
    std::filesystem::remove(s_database);
    auto m = Make<A::IAlarmManagerPrx>("IAlarmManager");
    int id = -1;
    EXPECT_HR(kFailure, Modal([&] { return m->NewAlarm({40, 3, "x", 24, 1.0, 0}, kToken, id); }));
    EXPECT_EQ(0, id);
    EXPECT_HR(kFailure, Modal([&] { return m->UpdateAlarm(1, {40, 4, "x", 24, 1.0, 0}, kToken, 0); }));
    EXPECT_HR(kFailure, Modal([&] { return m->UpdateAckState(1, 1, "", kToken); }));
}

// A file that cannot be opened gives an empty string, the same as an empty file. A log that was
// never written thus fails the comparison with its title line.
std::string ReadLog(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(SedgefallProcessTest, DbInitOverAnExistingDatabaseAndConvertTimeTwice)
{
    auto m = Make<A::IAlarmManagerPrx>("IAlarmManager");
    // Two alarms are stored first, so that DBINIT has to replace a database in use and the id 1
    // expected later can only come from a fresh one.
    EXPECT_EQ(1, Raise(m, 40, A::ALARMS_MINOR, "x", 24));
    EXPECT_EQ(2, Raise(m, 40, A::ALARMS_MINOR, "x", 24));
    const auto log = s_site->Path() / "ZPSedgefallTimeConvert.csv";
    // DBINIT makes a database marked converted: the conversion on the same line converts nothing.
    auto result = Switch("-DBINIT /converttime");
    EXPECT_EQ(0, result.status) << result.output;
    EXPECT_EQ("Zephrin v1.1+ Time Conversion\n", ReadLog(log));
    result = Switch("-ConvertTime");
    EXPECT_EQ(0, result.status) << result.output;
    // The title stands there once, although the conversion has run twice: each run writes the log
    // from the start instead of adding to it.
    EXPECT_EQ("Zephrin v1.1+ Time Conversion\n", ReadLog(log)) << "the second run: only the title";
    // Only the two roots: ids start again at 1 and are not reused after a removal.
    EXPECT_EQ(1, Raise(m, 40, A::ALARMS_MINOR, "x", 24)) << "a fresh database after DBINIT";
    // Acknowledging removes alarm 1 and leaves the database empty. The next alarm is still number
    // 2, so ids do not come from the highest one present.
    EXPECT_HR(S_OK, Modal([&] { return m->UpdateAckState(1, 1, "", kToken); }));
    EXPECT_EQ(2, Raise(m, 40, A::ALARMS_MINOR, "x", 24));
}

// Two records without "timeConverted": both times of each converted from local time (TZ pinned to five hours
// west of UTC) to UTC, the log line by line.
TEST_F(SedgefallProcessTest, ConvertTimeOnTwoRecords)
{
    auto m = Make<A::IAlarmManagerPrx>("IAlarmManager");
    int id = 0;
    ASSERT_HR(S_OK, Modal([&] { return m->NewAlarm({40, 3, "a", 24, 40000.0, 0}, kToken, id); }));
    ASSERT_HR(S_OK, Modal([&] { return m->NewAlarm({41, 3, "b", 24, 40001.5, 0}, kToken, id); }));
    // Only alarm 2 is updated, which sets its update time apart from its alarm time. Alarm 1 keeps
    // the two equal. The log can so show that each field is converted from its own value.
    ASSERT_HR(S_OK, Modal([&] { return m->UpdateAlarm(2, {41, 4, "", 25, 40002.25, 0}, kToken, 0); }));
    // The fixture: a database from before the conversion, without the root "timeConverted".
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(s_database.c_str(), &db));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, "DELETE FROM zp_root WHERE name = 'timeConverted'", nullptr,
                                      nullptr, nullptr));
    // One changed row proves that the mark was there under this name. Were the name to change, the
    // conversion would find nothing to do and this line would tell why.
    EXPECT_EQ(1, sqlite3_changes(db));
    // The connection is closed before the conversion runs in another process and writes to the
    // same file.
    sqlite3_close(db);
    const auto result = Switch("-ConvertTime");
    EXPECT_EQ(0, result.status) << result.output;
    // Times are counted in days, so five hours are 5/24 = 0.208333. 40000.0 becomes 40000.208333,
    // 40001.5 becomes 40001.708333 and 40002.25 becomes 40002.458333.
    EXPECT_EQ("Zephrin v1.1+ Time Conversion\n"
              "ConvertTime(): Number of elements to be converted,2\n"
              "$$$ Converting Alarm 1\n"
              "CAlarm::m_alarmTime,40000.000000,40000.208333\n"
              "CAlarm::m_updateTime,40000.000000,40000.208333\n"
              "$$$ Converting Alarm 2\n"
              "CAlarm::m_alarmTime,40001.500000,40001.708333\n"
              "CAlarm::m_updateTime,40002.250000,40002.458333\n"
              "ConvertTime(): Number of elements converted,2\n",
              ReadLog(s_site->Path() / "ZPSedgefallTimeConvert.csv"));
}

TEST_F(SedgefallProcessTest, UpdateSecurityZeroSwitchesOffWithoutAskingTheSecurityServer)
{
    auto r = Recorder({"A"});
    auto m = Make<A::IAlarmManagerPrx>("IAlarmManager");
    // Creating and switching on the recorder's object may already have asked the security server.
    // Clearing the list here leaves only what the next command causes, and the list is read before
    // Raise, which brings a session of its own.
    s_site->ClearSecurityCalls();
    EXPECT_EQ("security 0x00000000", r->Send("security A 0"));
    EXPECT_THAT(s_site->SecurityCalls(), ::testing::IsEmpty());
    Raise(m, 40, A::ALARMS_MINOR, "quiet", 24);
    EXPECT_TRUE(r->Calls(500).empty()) << "notifications off";
}

TEST_F(SedgefallProcessTest, AnObjectWhoseFirstSinkFailsAndSecondSucceedsStaysOn)
{
    // Built by hand, because Recorder gives each object a single sink with the object's own name,
    // and this test needs two sinks on one object.
    auto r = std::make_unique<CRecorderProcess>(m_dir.path(), kRecorder);
    ASSERT_TRUE(r->Started());
    EXPECT_EQ("create A 0x00000000", r->Send("create A " + StringFromGUID(CLSID_AlarmManager)));
    for (const std::string sink : {"A1", "A2"})
    {
        r->Send("sink " + sink + " alarms");
        EXPECT_EQ("0x00000000", Words(r->Send("advise A IAlarmUpdate " + sink)).at(2));
    }
    EXPECT_EQ("security 0x00000000", r->Send("security A 1"));
    // No limit follows the code, so A1 fails on both alarms.
    r->Send("answer A1 0x80004005");
    auto m = Make<A::IAlarmManagerPrx>("IAlarmManager");
    Raise(m, 40, A::ALARMS_MINOR, "one", 24);
    Raise(m, 41, A::ALARMS_MINOR, "two", 24);
    // One sink that succeeds is enough to keep the object on, and the failing A1 goes on being
    // called for alarm 2. The expectation is unordered because the test fixes no order between the
    // two sinks.
    EXPECT_THAT(CallsUntil(*r, 4),
                ::testing::UnorderedElementsAre("call A1 NewAlarm 1 40 0 0 3 3 one 0x80004005",
                                                "call A2 NewAlarm 1 40 0 0 3 3 one 0x00000000",
                                                "call A1 NewAlarm 2 41 0 0 3 3 two 0x80004005",
                                                "call A2 NewAlarm 2 41 0 0 3 3 two 0x00000000"));
}

// A killed client and a stopped one: the live client gets every change, and a new AlarmManager is made and
// used while the worker waits on the stopped client's sink.
TEST_F(SedgefallProcessTest, DeadClientsHoldUpNobody)
{
    auto live = Recorder({"L"});
    auto killed = Recorder({"K"});
    auto stopped = Recorder({"S"});
    auto m = Make<A::IAlarmManagerPrx>("IAlarmManager");
    // The two signals make two kinds of dead client. A killed process is gone and its connections
    // are closed; a stopped one keeps them open and simply never answers, so a call to it can only
    // run into a time limit.
    killed->Signal(SIGKILL);
    stopped->Signal(SIGSTOP);
    EXPECT_EQ(1, Raise(m, 40, A::ALARMS_MINOR, "one", 24));
    auto made = Make<A::IAlarmManagerPrx>("IAlarmManager");
    ASSERT_TRUE(made);
    EXPECT_EQ(2, Raise(made, 41, A::ALARMS_MINOR, "two", 24));
    // Alarm 1 was raised through the other object. Acknowledging it through the new one shows that
    // the objects work on the same stored alarms.
    EXPECT_HR(S_OK, Modal([&] { return made->UpdateAckState(1, 1, "", kToken); }));
    EXPECT_THAT(CallsUntil(*live, 3), ElementsAre("call L NewAlarm 1 40 0 0 3 3 one 0x00000000",
                                                  "call L NewAlarm 2 41 0 0 3 3 two 0x00000000",
                                                  "call L DeleteAlarm 1 40 24 0x00000000"));
    // A stopped process acts on most signals only after it is continued, so this one is set
    // running before its recorder is destroyed.
    stopped->Signal(SIGCONT);
}

// A second process holds the write lock past the retry limit: CheckAlarms fails and answers the array as it
// came.
TEST_F(SedgefallProcessTest, CheckAlarmsWhileAnotherProcessHoldsTheWriteLock)
{
    auto m = Make<A::IAlarmManagerPrx>("IAlarmManager");
    auto sync = Make<A::IAlarmSyncPrx>("IAlarmSync");
    // Neither 9 nor 8 is this alarm's id, so a check that went through would remove it.
    Raise(m, 40, A::ALARMS_MINOR, "a", 24);
    sqlite3* holder = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(s_database.c_str(), &holder));
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first write.
    // For the server, the test process is the other process holding it.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    A::IdSeq checked;
    short count = 0;
    EXPECT_HR(kFailure, Modal([&] { return sync->CheckAlarms(kToken, 40, {9, 8}, 2, checked, count); }));
    // A successful check would have turned the unknown 9 and 8 into 0. The failed one must not, or
    // the caller would take them for alarms that are gone.
    EXPECT_EQ((A::IdSeq{9, 8}), checked);
    EXPECT_EQ(2, count);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // The recorder starts only after the lock is released. Its list still holds alarm 1, so the
    // failed check removed nothing.
    auto r = Recorder({"A"});
    EXPECT_EQ("sendactive 0x00000000", r->Send("sendactive A 7"));
    EXPECT_THAT(CallsUntil(*r, 1), ElementsAre("call A ActiveAlarm 1 40 0 0 3 3 a 0x00000000"));
}

// Burst: 8 threads raise 10,000 alarms (updating and acknowledging some) while 3 live recorders and a
// stopped one are subscribed; nothing is lost, every live client sees one and the same order. Each live
// recorder is read all along: a recorder whose output is not read blocks in its sink and is switched off.
TEST_F(SedgefallProcessTest, BurstLosesNothing)
{
    std::vector<std::unique_ptr<CRecorderProcess>> recorders;
    // All four use the name "R", each in its own process. Their lines are then equal word for word
    // and whole recordings can be compared with each other.
    for (int i = 0; i < 4; ++i)
        recorders.push_back(Recorder({"R"}));
    recorders[3]->Signal(SIGSTOP);

    constexpr int kThreads = 8;
    constexpr int kPerThread = 1250; // 10,000 alarms in all
    std::mutex mutex;
    std::set<int> removed, kept;
    std::atomic<bool> burstDone{false};
    // The totals are stored before burstDone, so a reader that sees the flag set also sees the
    // final numbers.
    std::atomic<std::size_t> expectedNews{0}, expectedDeletes{0};

    // Each live recorder's calls, read until it has every NewAlarm and every removal (or stays silent long
    // after the burst).
    std::vector<std::vector<std::string>> seen(3);
    // Each reader writes only its own element of seen, and seen is never resized while they run,
    // so the recordings need no lock.
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < 3; ++i)
        readers.emplace_back(
            [&, i]
            {
                std::size_t news = 0, deletes = 0;
                for (int silent = 0; silent < 600;)
                {
                    const auto more = recorders[i]->Calls(100);
                    for (const auto& line : more)
                    {
                        news += line.rfind("call R NewAlarm ", 0) == 0;
                        deletes += line.rfind("call R DeleteAlarm ", 0) == 0;
                    }
                    seen[i].insert(seen[i].end(), more.begin(), more.end());
                    // Silence does not count while alarms are still being raised. After that, 600
                    // empty reads in a row end the reader, so a lost call ends in a failed
                    // comparison and not in a test that hangs.
                    if (!burstDone)
                        continue;
                    if (news >= expectedNews && deletes >= expectedDeletes)
                        break;
                    silent = more.empty() ? silent + 1 : 0;
                }
            });

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                auto m = Make<A::IAlarmManagerPrx>("IAlarmManager");
                for (int i = 0; i < kPerThread; ++i)
                {
                    int id = 0;
                    const HRESULT hr = Modal(
                        [&] {
                            return m->NewAlarm({t, A::ALARMS_MINOR, "s", 24, 1.0, 0}, kToken, id);
                        });
                    // An alarm that could not be raised enters neither set, and the sum asserted
                    // after the joins then falls short of 10,000.
                    if (FAILED(hr) || id <= 0)
                        continue;
                    bool gone = false;
                    // In each thread 125 alarms are updated and 179 acknowledged, the latter for i
                    // from 0 to 1246 in steps of 7. With all calls succeeding that is 8 * 179 =
                    // 1432 removals. The update has to come first, because for i = 0, 70, 140 and
                    // so on the same alarm is then removed.
                    if (i % 10 == 0)
                        (void)Modal(
                            [&] {
                                return m->UpdateAlarm(id, {t, A::ALARMS_MAJOR, "", 25, 2.0, 0}, kToken, 0);
                            });
                    // Only a successful acknowledgement counts as a removal. After a failed one
                    // the alarm is expected to stay, both in the clients' counts and in the final
                    // list.
                    if (i % 7 == 0)
                        gone = SUCCEEDED(Modal([&] { return m->UpdateAckState(id, 1, "", kToken); }));
                    std::lock_guard lock(mutex);
                    (gone ? removed : kept).insert(id);
                }
            });
    for (auto& th : threads)
        th.join();
    expectedNews = removed.size() + kept.size();
    expectedDeletes = removed.size();
    burstDone = true;
    for (auto& th : readers)
        th.join();
    // This stands after both groups of threads are joined, because a failing ASSERT leaves the
    // function, and destroying a std::thread not yet joined ends the whole process.
    ASSERT_EQ(static_cast<std::size_t>(kThreads * kPerThread), removed.size() + kept.size());

    // Every live client: each NewAlarm once, ids rising, before any later change of that alarm.
    for (const auto& calls : seen)
    {
        std::set<int> announced;
        std::size_t deletes = 0;
        int last = 0;
        for (const auto& line : calls)
        {
            const auto words = Words(line);
            const int id = std::stoi(words.at(3));
            if (words[2] == "NewAlarm")
            {
                EXPECT_TRUE(announced.insert(id).second) << "NewAlarm twice: " << line;
                // Ids are given out in the order of the commits, and clients are told in that
                // order. A smaller id after a larger one would mean that two changes changed
                // places on the way.
                EXPECT_GT(id, last);
                last = id;
            }
            else
                EXPECT_TRUE(announced.contains(id)) << "a change before its NewAlarm: " << line;
            deletes += words[2] == "DeleteAlarm";
        }
        EXPECT_EQ(removed.size() + kept.size(), announced.size());
        EXPECT_EQ(removed.size(), deletes);
    }
    // The comparison covers the updates and removals as well as the new alarms, so all three
    // clients saw one sequence.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
    // The stopped client's object was switched off: after it runs again it is told nothing more.
    recorders[3]->Signal(SIGCONT);
    // The threads used elements 0 to 7, so 99 marks this alarm beyond doubt in the search below.
    const int after = Raise(Make<A::IAlarmManagerPrx>("IAlarmManager"), 99, A::ALARMS_MINOR, "after", 24);
    EXPECT_THAT(CallsUntil(*recorders[0], 1),
                ElementsAre("call R NewAlarm " + std::to_string(after) + " 99 0 0 3 3 after 0x00000000"));
    // Calls that had reached the stopped client earlier may still be printed once it runs. The
    // test therefore looks for this one alarm and does not demand silence.
    for (const auto& line : recorders[3]->Calls(500))
        EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr(" 99 0 0 3 3 after")))
            << "the stopped client's object stays switched off";
    // The database holds exactly the alarms not removed.
    EXPECT_EQ("sendactive 0x00000000", recorders[0]->Send("sendactive R 7"));
    kept.insert(after);
    std::set<int> active;
    // The list arrives in pieces and is gathered until it is as long as expected. The silent read
    // at the end then shows that no further alarm follows.
    for (int wait = 0; wait < 600 && active.size() < kept.size(); ++wait)
        for (const auto& line : recorders[0]->Calls(100))
            if (line.rfind("call R ActiveAlarm ", 0) == 0)
                active.insert(std::stoi(Words(line).at(3)));
    EXPECT_EQ(kept, active);
    EXPECT_TRUE(recorders[0]->Calls(300).empty());
}

// Order under load: 4 threads raise alarms for a few sources of a few elements while 4 others clear by source
// name, rename the elements and reconcile them. No client is told of a change to an alarm it has not been
// told of, and each ends with exactly the alarms the database holds. A last raise after all the work marks
// the end of delivery (clients are told in commit order).
TEST_F(SedgefallProcessTest, OrderUnderLoad)
{
    std::vector<std::unique_ptr<CRecorderProcess>> recorders;
    for (int i = 0; i < 2; ++i)
        recorders.push_back(Recorder({"R"}));
    const std::string marker = "call R NewAlarm ";
    std::vector<std::vector<std::string>> seen(recorders.size());
    // 0 means that the closing alarm has not been raised yet; ids start at 1.
    std::atomic<int> endId{0};
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < recorders.size(); ++i)
        readers.emplace_back(
            [&, i]
            {
                for (int silent = 0; silent < 600;)
                {
                    const auto more = recorders[i]->Calls(100);
                    seen[i].insert(seen[i].end(), more.begin(), more.end());
                    silent = more.empty() ? silent + 1 : 0;
                    // The marker is looked for only in the batch just read. If its line came in
                    // before endId was set, the reader ends after 600 silent reads instead. The
                    // recording is complete either way, only the test takes longer.
                    const int end = endId;
                    if (end > 0 &&
                        std::any_of(more.begin(), more.end(),
                                    [&](const std::string& line)
                                    { return line.rfind(marker + std::to_string(end) + " ", 0) == 0; }))
                        break;
                }
            });

    constexpr int kRounds = 60;
    // Gives "Port 0", "Port 1" and "Port 2" in turn. So few names on four elements make raises,
    // clears and renames meet on the same alarms.
    auto source = [](int n) { return "Port " + std::to_string(n % 3); };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&, t]
            {
                auto m = Make<A::IAlarmManagerPrx>("IAlarmManager");
                auto sync = Make<A::IAlarmSyncPrx>("IAlarmSync");
                for (int i = 0; i < kRounds; ++i)
                {
                    // Walks through elements 50 to 53, each thread starting at another one: thread
                    // 6 begins with 52, 53, 50.
                    const int uid = 50 + (t + i) % 4;
                    if (t < 4)
                    {
                        int id = 0;
                        (void)Modal(
                            [&] {
                                return m->NewAlarm({uid, A::ALARMS_MINOR, source(i), 25, 1.0, 0}, kToken, id);
                            });
                    }
                    else if (t == 4 || t == 5)
                        (void)Modal(
                            [&] {
                                // With id 0 the alarm is found by element, source and event, which
                                // is why the event is 25 as in the raises. A rename may have
                                // changed the source in between, so a clear that finds nothing is
                                // normal here and its result is not looked at.
                                return m->UpdateAlarm(0, {uid, A::ALARMS_CLEARED, source(i), 25, 2.0, 0},
                                                      kToken, 0);
                            });
                    else if (t == 6)
                        (void)Modal([&] { return m->UpdateSourceName(uid, source(i + 1), kToken); });
                    else if (i % 6 == 0)
                        (void)Modal([&] { return sync->CheckElements(kToken, {50, 51, 52}, 3); });
                }
            });
    for (auto& th : threads)
        th.join();
    // Raised after the joins, on an element no thread uses, so no clear or reconciliation can
    // remove it and it is the last change the readers wait for.
    endId = Raise(Make<A::IAlarmManagerPrx>("IAlarmManager"), 60, A::ALARMS_MINOR, "end", 24);
    for (auto& th : readers)
        th.join();

    // The active list, then one more raise: its NewAlarm comes after the whole list.
    std::set<int> held;
    EXPECT_EQ("sendactive 0x00000000", recorders[0]->Send("sendactive R 7"));
    // Serves as a fence: once its NewAlarm arrives, the whole list has been read. It is told as a
    // NewAlarm and so does not enter held, which matches the recordings that end before it.
    const int after = Raise(Make<A::IAlarmManagerPrx>("IAlarmManager"), 61, A::ALARMS_MINOR, "after", 24);
    for (bool done = false; !done;)
    {
        const auto more = CallsUntil(*recorders[0], 1);
        // An empty result means that CallsUntil has used up all its reads. Leaving the loop then
        // lets the comparison below report what is missing.
        if (more.empty())
            break;
        for (const auto& line : more)
            if (line.rfind("call R ActiveAlarm ", 0) == 0)
                held.insert(std::stoi(Words(line).at(3)));
            else
                done = done || line.rfind(marker + std::to_string(after) + " ", 0) == 0;
    }
    EXPECT_TRUE(held.contains(endId));
    for (const auto& calls : seen)
    {
        // Replays one client's lines as the client would: NewAlarm adds an id, DeleteAlarm takes
        // it out, and what remains is its view of the active alarms.
        std::set<int> shown;
        for (const auto& line : calls)
        {
            const auto words = Words(line);
            // In an UpdateSource line this word is the element and not an alarm. Such lines pass
            // through none of the branches below.
            const int id = std::stoi(words.at(3));
            if (words[2] == "NewAlarm")
            {
                EXPECT_TRUE(shown.insert(id).second) << line;
            }
            else if (words[2] == "UpdateAlarm")
            {
                EXPECT_TRUE(shown.contains(id)) << "not told of before: " << line;
            }
            else if (words[2] == "DeleteAlarm")
            {
                // erase returns how many ids it took out, so 0 means a removal of an alarm the
                // client did not have at that point.
                EXPECT_EQ(1u, shown.erase(id)) << "not told of before: " << line;
            }
        }
        // The sets run to hundreds of ids: name the ones that differ, with the client's lines about them.
        std::vector<int> onlyHeld, onlyShown;
        std::set_difference(held.begin(), held.end(), shown.begin(), shown.end(),
                            std::back_inserter(onlyHeld));
        std::set_difference(shown.begin(), shown.end(), held.begin(), held.end(),
                            std::back_inserter(onlyShown));
        std::ostringstream differ;
        for (const int id : onlyHeld)
            differ << " held only: " << id;
        for (const int id : onlyShown)
            differ << " shown only: " << id;
        for (const auto& line : calls)
        {
            const auto words = Words(line);
            const int id = std::stoi(words.at(3));
            if (std::count(onlyHeld.begin(), onlyHeld.end(), id) +
                std::count(onlyShown.begin(), onlyShown.end(), id))
                differ << "\n  " << line;
        }
        EXPECT_EQ(held, shown) << "the client ends with the alarms the database holds:" << differ.str();
    }
    EXPECT_EQ(seen[0], seen[1]);
    // Without a single removal the comparisons above would hold without having tested clears
    // against raises.
    EXPECT_TRUE(std::any_of(seen[0].begin(), seen[0].end(),
                            [](const std::string& line)
                            { return line.rfind("call R DeleteAlarm ", 0) == 0; }))
        << "the clears and reconciliations removed something";
}
// Cases of issue-found faults and gaps, in the same site: the classes' registration and the rule that only
// allowDeEscalation == 1 de-escalates.
class OutsideFaultsSedgefallProcessTest : public SedgefallProcessTest
{
};

// RegServer writes EnhancedAlarm under the ProgIDs its callers create it by, and UnregServer takes them away.
TEST_F(OutsideFaultsSedgefallProcessTest, EnhancedAlarmIsRegisteredAsSedgefallEnhancedAlarm)
{
    const std::string clsid = StringFromGUID(CLSID_EnhancedAlarm);
    // A missing key and a missing value give different texts, so a failed expectation shows which
    // of the two it was, and a check for an absent key cannot pass on a key without a value.
    auto value = [](const std::string& path, const std::string& name = "") -> std::string
    {
        zp::reg::CRegistryKey key;
        if (zp::reg::CRegistryKey::Open(HKEY_CLASSES_ROOT, path, KEY_READ, key) != ERROR_SUCCESS)
            return "(no key)";
        return key.ReadString(name).value_or("(no value)");
    };
    const auto registered = Switch("-RegServer");
    ASSERT_EQ(0, registered.status) << registered.output;
    CLSID found{};
    EXPECT_HR(S_OK, CLSIDFromProgID("Sedgefall.EnhancedAlarm.1", &found));
    EXPECT_EQ(clsid, StringFromGUID(found));
    EXPECT_HR(S_OK, CLSIDFromProgID("Sedgefall.EnhancedAlarm", &found));
    EXPECT_EQ(clsid, StringFromGUID(found));
    // The name without a version leads to the versioned one through CurVer, and the class id leads
    // back to both names, so the three entries have to agree.
    EXPECT_EQ("Sedgefall.EnhancedAlarm.1", value("Sedgefall.EnhancedAlarm\\CurVer"));
    EXPECT_EQ("Sedgefall.EnhancedAlarm.1", value("CLSID\\" + clsid + "\\ProgID"));
    EXPECT_EQ("Sedgefall.EnhancedAlarm", value("CLSID\\" + clsid + "\\VersionIndependentProgID"));
    EXPECT_EQ("(no key)", value("EnhancedAlarm.EnhancedAlarm.1"));
    // The alarm manager keeps its own.
    EXPECT_HR(S_OK, CLSIDFromProgID("AlarmManager.AlarmManager.1", &found));
    EXPECT_EQ(StringFromGUID(CLSID_AlarmManager), StringFromGUID(found));

    const auto unregistered = Switch("-UnregServer");
    ASSERT_EQ(0, unregistered.status) << unregistered.output;
    EXPECT_EQ("(no key)", value("Sedgefall.EnhancedAlarm.1"));
    EXPECT_EQ("(no key)", value("Sedgefall.EnhancedAlarm"));
    // Registered again, as the site's other tests find it.
    EXPECT_EQ(0, Switch("-RegServer").status);
}

// A MAJOR alarm updated to MINOR: only allowDeEscalation 1 keeps it as cleared with MINOR as its highest;
// 0 and 2 (and -1) leave MAJOR the highest with MINOR current.
TEST_F(OutsideFaultsSedgefallProcessTest, OnlyAllowDeEscalationOneDeEscalates)
{
    struct Row
    {
        int allow;
        std::string types; // current and highest as the clients are told them
    };
    // MAJOR is 4, MINOR 3 and cleared 1. Only with 1 does the highest fall from 4 to 3, and the
    // alarm is then told as cleared through an UpdateAlarm and not removed. The 2 and -1 show that
    // the test is for exactly 1 and not for any value other than 0.
    const Row rows[] = {{0, "3 4"}, {1, "1 3"}, {2, "3 4"}, {-1, "3 4"}};
    auto r = Recorder({"A"});
    auto m = Make<A::IAlarmManagerPrx>("IAlarmManager");
    for (const Row& row : rows)
    {
        SCOPED_TRACE("allowDeEscalation " + std::to_string(row.allow));
        // Each row raises an alarm of its own, so the highest type left by one row has no effect
        // on the next.
        const int id = Raise(m, 40, A::ALARMS_MAJOR, "Port 1", 25);
        ASSERT_GT(id, 0);
        EXPECT_HR(
            S_OK,
            Modal(
                [&] {
                    return m->UpdateAlarm(id, {40, A::ALARMS_MINOR, "", 24, 40001.0, 0}, kToken, row.allow);
                }));
        const std::string call = "call A ";
        // The two lines of a row are read completely before the next row starts, which leaves
        // nothing behind for its expectation.
        EXPECT_THAT(CallsUntil(*r, 2),
                    ElementsAre(call + "NewAlarm " + std::to_string(id) + " 40 0 0 4 4 Port 1 0x00000000",
                                call + "UpdateAlarm " + std::to_string(id) + " 40 0 0 " + row.types +
                                    " Port 1 0x00000000"));
    }
}
} // namespace
} // namespace zp::server::test
