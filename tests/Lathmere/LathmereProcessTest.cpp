// Lathmere across processes: the program started by IceGrid in a temporary site with the scripted security
// server; its switches, the start-up sweep, logging through Ice from several threads, the maintenance
// settings and their rights, and a server killed while clients log.
#include "LathmereSiteTest.h"
#include "LathmereTestSupport.h"
#include "SideServerObjects.h"
#include "SideServerSite.h"

#include "Server/SideServer/DatabasePath.h"
#include "Server/ZPLathmere/EventDatabase.h"
#include "Server/ZPLathmere/LathmereIds.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "ObjectStore/Transaction.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "LATHMERELib.h"
#include "ZpTesting.h"

#include <Ice/Exception.h>
#include <Ice/Proxy.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zp::lathmere::test
{
namespace
{
using namespace std::chrono_literals;
using namespace zp::remote;
using zp::remote::test::RunCommand;
using zp::remote::test::WaitFor;
using zp::server::test::CSideServerSite;
namespace L = Zephrin::Lathmere;

// Calls the log object through Ice as a client would, then reads the database file at m_path
// directly to see what was really kept. Each suite starts one site with a script that fixes the
// security server's answers for each token, so a test picks a case by picking a token. An answered
// event can still be staged, so tests wait for the store before they compare it. Tests that need
// old data write it to the file before they create the object, because the creation brings the
// server up.
class LathmereProcessTest : public CLathmereSiteTest
{
protected:
    static void SetUpTestSuite()
    {
        // As the tests use these lines, token 101 is granted whatever it asks, 102 is logged off,
        // and 103 passes the check for right 0 but fails the one for right 4. The user line ties
        // 101 to the service account. Token 104 is left out on purpose of the tests that expect a
        // refusal.
        StartSite("check 101 * 1 0\nuser 101 zpserver\n"
                  "check 102 * 0 30\n"
                  "check 103 0 1 0\n"
                  "check 103 4 0 0\n",
                  "LathmereProcessTests");
    }
    static void TearDownTestSuite() { StopSite(); }

    // Returns a proxy that is null on failure, so callers test it first. The caller declares
    // object before the proxy, so it is destroyed after the proxy and holds the server object for
    // the whole scope.
    static std::shared_ptr<L::ILogEventPrx> Create(std::shared_ptr<CRemoteObject>& object)
    {
        return zp::server::test::CreateServerObject<L::ILogEventPrx>(CLSID_LogEvent, "ILogEvent", object);
    }

    // Polls for at least count events, not exactly count, so callers compare the exact number
    // afterwards. A store that already holds more satisfies it at once.
    bool WaitForStored(size_t count) const
    {
        return WaitFor([&] { return StoredEvents(m_path).size() >= count; }, 30s);
    }
};

TEST_F(LathmereProcessTest, DbInitOverAnExistingFileStartsAfresh)
{
    // Old events make the later checks meaningful: an empty store and a next UID of 0 then show
    // that the file was begun again.
    AddStoredEvents(m_path, {45000.0, 45001.0});
    const auto dbinit = RunCommand("'" + kServer + "' -DBINIT");
    ASSERT_EQ(0, dbinit.status) << dbinit.output;
    EXPECT_EQ(0, NextUID(m_path));
    EXPECT_TRUE(StoredEvents(m_path).empty());
    // No field starts at a valid value, so the defaults compared below must have been read from
    // the new file.
    MaintenanceSettings settings{-1, -1, -1, -1};
    EXPECT_EQ(CALL_OK, GetMaintenanceSettings(m_path, settings));
    EXPECT_EQ((std::vector<LONG>{MAINTENANCE_DAYS, 365, 5000, 1000}),
              (std::vector<LONG>{settings.changeType, settings.daysToLive, settings.eventsToLive,
                                 settings.sizeToLive}));
}

TEST_F(LathmereProcessTest, TheSwitchTextRunsToTheEndOfTheLine)
{
    AddStoredEvents(m_path, {45000.0});
    // Everything after the first dash is one text, here "DBINIT -RegServer", which does not equal
    // DBINIT. The stored event therefore has to survive, although the run still exits with 0.
    const auto both = RunCommand("'" + kServer + "' -DBINIT -RegServer");
    ASSERT_EQ(0, both.status) << both.output;
    EXPECT_EQ(1u, StoredEvents(m_path).size()) << "DBINIT was not carried out";
    zp::reg::CRegistryKey key;
    EXPECT_EQ(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Open(HKEY_CLASSES_ROOT,
                                          "CLSID\\" + StringFromGUID(CLSID_LogEvent) + "\\LocalServer32",
                                          KEY_READ, key));
}

TEST_F(LathmereProcessTest, TheStartUpSweepRemovesResultRootsBeforeServing)
{
    {
        // The enclosing block releases this process's hold on the database before Create brings up
        // the server on the same file.
        std::shared_ptr<zp::objectstore::Database> db;
        ASSERT_HR(S_OK, zp::objectstore::Database::Open(m_path, zp::objectstore::OpenMode::Update, db));
        zp::objectstore::RunTransaction(
            *db, ZP_TX_LABEL("fixture"), zp::objectstore::TransactionKind::Update,
            [](zp::objectstore::Transaction& tx)
            {
                // The bare name, a numbered one and one with a letter after it: the sweep must go
                // by the beginning of the name, not by a number at its end.
                for (const char* name : {"EventList", "EventList17", "EventListX"})
                    tx.SetRoot(name, zp::objectstore::Ref<EventList>(tx.New<EventList>()));
                // This root holds the same type as the three above and yet must stay, so the type
                // alone cannot mark a root for removal.
                tx.SetRoot(kNewEventCollectionRoot, zp::objectstore::Ref<EventList>(tx.New<EventList>()));
            });
    }
    std::shared_ptr<CRemoteObject> object;
    auto log = Create(object);
    ASSERT_TRUE(log);
    // Read without waiting: once Create has returned an object, the sweep must already be
    // complete.
    const auto roots = RootNames(m_path);
    for (const char* gone : {"EventList", "EventList17", "EventListX"})
        EXPECT_EQ(roots.end(), std::find(roots.begin(), roots.end(), gone)) << gone;
    for (const char* kept : {"EventCollection", "NewEventCollection"})
        EXPECT_NE(roots.end(), std::find(roots.begin(), roots.end(), kept)) << kept;
}

class SiteRightsLathmereTest : public LathmereProcessTest
{
protected:
    // Hides the base's set-up to give token 105 every right under an ordinary user name; the
    // inherited tear-down still stops the site.
    static void SetUpTestSuite()
    {
        StartSite("check 101 * 1 0\nuser 101 zpserver\ncheck 105 * 1 0\nuser 105 bob\ncheck 102 * 0 30\n",
                  "SiteRightsLathmereTests");
    }
};

// Internal events are the central server's: another user's session, however many rights it holds, or an
// ended one is refused and nothing is stored; the service account's session is taken. Free events stay
// every session's.
TEST_F(SiteRightsLathmereTest, InternalEventsComeFromTheCentralServerOnly)
{
    std::shared_ptr<CRemoteObject> object;
    auto log = Create(object);
    ASSERT_TRUE(log);
    // Token 105 passes every rights check, so only its user name can cause the refusal. Token 999
    // has no line in the script.
    const struct
    {
        const char* who;
        int token, result;
    } rows[] = {
        {"another user", 105, CALL_NO_PERMISSION},
        {"an unknown token", 999, CALL_NO_PERMISSION},
        {"the service account", 101, CALL_OK},
    };
    for (const auto& r : rows)
    {
        // Reset for each row, so an answer left from the row before cannot pass for this one.
        int result = -1;
        ASSERT_HR(S_OK, log->LogInternalEvent(r.token, 45000.5, 8, r.who, 0x10000, 0, result));
        EXPECT_EQ(r.result, result) << r.who;
    }
    int result = -1;
    ASSERT_HR(S_OK, log->LogEvent(105, 45000.25, 7, "free", 0x1000, result));
    EXPECT_EQ(CALL_OK, result);
    ASSERT_TRUE(WaitForStored(2));
    // The refused calls came before the accepted ones, so with storing in order a wrongly accepted
    // event would show up here as an extra one.
    const auto events = StoredEvents(m_path);
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("the service account", events[0].text);
    EXPECT_EQ("free", events[1].text);
}

// Event texts are bounded: 4,096 bytes are stored whole, a byte more is refused with nothing staged, in
// LogEvent, LogInternalEvent and a batch; a text is never cut. A refused session is told so first.
TEST_F(SiteRightsLathmereTest, EventTextsAreBounded)
{
    std::shared_ptr<CRemoteObject> object;
    auto log = Create(object);
    ASSERT_TRUE(log);
    // The batch interface is a facet of the same Ice object. The unchecked cast makes no remote
    // call, so a missing facet would show only when LogEvents is called.
    auto batch = Ice::uncheckedCast<Zephrin::Lathmere::ILogEventBatchPrx>(log->ice_facet("ILogEventBatch"));
    // One text at the limit, one a byte over it, and one far over it that still fits Ice's default
    // message limit of 1,048,576 bytes, so the server can answer instead of the transport failing.
    const std::string fits(4096, 'a'), over(4097, 'b'), huge(900000, 'c');
    const struct
    {
        const char* what;
        int token;
        const std::string* text;
        int result;
    } rows[] = {
        {"4,096 bytes", 105, &fits, CALL_OK},
        {"4,097 bytes", 105, &over, CALL_BUFFER_TOO_SMALL},
        {"900,000 bytes", 105, &huge, CALL_BUFFER_TOO_SMALL},
        {"too long from an ended session", 102, &huge, CALL_USER_NOT_LOGGED},
    };
    for (const auto& r : rows)
    {
        int result = -1;
        ASSERT_HR(S_OK, log->LogEvent(r.token, 45000.25, 7, *r.text, 0x1000, result)) << r.what;
        EXPECT_EQ(r.result, result) << r.what;
    }
    int result = -1;
    ASSERT_HR(S_OK, log->LogInternalEvent(101, 45000.5, 8, over, 0x10000, 0, result));
    EXPECT_EQ(CALL_BUFFER_TOO_SMALL, result) << "internal";
    int stored = -1;
    // The valid event stands first, so a stored count of 0 shows that a batch is taken whole or
    // not at all.
    ASSERT_HR(S_OK, batch->LogEvents(105, {{45000.75, 9, "short", 0x1000, 0}, {45000.75, 9, over, 0x1000, 0}},
                                     stored, result));
    EXPECT_EQ(CALL_BUFFER_TOO_SMALL, result) << "batch";
    EXPECT_EQ(0, stored);
    // A closing marker: when it is in the store, anything wrongly staged by the calls before it
    // should be there too and would break the count of two.
    ASSERT_HR(S_OK, log->LogEvent(105, 45000.25, 7, "last", 0x1000, result));
    ASSERT_TRUE(WaitForStored(2));
    const auto events = StoredEvents(m_path);
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(fits, events[0].text);
    EXPECT_EQ("last", events[1].text);
}

TEST_F(LathmereProcessTest, LoggingChecksTheSessionAndStoresInOrder)
{
    std::shared_ptr<CRemoteObject> object;
    auto log = Create(object);
    ASSERT_TRUE(log);
    int result = -1;
    ASSERT_HR(S_OK, log->LogEvent(101, 45000.25, 7, "first", 0x1000, result));
    EXPECT_EQ(CALL_OK, result);
    ASSERT_HR(S_OK, log->LogEvent(102, 45000.25, 7, "logged off", 0x1000, result));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, result);
    // The script has no line for 104, which gives a different code from the logged-off 102.
    ASSERT_HR(S_OK, log->LogEvent(104, 45000.25, 7, "refused", 0x1000, result));
    EXPECT_EQ(CALL_NO_PERMISSION, result);
    // The site's default hive holds level 0.
    ASSERT_HR(S_OK, log->LogInternalEvent(101, 45000.5, 8, "internal", 0x10000, 0, result));
    EXPECT_EQ(CALL_OK, result);
    // Differs from the accepted call in its level, 1 against the configured 0. The answer is its
    // own code, not a refusal, and nothing is stored.
    ASSERT_HR(S_OK, log->LogInternalEvent(101, 45000.5, 8, "too high", 0x10000, 1, result));
    EXPECT_EQ(CALL_IGNORED, result);
    ASSERT_TRUE(WaitForStored(2));
    const auto events = StoredEvents(m_path);
    ASSERT_EQ(2u, events.size());
    // Of five calls two are stored, with UIDs 0 and 1, so refused and ignored events use up no
    // number.
    EXPECT_EQ(0, events[0].uid);
    EXPECT_EQ("first", events[0].text);
    EXPECT_EQ(0, events[0].internal);
    EXPECT_EQ(1, events[1].uid);
    EXPECT_EQ("internal", events[1].text);
    EXPECT_EQ(1, events[1].internal);
}

TEST_F(LathmereProcessTest, MaintenanceSettingsNeedTheirRight)
{
    std::shared_ptr<CRemoteObject> object;
    auto log = Create(object);
    ASSERT_TRUE(log);
    int result = -1;
    ASSERT_HR(S_OK, log->SetDatabaseMaintenanceParameters(101, MAINTENANCE_EVENTS, 1, 10, 2, result));
    EXPECT_EQ(CALL_OK, result);
    int type = -1, days = -1, events = -1, size = -1;
    ASSERT_HR(S_OK, log->GetDatabaseMaintenanceParameters(101, type, days, events, size, result));
    EXPECT_EQ(CALL_OK, result);
    // Only the value belonging to the chosen type is taken: events becomes 10, while the 1 and 2
    // passed for days and size leave the defaults 365 and 1000.
    EXPECT_EQ((std::vector<int>{MAINTENANCE_EVENTS, 365, 10, 1000}),
              (std::vector<int>{type, days, events, size}));

    // Token 103 holds a session but not bit 4; 102 was logged off.
    for (const auto& [token, code] :
         std::vector<std::pair<int, int>>{{103, CALL_NO_PERMISSION}, {102, CALL_USER_NOT_LOGGED}})
    {
        ASSERT_HR(S_OK, log->SetDatabaseMaintenanceParameters(token, MAINTENANCE_DAYS, 1, 1, 1, result));
        EXPECT_EQ(code, result);
        ASSERT_HR(S_OK, log->PurgeDatabase(token, result));
        EXPECT_EQ(code, result);
        // Set to -1 so that the zeros expected below prove that a refused read clears all four
        // outputs.
        type = days = events = size = -1;
        ASSERT_HR(S_OK, log->GetDatabaseMaintenanceParameters(token, type, days, events, size, result));
        EXPECT_EQ(code, result);
        EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), (std::vector<int>{type, days, events, size}));
    }
    // Logging needs a session but not the maintenance right, so 103 succeeds here.
    ASSERT_HR(S_OK, log->LogEvent(103, 45000.0, 1, "session only", 0x1, result));
    EXPECT_EQ(CALL_OK, result);
    ASSERT_TRUE(WaitForStored(1));
    // The refused calls asked for MAINTENANCE_DAYS; finding MAINTENANCE_EVENTS in the file shows
    // that they changed nothing.
    MaintenanceSettings settings;
    EXPECT_EQ(CALL_OK, GetMaintenanceSettings(m_path, settings));
    EXPECT_EQ(MAINTENANCE_EVENTS, settings.changeType);
}

TEST_F(LathmereProcessTest, PurgeAnswersAtOnceAndEmptiesTheLog)
{
    AddStoredEvents(m_path, std::vector<DATE>(250, 45000.0));
    std::shared_ptr<CRemoteObject> object;
    auto log = Create(object);
    ASSERT_TRUE(log);
    int result = -1;
    ASSERT_HR(S_OK, log->PurgeDatabase(101, result));
    EXPECT_EQ(CALL_OK, result);
    // Sent straight after the purge is answered, perhaps while old events are still being removed;
    // it must not be swept away with them.
    ASSERT_HR(S_OK, log->LogEvent(101, 45000.0, 1, "after", 0x1, result));
    EXPECT_EQ(CALL_OK, result);
    // WaitForStored(1) would be true at once with 250 old events, so this waits for exactly one
    // event and checks its text.
    EXPECT_TRUE(WaitFor(
        [&]
        {
            const auto events = StoredEvents(m_path);
            return events.size() == 1 && events[0].text == "after";
        },
        30s))
        << StoredEvents(m_path).size();
}

TEST_F(LathmereProcessTest, AKilledServerLosesAndDoublesNoAnsweredEvent)
{
    std::shared_ptr<CRemoteObject> object;
    auto first = Create(object);
    ASSERT_TRUE(first);
    int result = -1;
    // Makes sure the server is up and working before its process is looked up; exactly one must be
    // found, as that is the one killed.
    ASSERT_HR(S_OK, first->LogEvent(101, 45000.0, 0, "warm", 0x1, result));
    const auto pids = s_site->ServerPids(kServer);
    ASSERT_EQ(1u, pids.size());

    constexpr int kThreads = 8;
    std::mutex mutex;
    // Texts whose call returned CALL_OK, shared by all threads under the mutex. These are the
    // events the server has promised to keep.
    std::set<std::string> answered;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Each thread creates its own object, so the server is logging for several clients
                // when it dies. If creation fails, the loop does not run.
                std::shared_ptr<CRemoteObject> mine;
                auto log = Create(mine);
                for (int i = 0; log && !stop; ++i)
                {
                    // Unique for each thread and turn, for example "3:17", so counting equal texts
                    // later reveals a doubled event.
                    const std::string text = std::to_string(t) + ":" + std::to_string(i);
                    int code = -1;
                    // An exception leaving a thread's function would end the whole test program
                    // through std::terminate.
                    try
                    {
                        // Recorded only after the answer arrives. An event whose call was cut off
                        // by the kill is not listed, and may be stored once or not at all.
                        if (log->LogEvent(101, 45000.0, t, text, 0x1, code) == S_OK && code == CALL_OK)
                        {
                            std::lock_guard lock(mutex);
                            answered.insert(text);
                        }
                    }
                    catch (const Ice::Exception&)
                    {
                        return; // the server went away
                    }
                }
            });
    std::this_thread::sleep_for(700ms);
    ::kill(pids[0], SIGKILL);
    // Gives the threads time to run into the lost connection; stop then ends those still looping.
    std::this_thread::sleep_for(200ms);
    stop = true;
    for (auto& t : threads)
        t.join();
    // The next Create must reach a new process, which has to carry on from what the killed one
    // left on disk.
    ASSERT_TRUE(s_site->WaitForServersGone(kServer, 10s));
    // Without a fair number of answered events the checks below would pass while proving little.
    ASSERT_GT(answered.size(), 10u);

    std::shared_ptr<CRemoteObject> again;
    auto log = Create(again);
    ASSERT_TRUE(log);
    ASSERT_HR(S_OK, log->LogEvent(101, 45000.0, 0, "one more", 0x1, result));
    EXPECT_EQ(CALL_OK, result);
    // Waits for staging to empty, not for a count, since the number of events that survived the
    // kill is unknown.
    ASSERT_TRUE(WaitFor([&] { return StagedEvents(m_path).empty(); }, 30s));
    std::map<std::string, int> stored;
    const auto events = StoredEvents(m_path);
    for (size_t i = 0; i < events.size(); ++i)
    {
        ++stored[events[i].text];
        // UIDs must equal positions, 0, 1, 2 and so on, so the restart may neither skip nor reuse
        // a number.
        EXPECT_EQ(static_cast<LONG>(i), events[i].uid);
    }
    // Looking up a missing text adds it with count 0, so a lost event fails here as 0 against 1.
    for (const std::string& text : answered)
        EXPECT_EQ(1, stored[text]) << text;
    // Also covers events that were stored but never answered: they are allowed, but not twice.
    for (const auto& [text, count] : stored)
        EXPECT_EQ(1, count) << text;
    EXPECT_EQ(1, stored["one more"]);
}
} // namespace
} // namespace zp::lathmere::test
