// The interface cache in a client of a site with the side servers' stand-ins and the security server: the
// empty and outside slots, proxies used on several threads, a stand-in disabled at start and filled on a
// later use, a stand-in killed after start and found again through its new process; and the frame's rights
// check and internal events through the cache.
#include "StandInSite.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/SeverityLevel.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "ObjectStore/FaultInjection.h"
#include "Remote/Modal.h"
#include "ZpTesting.h"

#include "SEDGEFALLLib.h"
#include "ZPSecurity.h"

#include <csignal>
#include <sqlite3.h>
#include <thread>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
using zp::remote::Modal;
namespace A = Zephrin::Sedgefall;

// Each test builds its own CServerInterfaceCache, so the slots are filled from the site as it
// stands at that moment; a test that needs a server missing at start changes the site first.
class InterfaceCacheTest : public StandInTest
{
protected:
    std::vector<std::string> ExtraSettings() const override
    {
        return {"Zephrin.InterfaceCache.RefillInterval=300"};
    }
    // Answers 0 both when the slot gives no proxy and when the proxy's process does not answer, so
    // a caller can poll it while a server is being replaced.
    int StandInPid(CServerInterfaceCache& cache, short slot)
    {
        std::shared_ptr<Ice::ObjectPrx> itf;
        if (FAILED(cache.get_interface(slot, itf)) || !itf)
            return 0;
        try
        {
            // The control facet sits on the same object as the slot's interface. The unchecked
            // cast makes no remote call, so Pid() is the first to reach the process.
            return Ice::uncheckedCast<Zephrin::StandIn::IStandInControlPrx>(itf->ice_facet("IStandInControl"))
                ->Pid();
        }
        catch (const Ice::Exception&)
        {
            return 0;
        }
    }
};

TEST_F(InterfaceCacheTest, EmptyAndOutsideSlotsAnswerUnexpected)
{
    CServerInterfaceCache cache;
    std::shared_ptr<Ice::ObjectPrx> itf;
    // The list ends with the limits of short and -1, so a slot number has to be checked before it
    // is used as an index.
    for (short slot : {7, 13, 21, 27, 32, -1, -32768, 32767})
    {
        EXPECT_HR(E_UNEXPECTED, cache.get_interface(slot, itf)) << slot;
        EXPECT_EQ(nullptr, itf);
    }
    // The side servers' and the security server's slots are filled; the modem driver's stay empty.
    for (short slot : {0, 1, 3, 4, 5, 6, 28, 30, 31})
        EXPECT_TRUE(cache.is_filled(slot)) << slot;
    for (short slot : {24, 25, 26, 9, 15, 22, 23})
        EXPECT_FALSE(cache.is_filled(slot)) << slot;
    // A factory slot is no proxy, nor a proxy slot a factory.
    zp::com::ComPtr<IClassFactory> factory;
    // The type of the out parameter picks the overload; a slot of the other kind answers just as
    // an empty one does.
    EXPECT_HR(E_UNEXPECTED, cache.get_interface(SLOT_ALARM_MANAGER, factory));
    EXPECT_HR(E_UNEXPECTED, cache.get_interface(SLOT_QNB_CONFIG, itf));
}

TEST_F(InterfaceCacheTest, TwoThreadsEachGetAProxyThatWorks)
{
    CServerInterfaceCache cache;
    int ids[2] = {0, 0};
    // Preset to a failure, so a thread that returns early without a proxy shows up in the checks
    // after the join.
    HRESULT results[2] = {E_FAIL, E_FAIL};
    std::vector<std::thread> threads;
    // The index is captured by copy because the loop goes on changing it. Each thread writes only
    // its own elements of ids and results, so no lock is needed.
    for (int i = 0; i < 2; ++i)
        threads.emplace_back(
            [&, i]
            {
                std::shared_ptr<Ice::ObjectPrx> itf;
                if (FAILED(cache.get_interface(SLOT_ALARM_MANAGER, itf)))
                    return;
                auto alarms = Ice::uncheckedCast<A::IAlarmManagerPrx>(itf);
                results[i] = Modal([&] { return alarms->NewAlarm({5, 2, "x", 1, 0.0, 0}, 1, ids[i]); });
            });
    for (auto& t : threads)
        t.join();
    EXPECT_HR(S_OK, results[0]);
    EXPECT_HR(S_OK, results[1]);
    // The sum does not depend on which thread came first; the same id given twice would make 2 or
    // 4.
    EXPECT_EQ(3, ids[0] + ids[1]); // ids 1 and 2
}

TEST_F(InterfaceCacheTest, AServerDisabledAtStartIsFilledOnALaterUse)
{
    // Must come before the cache is built, or the slot would already be filled. Both alarm slots
    // depend on this one server, while the log event slot shows that the others are filled
    // regardless.
    ASSERT_TRUE(Server("disable", "Sedgefall"));
    CServerInterfaceCache cache;
    EXPECT_FALSE(cache.is_filled(SLOT_ALARM_MANAGER));
    EXPECT_FALSE(cache.is_filled(SLOT_ALARM_SYNC));
    EXPECT_TRUE(cache.is_filled(SLOT_LOG_EVENT));
    std::shared_ptr<Ice::ObjectPrx> itf;
    EXPECT_HR(E_UNEXPECTED, cache.get_interface(SLOT_ALARM_MANAGER, itf));

    ASSERT_TRUE(Server("enable", "Sedgefall"));
    // The polling matters: the slot is filled by a use of it, so asking again is what brings the
    // proxy. The successful call leaves it in itf for the cast below.
    EXPECT_TRUE(
        zp::testing::Eventually([&] { return SUCCEEDED(cache.get_interface(SLOT_ALARM_SYNC, itf)); }, 20s));
    auto sync = Ice::uncheckedCast<A::IAlarmSyncPrx>(itf);
    A::IdSeq checked;
    short count = 0;
    // An empty id list is enough here, since the call just has to reach a running server.
    EXPECT_HR(S_OK, Modal([&] { return sync->CheckAlarms(1, 5, {}, 0, checked, count); }));
}

TEST_F(InterfaceCacheTest, AServerKilledAfterStartIsFoundThroughItsNewProcess)
{
    CServerInterfaceCache cache;
    const int pid = StandInPid(cache, SLOT_ALARM_MANAGER);
    // Also guards the kill: a pid of 0 would send SIGKILL to the test's own process group.
    ASSERT_GT(pid, 0);
    ASSERT_EQ(0, ::kill(pid, SIGKILL));
    int again = 0;
    // Polls may see 0 while the process is gone. The wait ends once a pid is both positive and
    // different from the killed one, and each poll is also the use that lets the cache look again.
    EXPECT_TRUE(zp::testing::Eventually(
        [&] { return (again = StandInPid(cache, SLOT_ALARM_MANAGER)) > 0 && again != pid; }, 30s));
    EXPECT_NE(pid, again);
}

// The rights check through slot 0: a kicked-off session sets the logged-off flag, whose first refusal
// answers 0x80044009; a following refusal of another token 0x80044005. A granted method runs its body in
// one transaction; a failed body leaves nothing stored; a database exception answers 0x80044000.
class ManagerFrameTest : public InterfaceCacheTest
{
};

TEST_F(ManagerFrameTest, RightsThroughTheCacheAgainstTheSecurityServer)
{
    CServerInterfaceCache cache;
    // The frame's free functions take the cache from this shared pointer, so it has to be set
    // before the first rights check.
    set_interface_cache(&cache);
    const int admin = Login("admin", "adminpass");
    const int victim = Login("zpserver", "serverpw");
    EXPECT_EQ(1, check_rights(admin, 2));
    EXPECT_EQ(1, check_rights(victim, 0));

    // The database the frame opens.
    const std::string db = (m_site->Path() / "frame.db").string();
    {
        // The inner scope drops the test's own handle before the frame opens the same file.
        DatabasePtr created;
        ASSERT_HR(S_OK, create_database(db, 1, created));
    }
    // The frame learns the database path from this registry value, so it is written before
    // server_globals_init reads it.
    const auto set = zp::remote::test::RunCommand(
        Quoted(kBin + "/zp-reg") + " set 'HKLM\\Software\\Kestrow\\YD\\Server' database sz " + Quoted(db));
    ASSERT_EQ(0, set.status) << set.output;
    (void)server_globals_init();
    ASSERT_NE(nullptr, get_database_name());

    EXPECT_HR(S_OK, run_manager_method(admin, 2, ZP_TX_LABEL("frame_ok"),
                                       [](Transaction& tx)
                                       {
                                           tx.SetRoot("stored", std::int64_t{1});
                                           return S_OK;
                                       }));
    EXPECT_HR(ZPS_E_NO_SUCH_ELEMENT, run_manager_method(admin, 2, ZP_TX_LABEL("frame_fail"),
                                                        [](Transaction& tx)
                                                        {
                                                            // Written before the body fails, so that the check
                                                            // below tells a rollback from a body that stored
                                                            // nothing. The lookup fails because the new database
                                                            // has no such element.
                                                            tx.SetRoot("lost", std::int64_t{1});
                                                            CNetworkElement* element = nullptr;
                                                            return lookup_element(4, {}, element);
                                                        }));
    // The body itself succeeds, so the error can come only from the commit. Disarmed afterwards so
    // that the transactions below are not hit.
    zp::objectstore::FaultInjection::Arm(zp::objectstore::FaultPoint::Commit, 1, SQLITE_IOERR);
    EXPECT_HR(ZPS_E_DATABASE_EXCEPTION, run_manager_method(admin, 2, ZP_TX_LABEL("frame_exception"),
                                                           [](Transaction& tx)
                                                           {
                                                               tx.SetRoot("failed", std::int64_t{1});
                                                               return S_OK;
                                                           }));
    zp::objectstore::FaultInjection::Disarm();
    {
        // Reads through a handle of its own, after the three runs: of their roots, only the
        // committed one may be there.
        DatabasePtr check;
        ASSERT_HR(S_OK, open_database(db, true, check));
        EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*check, "check",
                                            [](Transaction& tx)
                                            {
                                                EXPECT_EQ(1, tx.RootInteger("stored"));
                                                EXPECT_FALSE(tx.FindRoot("lost"));
                                                EXPECT_FALSE(tx.FindRoot("failed"));
                                            }));
    }

    // The administrator kicks the second session off.
    auto query = MakeAs<Zephrin::Security::ISecurityQueryExPrx>(CLSID_SecurityQuery, "ISecurityQueryEx");
    auto adminEx = MakeAs<Zephrin::Security::ISecurityAdminExPrx>(CLSID_SecurityAdmin, "ISecurityAdminEx");
    std::shared_ptr<Zephrin::Types::Variant> sessions;
    int code = -1;
    ASSERT_HR(S_OK, Modal([&] { return query->GetLoggedInUsers(admin, sessions, code); }));
    ASSERT_TRUE(sessions && !sessions->bounds.empty());
    // The table is one flat array, column after column, so the cell of row r and column c is at r
    // + c * rows. Column 1 holds the user name and column 3 the session id: with 2 rows, row 1 has
    // its name at 3 and its id at 7.
    const int rows = sessions->bounds[0].cElements;
    int sessionId = 0;
    for (int r = 0; r < rows; ++r)
        if (sessions->variants[static_cast<size_t>(r + rows)]->text == "zpserver")
            sessionId = static_cast<int>(sessions->variants[static_cast<size_t>(r + 3 * rows)]->integer);
    // 0 stands for a name not found in the list.
    ASSERT_NE(0, sessionId);
    ASSERT_HR(S_OK, Modal([&] { return adminEx->KickOffUser(admin, sessionId, 0, code); }));
    ASSERT_EQ(0, code);

    // A body that succeeds, so the failures below come from the rights check before it.
    auto body = [](Transaction&) { return S_OK; };
    EXPECT_HR(ZPS_E_USER_LOGGED_OFF, run_manager_method(victim, 0, ZP_TX_LABEL("kicked"), body));
    // The first refusal took the flag down again. Were it still up, the next token's refusal would
    // be reported as a log-off too.
    EXPECT_FALSE(logged_off_flag());
    EXPECT_HR(ZPS_E_NO_PERMISSION, run_manager_method(123456, 0, ZP_TX_LABEL("other"), body));
    // The cache is a local of this test, so the shared pointer must not outlive it.
    set_interface_cache(nullptr);
}

// Internal events go out through slot 1 when the calling thread's level allows, with its token.
TEST_F(ManagerFrameTest, InternalEventsFollowTheThreadsLevel)
{
    const auto set = zp::remote::test::RunCommand(
        Quoted(kBin + "/zp-reg") +
        " set 'HKLM\\Software\\Kestrow\\YD\\Server' Severity_Level_Action dword 3");
    ASSERT_EQ(0, set.status) << set.output;
    CServerInterfaceCache cache;
    set_interface_cache(&cache);
    // Loads the level set above for this thread, together with the token 77 that its events then
    // carry.
    read_severity_level_action(77);
    EXPECT_HR(S_OK, log_internal_event("sent", 3, 0x10000, 12));
    // Level 3 lets severity 3 through and holds 4 back; S_FALSE means not sent, which is no error.
    EXPECT_HR(S_FALSE, log_internal_event("kept back", 4, 0x10000, 12));
    HRESULT other = E_FAIL;
    // Even severity 0 is held back here, because this thread has not read the level: what the main
    // thread loaded does not carry over. The join makes the result readable.
    std::thread([&] { other = log_internal_event("other thread", 0, 0x10000, 12); }).join();
    EXPECT_HR(S_FALSE, other);
    const auto calls = Control(CLSID_LogEvent)->Calls();
    // One recorded call proves that the two events answered with S_FALSE did not reach the server.
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("LogInternalEvent", calls[0].operation);
    // The trailing space keeps a longer token such as 770 from matching.
    EXPECT_NE(std::string::npos, calls[0].args.find("token=77 "));
    EXPECT_NE(std::string::npos, calls[0].args.find("source=12 text=sent type=65536 severity=3"));
    set_interface_cache(nullptr);
}
} // namespace
} // namespace zp::server::test
