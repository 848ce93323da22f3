// The managers' method frame with a test element operation: refusals and the logged-off flag, the lookup
// and the status check by method kind, the two rights of AddJBNPort, the port backup lock, abort or commit
// of a failed operation, a database error and a busy database in the body, the version output, and the
// permission value of every method row.
#include "ElementManagerFixture.h"

#include "Server/ZPServer/ElementServer/ElementManagers/BackupLock.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerMethods.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"

#include "ObjectStore/FaultInjection.h"

#include <sqlite3.h>

#include <map>
#include <string>
#include <tuple>

namespace zp::server::testing
{
namespace
{
using M = ManagerClass;
using zp::objectstore::FaultInjection;
using zp::objectstore::FaultPoint;

// No test here grants kOther a right, so its refusal shows what a token without rights gets, while
// kToken is given just the rights each test needs.
constexpr LONG kToken = 101;
constexpr LONG kOther = 102;

// The default options: a failing result from the operation aborts the transaction, so its changes
// are not stored.
ElementMethodOptions Aborting()
{
    return {};
}
// With abortOnFailure off, a failing result is still returned to the caller, but what the
// operation changed before it is committed.
ElementMethodOptions Committing()
{
    ElementMethodOptions options;
    options.abortOnFailure = false;
    return options;
}
// The options keep the address of the caller's variable, not its value, so the variable must
// outlive the method call that uses them.
ElementMethodOptions WithVersion(LONG& version)
{
    ElementMethodOptions options;
    options.version = &version;
    return options;
}

// Each test starts with one unit, one card under it and one port under that card. Tests that need
// a second branch or an unconnected port add it themselves.
class ManagerFrameTest : public ElementManagerTest
{
protected:
    void SetUp() override
    {
        ElementManagerTest::SetUp();
        // The elements are made from the top down, because each call takes the uid of the parent
        // made just before it.
        m_unit = AddUnit();
        m_card = AddCard(m_unit, 3);
        m_port = AddPort(m_card, 1);
    }

    // A port method whose operation counts its calls, stores `mark` in the port's location and answers
    // `result`.
    HRESULT PortMethod(std::string_view iface, std::string_view method, LONG token, LONG uid,
                       HRESULT result = S_OK, ElementMethodOptions options = {}, const char* mark = "written")
    {
        // The operation captures `result` and `mark` by value and the fixture by reference, so the
        // count it raises stays readable after the method has returned, whatever the method
        // answered.
        return run_element_method(
            M::JBNPortManager, iface, method, token, ZP_TX_LABEL("test_jbn_port_mgr"), uid,
            [&, result, mark](Transaction&, CNetworkElement& element)
            {
                // This counts runs of the operation, not calls of the method: a call refused by
                // lock, rights, lookup or status leaves it as it was.
                ++m_ran;
                // The change is made before `result` is returned, so with a failing result the
                // stored location tells whether the frame aborted or committed.
                element.m_general.m_location = os_CString(mark);
                // A fixed counter makes the version output predictable: a method given a version
                // variable is expected to hand out 41 + 1 = 42.
                element.m_editVersion = 41;
                return result;
            },
            options);
    }
    // Reads the location back through a separate call after the method has ended, so a test sees
    // what was stored and not what the operation had in hand.
    std::string Location(LONG uid)
    {
        std::string text;
        EXPECT_HR(S_OK,
                  With(uid, [&](Transaction&, CNetworkElement& e) { text = e.m_general.m_location.str(); }));
        return text;
    }

    LONG m_unit = 0;
    LONG m_card = 0;
    LONG m_port = 0;
    // Counts over the whole test, so later checks compare with the sum of the calls so far.
    int m_ran = 0;
};

TEST_F(ManagerFrameTest, LoggedOffRefusalOnceThenAPlainRefusal)
{
    m_rights.MarkLoggedOff(kToken);
    EXPECT_HR(ZPS_E_USER_LOGGED_OFF, PortMethod("IJBNPortProperties", "GetAll", kToken, m_port));
    // The flag must be down again once the logged-off answer has been given; the next call, with
    // another token, has to get the plain refusal.
    EXPECT_FALSE(logged_off_flag());
    EXPECT_HR(ZPS_E_NO_PERMISSION, PortMethod("IJBNPortProperties", "GetAll", kOther, m_port));
    EXPECT_EQ(0, m_ran);
}

TEST_F(ManagerFrameTest, MissingPermissionCheckRefusesWithoutATransaction)
{
    // With the permission check missing, even a token that was granted everything is refused, so
    // the grant on the next line must make no difference.
    m_rights.SetMissing(true);
    m_rights.GrantAll(kToken);
    FaultInjection::Arm(FaultPoint::Step, 1, SQLITE_IOERR, true); // any database work would fail
    EXPECT_HR(ZPS_E_NO_PERMISSION, PortMethod("IJBNPortProperties", "SetAll", kToken, m_port));
    // The armed fault would have fired at the first database step. A count of 0 therefore shows
    // that the refusal came before any transaction work, not merely before the operation.
    EXPECT_EQ(0, FaultInjection::Fired());
    EXPECT_EQ(0, m_ran);
}

TEST_F(ManagerFrameTest, AnotherKindOrAnUnknownUidIsNoSuchElement)
{
    m_rights.GrantAll(kToken);
    // The card's uid exists but belongs to another kind of element, and the port manager answers
    // it just like the uid below that was never handed out.
    EXPECT_HR(ZPS_E_NO_SUCH_ELEMENT, PortMethod("IJBNPortProperties", "GetAll", kToken, m_card));
    EXPECT_HR(ZPS_E_NO_SUCH_ELEMENT, PortMethod("IJBNPortProperties", "GetAll", kToken, 987654));
    // MVReadTrace asks for no right, so token 0 gets past the rights check and it is the lookup
    // that refuses the card.
    EXPECT_HR(ZPS_E_NO_SUCH_ELEMENT, PortMethod("IWendleData", "MVReadTrace", 0, m_card));
    EXPECT_EQ(0, m_ran);
}

// A port whose card is not connected yet: the checked methods answer 0x80044010; a connection-id method
// and the checked method without status check reach the element.
TEST_F(ManagerFrameTest, NotConnectedPortByMethodKind)
{
    m_rights.GrantAll(kToken);
    // The last argument leaves the port unconnected. It is otherwise an ordinary port under the
    // same card, so the differing answers below come from the method alone.
    const LONG waiting = AddPort(m_card, 2, false);
    const struct
    {
        const char* iface;
        const char* method;
        HRESULT expected;
    } cases[] = {
        {"IJBNPortProperties", "GetAll", ZPS_E_WAITING_ON_PARENT},
        {"IJBNPortProperties", "SetAll", ZPS_E_WAITING_ON_PARENT},
        {"IWendleData", "MVConnect", ZPS_E_WAITING_ON_PARENT},
        {"IBroadcastEdit", "AnyPortMethod", ZPS_E_WAITING_ON_PARENT},
        {"IWendleData", "MVGetMonitoringPlan", S_OK},
        {"IWendleData", "MVReadTrace", S_OK},
        {"ISpectrumAnalyzerData", "SAPutRBW", S_OK},
        {"IJBNPortProperties", "GetJBNPortID", S_OK},
    };
    int reached = 0;
    for (const auto& c : cases)
    {
        EXPECT_HR(c.expected, PortMethod(c.iface, c.method, kToken, waiting)) << c.iface << "." << c.method;
        // The comparison adds 1 for a case that should reach the element and 0 for a refused one.
        // After the four refused cases both counts are 0, and after the last case both are 4, so a
        // refused method that still ran its operation would show at its own row.
        reached += c.expected == S_OK;
        EXPECT_EQ(reached, m_ran) << c.method;
    }
    // The element's own status word is not passed on; a frame that asks for it gets it.
    FrameCall call{true,
                   kToken,
                   find_manager_method(M::JBNPortManager, "IJBNPortProperties", "GetAll")->permissions(),
                   ZP_TX_LABEL("own_status"),
                   true,
                   {}};
    // The rights are those of GetAll and only the status check differs: OwnStatus in place of the
    // check that the method's own row brings.
    ElementTarget target{waiting, nullptr, StatusCheck::OwnStatus, nullptr};
    EXPECT_HR(ZPS_E_WAITING_ON_PARENT,
              run_element_frame(call, target, [](Transaction&, CNetworkElement&) { return S_OK; }));
    // Until here the own status and the fixed answer are the same code, so they cannot be told
    // apart. Storing another status word in the element separates them.
    ASSERT_HR(S_OK,
              With(waiting, [](Transaction&, CNetworkElement& e) { e.m_statusWord = ZPS_S_NOT_CONNECTED; }));
    EXPECT_HR(ZPS_S_NOT_CONNECTED,
              run_element_frame(call, target, [](Transaction&, CNetworkElement&) { return S_OK; }));
    // The stored word is still ZPS_S_NOT_CONNECTED, yet the ordinary method keeps to its fixed
    // answer.
    EXPECT_HR(ZPS_E_WAITING_ON_PARENT, PortMethod("IJBNPortProperties", "GetAll", kToken, waiting));
}

// AddJBNPort asks 2 first, then 0x400; a token with 0x400 alone is refused before any database work.
TEST_F(ManagerFrameTest, AddJBNPortNeedsBothRightsTwoFirst)
{
    // The token holds the second right but not the first, so a frame that asked 0x400 first would
    // put a different value in the record checked below.
    m_rights.Grant(kToken, 0x400);
    FaultInjection::Arm(FaultPoint::Step, 1, SQLITE_IOERR, true);
    bool ran = false;
    EXPECT_HR(ZPS_E_NO_PERMISSION, run_frame(frame_call(M::JBNPortManager, "IJBNPortManagement", "AddJBNPort",
                                                        kToken, ZP_TX_LABEL("add_jbn_port_to_mgr")),
                                             [&](Transaction&)
                                             {
                                                 ran = true;
                                                 return S_OK;
                                             }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(0, FaultInjection::Fired());
    // One question means that the refusal at 2 ended the check and 0x400 was not asked.
    ASSERT_EQ(1u, m_rights.Calls());
    EXPECT_EQ(2u, m_rights.Asked()[0].second);
    // The step fault was armed to stay, so it must go before the second call, which is expected to
    // run its transaction.
    FaultInjection::Disarm();

    // The 0x400 granted above must still hold beside this one, since the call now has to pass both
    // questions.
    m_rights.Grant(kToken, 2);
    EXPECT_HR(S_OK, run_frame(frame_call(M::JBNPortManager, "IJBNPortManagement", "AddJBNPort", kToken,
                                         ZP_TX_LABEL("add_jbn_port_to_mgr")),
                              [&](Transaction&)
                              {
                                  ran = true;
                                  return S_OK;
                              }));
    EXPECT_TRUE(ran);
    // The record runs on from the refused call: 1 question there and 2 here make 3, so entries 1
    // and 2 belong to this call.
    ASSERT_EQ(3u, m_rights.Calls());
    EXPECT_EQ(2u, m_rights.Asked()[1].second);
    EXPECT_EQ(0x400u, m_rights.Asked()[2].second);
}

// The port lock on unit u: a write under u is refused before its rights; a port under v and a port the
// hierarchy cannot place run.
TEST_F(ManagerFrameTest, PortBackupLock)
{
    const LONG otherUnit = AddUnit();
    const LONG otherPort = AddPort(AddCard(otherUnit, 1), 1);
    const LONG unplaced = AddPort(m_card, 3);
    // The port is taken out of the hierarchy only. Its element stays in the database, so the write
    // below still finds it, but the lock check can no longer tell which unit it belongs to.
    m_hierarchy->Remove(unplaced);
    set_backup_lock(BackupLockKind::Ports, {true, m_unit});
    // SetAll asks for right 1, which this token lacks. Were the rights checked before the lock,
    // the first call would answer ZPS_E_NO_PERMISSION instead of the lock's code.
    m_rights.Grant(kToken, 0);

    // The options abort on failure, pass no version variable and carry the lock check. The check
    // is bound to a uid of its own, so it must be given the same uid as the method call.
    auto lock = [](LONG uid) {
        return ElementMethodOptions{true, nullptr, backup_lock_check(BackupLockKind::Ports, uid)};
    };
    EXPECT_HR(ZPS_E_PORT_BACKUP_LOCKED,
              PortMethod("IJBNPortProperties", "SetAll", kToken, m_port, S_OK, lock(m_port)));
    // No question was asked, which proves the order: lock first, rights after.
    EXPECT_EQ(0u, m_rights.Calls());
    EXPECT_EQ(0, m_ran);

    // From here on the rights suffice, so the lock alone decides whether a write runs.
    m_rights.Grant(kToken, 1);
    EXPECT_HR(S_OK, PortMethod("IJBNPortProperties", "SetAll", kToken, otherPort, S_OK, lock(otherPort)));
    EXPECT_HR(S_OK, PortMethod("IJBNPortProperties", "SetAll", kToken, unplaced, S_OK, lock(unplaced)));
    EXPECT_EQ(2, m_ran);

    // A default lock value lifts the lock, and the same write on the same port that was refused
    // above now succeeds.
    set_backup_lock(BackupLockKind::Ports, {});
    EXPECT_HR(S_OK, PortMethod("IJBNPortProperties", "SetAll", kToken, m_port, S_OK, lock(m_port)));
    // The card lock asks one parent step.
    set_backup_lock(BackupLockKind::Cards, {true, m_unit});
    // One step up from the card is the locked unit, so the card is refused.
    EXPECT_HR(ZPS_E_CARD_BACKUP_LOCKED, check_backup_lock(BackupLockKind::Cards, m_card));
    // One step up from the port is the card, not the unit, so the card lock does not reach it,
    // although the port lock on the same unit did.
    EXPECT_HR(S_OK, check_backup_lock(BackupLockKind::Cards, m_port));
}

TEST_F(ManagerFrameTest, FailedOperationAbortsOrCommitsAsTheMethodSays)
{
    m_rights.GrantAll(kToken);
    // The cast is needed because the literal is unsigned and above the range of a signed 32-bit
    // HRESULT; its top bit is what marks it as a failure.
    constexpr HRESULT kFailure = static_cast<HRESULT>(0x80044022u);
    EXPECT_HR(kFailure,
              PortMethod("IJBNPortProperties", "SetAll", kToken, m_port, kFailure, Aborting(), "aborted"));
    // The aborting call has to come first: the location is still empty here only because nothing
    // has been committed to it yet.
    EXPECT_EQ("", Location(m_port));
    EXPECT_HR(kFailure,
              PortMethod("IJBNPortProperties", "SetAll", kToken, m_port, kFailure, Committing(), "kept"));
    EXPECT_EQ("kept", Location(m_port));
}

TEST_F(ManagerFrameTest, DatabaseErrorInTheBodyStoresNothing)
{
    m_rights.GrantAll(kToken);
    const HRESULT hr = run_element_method(
        M::JBNPortManager, "IJBNPortProperties", "SetAll", kToken, ZP_TX_LABEL("set_prop_jbn_port_mgr"),
        m_port,
        [&](Transaction& tx, CNetworkElement& element)
        {
            // The body changes both the element and a database root before the error, so the
            // checks at the end can tell whether both are undone.
            element.m_general.m_location = os_CString("lost");
            tx.SetRoot("UID", std::int64_t{777});
            // Armed inside the body, so the first write to fail is one made after the changes
            // above, not one the frame made on its way to the element.
            FaultInjection::Arm(FaultPoint::Write, 1, SQLITE_IOERR);
            tx.SetRoot("frameTest", std::int64_t{1});
            return S_OK;
        },
        Committing());
    EXPECT_HR(ZPS_E_DATABASE_EXCEPTION, hr);
    FaultInjection::Disarm();
    EXPECT_EQ("", Location(m_port));
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*m_db, "check",
                                        [](Transaction& tx) { EXPECT_NE(777, tx.RootInteger("UID")); }));
}

TEST_F(ManagerFrameTest, BusyDatabaseRerunsFromTheLookupUpToTheLimit)
{
    m_rights.GrantAll(kToken);
    std::vector<std::string> errors;
    // The sink holds a reference to the local vector, so it must be taken back before the test
    // ends.
    set_database_error_sink([&](const std::string& line) { errors.push_back(line); });
    // One busy write: the body runs again, lookup included, and its second run is stored.
    int lookups = 0;
    // The counter sits in the lookup's callback and not in the body, so a rerun that kept the
    // element found by the first run would leave it at 1.
    const HRESULT once = run_element_frame(frame_call(M::JBNPortManager, "IJBNPortProperties", "SetAll",
                                                      kToken, ZP_TX_LABEL("set_prop_jbn_port_mgr")),
                                           ElementTarget{m_port,
                                                         [&](CNetworkElement&)
                                                         {
                                                             ++lookups;
                                                             return true;
                                                         },
                                                         StatusCheck::NotConnected, nullptr},
                                           [&](Transaction& tx, CNetworkElement& element)
                                           {
                                               element.m_general.m_location = os_CString("second");
                                               // The lookup comes before the body, so the counter
                                               // is 1 only in the first run. Arming the fault just
                                               // then lets the second run write and commit.
                                               if (lookups == 1)
                                               {
                                                   FaultInjection::Arm(FaultPoint::Write, 1, SQLITE_BUSY);
                                                   tx.SetRoot("frameTest", std::int64_t{1});
                                               }
                                               return S_OK;
                                           });
    EXPECT_HR(S_OK, once);
    EXPECT_EQ(2, lookups);
    EXPECT_EQ("second", Location(m_port));

    // Busy at every commit from the first run on: the body runs again each time, until the limit.
    lookups = 0;
    // Same call as above, but now the fault hits the commit instead of a write and stays armed, so
    // no rerun can succeed.
    const HRESULT always =
        run_element_frame(frame_call(M::JBNPortManager, "IJBNPortProperties", "SetAll", kToken,
                                     ZP_TX_LABEL("set_prop_jbn_port_mgr")),
                          ElementTarget{m_port,
                                        [&](CNetworkElement&)
                                        {
                                            ++lookups;
                                            return true;
                                        },
                                        StatusCheck::NotConnected, nullptr},
                          [&](Transaction&, CNetworkElement& element)
                          {
                              element.m_general.m_location = os_CString("never");
                              // Arming once is enough because the fault persists. It is done
                              // inside the body so that the first run already fails at its commit.
                              if (lookups == 1)
                                  FaultInjection::Arm(FaultPoint::Commit, 1, SQLITE_BUSY, true);
                              return S_OK;
                          });
    // The fault must be gone before the location is read, since that read goes to the database
    // again.
    FaultInjection::Disarm();
    set_database_error_sink(nullptr);
    EXPECT_HR(ZPS_E_DATABASE_EXCEPTION, always);
    EXPECT_EQ(11, lookups); // the first run and ten retries
    // The location still holds what the first half stored; none of the eleven runs left its own
    // text behind.
    EXPECT_EQ("second", Location(m_port));
    // This stops the test when no line was reported, because back() on an empty vector is
    // undefined.
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(std::string::npos, errors.back().find("The transaction was retried more than 10 times"))
        << errors.back();
}

TEST_F(ManagerFrameTest, VersionOutputIsSetAfterAFailedOperation)
{
    m_rights.GrantAll(kToken);
    // The start value 5 is neither of the expected outputs, 42 and 0, so an output that was left
    // alone would be noticed.
    LONG version = 5;
    constexpr HRESULT kFailure = static_cast<HRESULT>(0x80044021u);
    EXPECT_HR(kFailure, PortMethod("IJBNPortProperties", "VerifyAndSetAll", kToken, m_port, kFailure,
                                   WithVersion(version)));
    EXPECT_EQ(42, version); // the operation's counter 41, plus one
    version = 5;
    // The card is not a port, so the operation does not run and there is no counter to report; the
    // output is then cleared to 0 and does not keep the caller's 5.
    EXPECT_HR(ZPS_E_NO_SUCH_ELEMENT, PortMethod("IJBNPortProperties", "VerifyAndSetAll", kToken, m_card, S_OK,
                                                WithVersion(version)));
    EXPECT_EQ(0, version);
}

// Each row against the managers' permission table: "-" for no rights check, else the values in order. The
// rights as the real interfaces ask them are OutsideFaultsManagerRightsTest's.
TEST_F(ManagerFrameTest, PermissionOfEveryMethodRow)
{
    using Key = std::tuple<M, std::string, std::string>;
    // The map is built by a function called on the spot, so it can be filled step by step and
    // still be const for the checks.
    const std::map<Key, std::vector<DWORD>> expected = []
    {
        std::map<Key, std::vector<DWORD>> rows;
        // Gives every listed method of one interface the same rights. Putting a key twice keeps
        // the later values.
        auto put =
            [&](M m, const char* iface, std::initializer_list<const char*> methods, std::vector<DWORD> values)
        {
            for (const char* method : methods)
                rows[{m, iface, method}] = values;
        };
        const M P = M::JBNPortManager, C = M::JBNManager, Z = M::ZDAManager;
        // {0} is not the same as an empty list: here the rights check is asked with the value 0,
        // while a row with {} asks nothing.
        put(P, "IJBNPortProperties", {"GetAll", "GetReportData", "GetVersionNumber"}, {0});
        put(P, "IJBNPortProperties", {"SetAll", "VerifyAndSetAll", "PurgePerformance"}, {1});
        put(P, "IJBNPortProperties", {"GetJBNPortID"}, {});
        put(P, "IWendleData", {"MVConnect", "MVGetMonitoringPlan"}, {0x10});
        put(P, "IWendleData",
            {"MVCheckConnection", "MVDisconnect", "MVHaltMultTrace", "MVReadTrace", "MVReqMultTrace",
             "MVReqSnglTrace"},
            {});
        put(P, "ISpectrumAnalyzerData", {"SAConnect"}, {0x20});
        put(P, "ISpectrumAnalyzerData", {"SAPutRBW", "SAReadTrace"}, {});
        // The order counts, since the lists are compared element by element: {0x400, 2} would not
        // match.
        put(P, "IJBNPortManagement", {"AddJBNPort"}, {2, 0x400});
        put(P, "IJBNPortManagement", {"LockForBackup", "UnlockForBackup"}, {});
        put(P, "IMonitoringPlanEdit",
            {"GetLatest", "GetVersioned", "MPGetVersionNumber", "ValidMonitoringPlan", "GetDefault"}, {0});
        put(P, "IMonitoringPlanEdit", {"VerifyAndModify", "SetDefault", "VerifyAndSetDefault"}, {0x400});
        put(P, "IPerformanceDataView", {"PSVConnect"}, {0x40});
        put(P, "IPerformanceDataView", {"PSVPurge"}, {1});
        put(P, "IPerformanceDataView", {"PSVFindDirInfoFirst", "PSVReadSumTrace"}, {});
        put(P, "IBroadcastEdit",
            {"AddToBroadcast", "RemoveFromBroadcast", "GetBroadcastProperties", "SetBroadcastProperties",
             "VerifyAndSetBroadcastProperties", "GetDefaultBroadcast", "SetDefaultBroadcast",
             "VerifyAndSetDefaultBroadcast"},
            {8});
        put(P, "IDemodulationData", {"DemodConnect"}, {0x20});
        put(P, "IDemodulationData", {"DemodGetMode", "DemodReadTrace"}, {});
        put(P, "IZephrinPingZP", {"Ping"}, {});
        put(C, "IJBNProperties",
            {"GetAll", "GetReportData", "GetSlotNumber", "GetFreqRange", "GetModelNumber", "GetVersionNumber",
             "GetHardwareEx"},
            {0});
        put(C, "IJBNProperties",
            {"SetAll", "VerifyAndSetAll", "EnableAllPorts", "GetLiveHWProperties", "GetLiveHWPropertiesEx"},
            {1});
        put(C, "IJBNManagement", {"AddJBN"}, {2});
        put(C, "IJBNManagement", {"LockForBackup", "UnlockForBackup"}, {});
        for (M m : {P, C, Z})
        {
            put(m, "IAlarmSetup", {"GetAlarmSetup"}, {0});
            put(m, "IAlarmSetup", {"SetAlarmSetup", "VerifyAndSetAlarmSetup"}, {0x200});
        }
        for (M m : {C, Z})
        {
            put(m, "IFirmwareUpdate",
                {"GetCurrentVersionNumber", "GetVersionNumbers", "GetVersionNumbersSize"}, {0});
            put(m, "IFirmwareUpdate", {"SetFirmwareVersion"}, {0x1000});
        }
        put(Z, "IZDAProperties",
            {"GetAll", "GetReportData", "GetVersionNumber", "GetMasterUIDs", "GetVirtualZDAs"}, {0});
        put(Z, "IZDAProperties", {"SetAll", "SetTelemetry", "VerifyAndSetAll", "VerifyAndSetTelemetry"}, {1});
        put(Z, "IZDAManagement", {"AddZDA", "AddVirtualZDA"}, {2});
        put(Z, "IZDAManagement", {"PruneBroadcastList"}, {8});
        put(Z, "IZDABroadcast",
            {"GetBroadcastList", "RemoveAllBroadcast", "RemoveAllBroadcastComprehensive",
             "GetVirtualBroadcast"},
            {8});
        put(Z, "IZephrinPingZP", {"Ping"}, {});
        return rows;
    }();
    // The loop walks this map and not the managers' own table, so a new method row is covered once
    // it is put into the map as well.
    for (const auto& [key, values] : expected)
    {
        const auto& [manager, iface, method] = key;
        const ManagerMethod* row = find_manager_method(manager, iface, method);
        // A missing row ends the test here, because the next lines dereference the pointer.
        ASSERT_NE(nullptr, row) << iface << "." << method;
        const auto asked = row->permissions();
        // The row's values are copied into a vector so that one comparison covers their number,
        // their order and the values themselves.
        EXPECT_EQ(values, std::vector<DWORD>(asked.begin(), asked.end())) << iface << "." << method;
    }
    // Interfaces a manager does not serve have no rows.
    EXPECT_EQ(nullptr, find_manager_method(M::JBNManager, "IZephrinPingZP", "Ping"));
    // The same interface and method do have a row under the port manager, so this shows that the
    // manager is part of the lookup key.
    EXPECT_EQ(nullptr, find_manager_method(M::JBNManager, "IJBNPortProperties", "GetAll"));
    EXPECT_EQ(nullptr, find_manager_method(M::ZDAManager, "IWendleData", "MVConnect"));
}
} // namespace
} // namespace zp::server::testing
