// A control unit's operations on its children: the take-up of a new unit against a headless Brackwater, the
// modem found on the unit's IO ports (or borrowed from a master), cards added and removed, the reset.
// CTestUnit and Brackwater play the units (127.0.72.x); the card and modem managers' stand-ins work in this
// process and record what they were asked.
#include "UnitDriverTest.h"

#include "Server/ZPServer/ElementServer/NetworkElement/ChildManagers.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/KeeperThreads.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ThreadWait.h"
#include "Drivers/Frame/DriverClasses.h"
#include "ElementStandIns.h"
#include "Interfaces/Device/QNBCOMMSVR.h"
#include "StandInManagers.h"

#include "BRENMARSHLibRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using testing::StandInLog;

// These values have the top bit set, so they are written as unsigned literals and cast, because
// HRESULT is a signed type.
constexpr HRESULT kNoModem = static_cast<HRESULT>(0x80044003u);
constexpr HRESULT kOwnModem = static_cast<HRESULT>(0x80044004u);
constexpr HRESULT kUnknownChild = static_cast<HRESULT>(0x80044010u);
constexpr HRESULT kNoSuchElement = static_cast<HRESULT>(0x80044020u);
constexpr HRESULT kUnreachable = static_cast<HRESULT>(0x80044022u);
constexpr HRESULT kNotConnected = static_cast<HRESULT>(0x80044023u);
constexpr HRESULT kDisabled = static_cast<HRESULT>(0x80044024u);
constexpr HRESULT kSlotTaken = static_cast<HRESULT>(0x80044200u);
constexpr HRESULT kModemPresent = static_cast<HRESULT>(0x80044403u);
constexpr HRESULT kMasterFull = static_cast<HRESULT>(0x80044405u);
constexpr HRESULT kTakeUpFailed = static_cast<HRESULT>(0x80044116u);
// The top bit of this one is clear, so it passes SUCCEEDED. It is a status word on elements that
// work, not an error, and a successful take-up is expected to leave it beside S_OK.
constexpr HRESULT kViaParent = static_cast<HRESULT>(0x44115);
// Stays unsigned because it is handed to the test unit as the result it is to send back and is not
// compared with an HRESULT here.
constexpr std::uint32_t kRefused = 0x80041001u;

// Fixture for operations that alternate between short database transactions and calls to the unit.
// Its frame helpers give CQNB's static operations a way to open a transaction on a unit by UID, as
// often as they need. The answer helpers script what the test unit reports, and the log helpers
// read back what the unit, the managers and the event log were asked.
class UnitChildrenTest : public UnitDriverTest
{
protected:
    void SetUp() override
    {
        UnitDriverTest::SetUp();
        set_child_managers(testing::standin_child_managers);
        m_callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();
    }
    void TearDown() override
    {
        // Counted across the manager's stop too: its stop notices close the units' event channels after
        // their transaction.
        StopManager();
        EXPECT_EQ(m_callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
            << "a unit call ran inside an update transaction";
        set_child_managers({});
        UnitDriverTest::TearDown();
    }
    long m_callsInTransactions = 0;

    // Everything a take-up reports, plus what the database holds afterwards, gathered so that a
    // test can check it when the database is closed again.
    struct TakeUp
    {
        // Starts as a failure so that a result that was never filled in cannot pass for success.
        HRESULT hr = E_UNEXPECTED;
        HRESULT status = 0;
        std::string message;
        int uid = 0;
        bool inCollection = false; // after the take-up
    };
    // A new unit at the address taken up, as the manager's add does (a failed one is gone again); no unit
    // call of it is made inside an update transaction.
    TakeUp RunTakeUp(const std::string& address)
    {
        // Only EXPECT checks are used here: the ASSERT macros return without a value and so do not
        // compile in a function that returns one. Execution therefore continues after a failed
        // check.
        TakeUp out;
        DatabasePtr db;
        EXPECT_HR(S_OK, open_database(m_database, false, db));
        B::QNBCOMMPROP comm;
        comm.connectionType = 0;
        comm.IPAddress = address;
        LONG uid = 0;
        // Gets the open database and its name but no transaction, so the operation opens its own
        // and can leave none open while it talks to the unit.
        out.hr = CQNB::take_up(*db, m_database, comm, out.message, out.status, uid);
        out.uid = uid;
        // Looks in a read transaction of its own, begun after the take-up returned, so the answer
        // reflects what was committed and not what the take-up had in hand on the way.
        EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*db, "test_take_up",
                                            [&](Transaction& tx)
                                            { out.inCollection = find_element(tx, out.uid) != nullptr; }));
        close_database(db);
        return out;
    }
    // A stand-in modem under the unit (at IO port `port`; 0: virtual), named as the unit's master modem and
    // reached through its connected parent.
    int AddModem(int unit, LONG port)
    {
        // The modem, its dictionary entry and the unit's reference to it are made in one update,
        // so no committed state has one without the others. The hierarchy entry follows outside
        // that update, and tests delete through both.
        int modem = 0;
        WithUnit(unit,
                 [&](Transaction& tx, CQNB& u)
                 {
                     auto* m = tx.New<testing::CStandInModem>(m_database, port);
                     m->m_statusWord = kViaParent;
                     m->m_parentConnected = 1;
                     modem = m->get_uid();
                     // The key is the modem's own UID, the same number that m_masterZdaUid gets on
                     // the next line.
                     tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(modem, m);
                     u.m_masterZdaUid = modem;
                 });
        EXPECT_EQ(0, m_hierarchy->HierarchyAdd(modem, unit));
        return modem;
    }
    // The unit's frames for the operations that call the unit between them.
    CQNB::UnitFrame Frame(int uid)
    {
        // The UID is captured and not a CQNB pointer, because an element pointer belongs to the
        // transaction that found it. Each call of the frame goes through OnUnit and finds the unit
        // anew. The frame also holds this, so it must not outlive the fixture.
        return [this, uid](const std::function<HRESULT(Transaction&, CQNB&)>& op) { return OnUnit(uid, op); };
    }
    // The frames of a virtual modem's attachment: the slave unit and the master, found again by UID.
    CQNB::UnitPairFrame PairFrame(int slave, int master)
    {
        // Slave and master are seen in the same transaction: the slave comes from OnUnit, the
        // master is looked up beside it. The operation receives them in that order, slave first.
        return [this, slave, master](const std::function<HRESULT(Transaction&, CQNB&, CQNB&)>& op)
        {
            return OnUnit(slave,
                          [&](Transaction& tx, CQNB& unit)
                          {
                              // The cast gives null both when the UID finds nothing and when it
                              // finds an element that is no control unit; either way the frame
                              // answers kNoSuchElement and the operation is not run.
                              auto* other = dynamic_cast<CQNB*>(find_element(tx, master));
                              return other ? op(tx, unit, *other) : kNoSuchElement;
                          });
        };
    }
    HRESULT OnUnit(int uid, const std::function<HRESULT(Transaction&, CQNB&)>& call)
    {
        // Stands if the callback is not reached, so a unit that could not be opened shows up as a
        // failure and not as S_OK.
        HRESULT hr = E_UNEXPECTED;
        WithUnit(uid, [&](Transaction& tx, CQNB& unit) { hr = call(tx, unit); });
        return hr;
    }
    LONG MasterModem(int uid)
    {
        // Starts at -1 because 0 already means that the unit has no modem; a lookup that did not
        // run thus matches neither 0 nor a UID.
        LONG modem = -1;
        WithUnit(uid, [&](Transaction&, CQNB& unit) { modem = unit.m_masterZdaUid; });
        return modem;
    }
    // The IO ports: `count` of them, the n-th one read (1-based) reporting a modem (0: none does).
    void AnswerIoPorts(USHORT count, int modemOnRead)
    {
        AnswerRecord<QNBRetUShortStc>(QNBCFGSVR_GetNumIoPorts,
                                      [count](QNBRetUShortStc& r) { r.usValue = count; });
        // The count runs over all reads since this call, whichever unit or port they are for; it
        // does not restart per unit. After AnswerIoPorts(2, 1) the first unit to read finds a
        // modem, and a second unit, on reads 2 and 3, finds none. The shared pointer keeps the
        // counter alive in the stored answer after this helper returns.
        auto reads = std::make_shared<std::atomic<int>>(0);
        AnswerRecord<QNBRetIoPortInfoStc>(QNBCFGSVR_GetIoPortInfo,
                                          [reads, modemOnRead](QNBRetIoPortInfoStc& r)
                                          {
                                              // Incremented before the comparison, so the first
                                              // read is 1 and a modemOnRead of 0 matches no read.
                                              const int n = ++*reads;
                                              // The port number is made from the read count, not
                                              // from the port in the request. The two agree for
                                              // one unit that reads from port 1 upwards, and
                                              // PortsRead shows what was really asked for.
                                              r.PortInfo.PortNo = static_cast<u_int>(n);
                                              r.PortInfo.usDevTypeDetected = n == modemOnRead ? 3 : 0;
                                          });
    }
    // The IO ports the unit was asked for, in order.
    std::vector<USHORT> PortsRead()
    {
        std::vector<USHORT> ports;
        // Program and procedure number are compared together, since a procedure number means
        // something only within its own program. Requests dropped by ClearRequests are not seen
        // here.
        for (const auto& request : m_unit.Requests())
            if (request.strProgram == "QNBCFGSVR" && request.ulProc == QNBCFGSVR_GetIoPortInfo)
            {
                u_short port = 0;
                EXPECT_TRUE(CTestUnit::DecodeArgs(request, &port));
                ports.push_back(port);
            }
        return ports;
    }
    std::vector<std::string> LoggedTexts(const std::string& part)
    {
        std::vector<std::string> found;
        // Matches a part of the recorded arguments, so a caller can look for one text and then
        // check the source and type in the full string it gets back.
        for (const auto& call : Control(CLSID_LogEvent)->Calls())
            if (call.operation == "LogEvent" && call.args.find(part) != std::string::npos)
                found.push_back(call.args);
        return found;
    }
};

TEST_F(UnitChildrenTest, TakeUpOfTheSimulatorEntersTheUnitGivesItTheServerDataAndAddsItsModemAndCards)
{
    CSimulatorProcess sim("127.0.72.2", PortMapperPort(), m_dir.path(), true);
    ASSERT_TRUE(sim.Ready());
    // The hardware is set up before the take-up, because the take-up adds what the unit reports as
    // detected at that moment.
    ASSERT_EQ("ok", sim.Command("modem detected 1"));
    ASSERT_EQ("ok", sim.Command("slot 3 detected 2"));
    ASSERT_EQ("ok", sim.Command("slot 5 detected 6"));

    const TakeUp up = RunTakeUp("127.0.72.2");
    // Fatal, because the checks below all build on the UID of a unit that was taken up.
    ASSERT_HR(S_OK, up.hr) << up.message;
    EXPECT_EQ(kViaParent, up.status);
    EXPECT_EQ("The QNB and all children were added successfully.", up.message);
    EXPECT_TRUE(up.inCollection);
    EXPECT_TRUE(UnitExists(up.uid));
    // The unit enters as a root under the provisional name (its children follow as the managers add them).
    std::vector<std::string> unitAdds;
    // The space after the number keeps a UID from matching a longer one: "uid=12 " is not found in
    // "uid=123 parent=0". The unit's children are added under their own UIDs and so are left out.
    for (const auto& args : HierarchyCalls("Add"))
        if (args.find("uid=" + std::to_string(up.uid) + " ") != std::string::npos)
            unitAdds.push_back(args);
    ASSERT_EQ(1u, unitAdds.size());
    EXPECT_NE(std::string::npos, unitAdds[0].find("parent=0 type=1"));
    EXPECT_NE(std::string::npos, unitAdds[0].find("name=QNB"));

    // The unit was given the server's address, the time and its UID.
    zp::com::ComPtr<IQNBConfig> config;
    // The simulator is a separate process with no request log in this one, so what it was given is
    // read back over a second connection through the driver.
    ASSERT_HR(S_OK,
              CoCreateInstance(zp::driver::CLSID_QNBConfig, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&config)));
    const zp::com::CBstr server(kServerAddress), unit("127.0.72.2");
    ASSERT_HR(S_OK, config->Connect(server.Get(), unit.Get()));
    zp::com::CBstr address;
    ULONG uid = 0;
    LONG time = 0;
    QNBSlotInfoStc slot3{}, slot5{};
    // These reads use EXPECT so that a failed one still leads on to Disconnect; an ASSERT would
    // leave the test with the connection open.
    EXPECT_HR(S_OK, config->GetSCNetworkIPAddr(&address));
    EXPECT_HR(S_OK, config->GetUID(&uid));
    EXPECT_HR(S_OK, config->GetTime(&time));
    EXPECT_HR(S_OK, config->GetSlotInfo(3, &slot3));
    EXPECT_HR(S_OK, config->GetSlotInfo(5, &slot5));
    (void)config->Disconnect();
    EXPECT_EQ(kServerAddress, address.ToString());
    EXPECT_EQ(static_cast<ULONG>(up.uid), uid);
    // The unit's clock was set during the take-up and both clocks have run on since, so a few
    // seconds of difference are allowed.
    EXPECT_NEAR(static_cast<double>(WallSeconds()), static_cast<double>(time), 5.0);

    // The modem on IO port 2, without the wizard; one card per detected slot, by the slot's device id.
    const std::string parent = " " + std::to_string(up.uid) + " ";
    const auto modems = StandInLog::CallsOf("IZDAManagement.AddZDA");
    // Exactly one modem call; the spaces around the parent's UID in the search text keep it from
    // matching inside a longer number.
    ASSERT_EQ(1u, modems.size());
    EXPECT_NE(std::string::npos, modems[0].find(parent + "2 0")) << modems[0];
    // Comparing whole vectors checks the number of calls and their order too: slot 3 before slot
    // 5, and nothing for slots without a card. The device ids are taken from the unit, not
    // assumed. With UID 7 and device id 4 the first entry reads "IJBNManagement.AddJBN 0 7 4 0".
    EXPECT_EQ(
        (std::vector<std::string>{"IJBNManagement.AddJBN 0" + parent + std::to_string(slot3.usDevId) + " 0",
                                  "IJBNManagement.AddJBN 0" + parent + std::to_string(slot5.usDevId) + " 0"}),
        StandInLog::CallsOf("IJBNManagement.AddJBN"));
    // The take-up does not only ask the manager for the modem, it also leaves its UID in the unit.
    EXPECT_NE(0, MasterModem(up.uid));
    EXPECT_EQ(1u, running_keeper_threads()) << "the keeper runs";
}

// Two points of failure, one at the hierarchy and one at the unit. Both must end alike: a failure
// status, a message that names the step, no element, a Delete sent to the hierarchy and no keeper.
TEST_F(UnitChildrenTest, FailedTakeUpsLeaveNoEntryAndSayWhy)
{
    StartTestUnit("127.0.72.3", {"QNBCFGSVR"});
    struct Row
    {
        const char* name;
        // A callback and not a ready setup, so that each failure is put in place just before its
        // own take-up. The refused GetModelNo stays in force once set, which is why that row comes
        // last.
        std::function<void()> arrange;
        HRESULT hr;
        std::string message;
    };
    const Row rows[] = {
        {"hierarchy refuses", [&] { m_hierarchy->FailNext("Add", 1, static_cast<int>(0x80004005u)); },
         static_cast<HRESULT>(0x80004005u),
         "QNB Device Add Failed.  The QNB could not be added to the hierarchy - 0x80004005."},
        {"unit refuses its description", [&] { m_unit.Answer("QNBCFGSVR", QNBCFGSVR_GetModelNo, kRefused); },
         E_UNEXPECTED, "QNB Device Add Failed.  The QNB could not retrieve properties from the hardware (0x"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        row.arrange();
        m_hierarchy->ClearCalls();
        const TakeUp up = RunTakeUp("127.0.72.3");
        // E_UNEXPECTED in a row stands for any failure, as the exact code in the second case comes
        // from the driver. That row's message stops at "(0x" for the same reason.
        if (row.hr != E_UNEXPECTED)
            EXPECT_HR(row.hr, up.hr);
        else
            EXPECT_TRUE(FAILED(up.hr));
        EXPECT_EQ(kTakeUpFailed, up.status);
        // rfind with position 0 can match only at the start, so this tests that the message begins
        // with the expected text.
        EXPECT_EQ(0u, up.message.rfind(row.message, 0)) << up.message;
        EXPECT_FALSE(up.inCollection);
        EXPECT_FALSE(UnitExists(up.uid));
        const auto deletes = HierarchyCalls("Delete");
        EXPECT_TRUE(std::any_of(deletes.begin(), deletes.end(),
                                [&](const std::string& args)
                                { return args.find("uid=" + std::to_string(up.uid)) != std::string::npos; }));
        EXPECT_EQ(0u, running_keeper_threads());
    }
}

TEST_F(UnitChildrenTest, TakeUpWithoutACardManagerEndsAddedWithNoMessageAndTheKeeperRunning)
{
    StartTestUnit("127.0.72.4", {"QNBCFGSVR"});
    AnswerSlots(3);
    AnswerSlotTypes(2, 0);
    // Lies below 2.00, the revision from which the modem search reads the IO ports, so no port
    // answers need to be arranged for this unit.
    AnswerText<QNBRetString10Stc>(QNBCFGSVR_GetSoftwareRev, "1.50");
    set_child_managers(
        []
        {
            ChildManagers managers = testing::standin_child_managers();
            managers.add_jbn = {};
            return managers;
        });
    const TakeUp up = RunTakeUp("127.0.72.4");
    EXPECT_HR(S_OK, up.hr);
    EXPECT_EQ(kViaParent, up.status);
    // The empty text is what sets this outcome apart: the result and status are the same as those
    // of a complete take-up, which ends with a success message.
    EXPECT_EQ("", up.message);
    EXPECT_TRUE(StandInLog::CallsOf("IJBNManagement.AddJBN").empty());
    EXPECT_EQ(1u, running_keeper_threads());
}

TEST_F(UnitChildrenTest, ModemSearchReadsTheIoPortsFromRevisionTwoAsANumber)
{
    StartTestUnit("127.0.72.5", {"QNBCFGSVR"});
    // With no ports to read, every row ends in kNoModem; the rows differ only in whether the unit
    // was asked.
    AnswerIoPorts(0, 0);
    struct Row
    {
        const char* revision;
        bool searched;
    };
    // "10.00" is the telling row: compared as text it sorts before "2.00" and would be skipped, as
    // a number it is larger and is searched. "1.90" lies just under the limit.
    for (const Row& row : {Row{"1.90", false}, Row{"2.00", true}, Row{"10.00", true}})
    {
        SCOPED_TRACE(row.revision);
        const int uid =
            ConnectedUnit("127.0.72.5", [&](CQNB& u) { u.m_hardware.set_software_revision(row.revision); });
        // Drops whatever setting up the connected unit has left in the log, so that the counts
        // below belong to the search alone.
        m_unit.ClearRequests();
        Control(CLSID_LogEvent)->ClearCalls();
        // Preset to a value that is neither a UID nor 0, so the check for 0 proves that add_zda
        // writes its output on failure too.
        LONG modem = -1;
        EXPECT_HR(kNoModem, CQNB::add_zda(Frame(uid), modem));
        EXPECT_EQ(0, modem);
        // Below the limit the unit gets no call of this program at all, not even a connect.
        EXPECT_EQ(row.searched, !Procs("QNBCFGSVR").empty());
        EXPECT_EQ(row.searched ? 1u : 0u, m_unit.CountOf("QNBCFGSVR", QNBCFGSVR_GetNumIoPorts));
        const auto logged = LoggedTexts("text=No ZDA was detected.");
        // One entry in both cases: a search that was skipped is logged like one that found
        // nothing.
        ASSERT_EQ(1u, logged.size());
        EXPECT_NE(std::string::npos, logged[0].find("source=" + std::to_string(uid)));
        EXPECT_NE(std::string::npos, logged[0].find("type=4096"));
        EXPECT_TRUE(StandInLog::CallsOf("IZDAManagement.AddZDA").empty());
    }
}

TEST_F(UnitChildrenTest, TheFirstPortWithAModemIsAddedAndASecondModemIsRefusedWithoutADriverCall)
{
    StartTestUnit("127.0.72.6", {"QNBCFGSVR"});
    // Three ports, with the modem on the second read. The search has to go past port 1 and stop at
    // port 2.
    AnswerIoPorts(3, 2);
    const int uid = ConnectedUnit("127.0.72.6", [](CQNB& u) { u.m_hardware.set_software_revision("2.10"); });
    LONG modem = 0;
    ASSERT_HR(S_OK, CQNB::add_zda(Frame(uid), modem));
    EXPECT_EQ((std::vector<USHORT>{1, 2}), PortsRead()) << "port 3 is not read";
    const auto calls = StandInLog::CallsOf("IZDAManagement.AddZDA");
    ASSERT_EQ(1u, calls.size());
    // The port follows the parent's UID. The last argument is 1 here, where the take-up passes 0.
    EXPECT_NE(std::string::npos, calls[0].find(" " + std::to_string(uid) + " 2 1")) << calls[0];
    EXPECT_NE(0, modem);
    EXPECT_EQ(modem, MasterModem(uid));

    // Emptied so that the empty log below shows that the second request was refused from the
    // stored UID, without asking the unit.
    m_unit.ClearRequests();
    LONG second = -1;
    EXPECT_HR(kModemPresent, CQNB::add_zda(Frame(uid), second));
    EXPECT_EQ(0, second);
    EXPECT_TRUE(m_unit.Requests().empty());
    EXPECT_EQ(1u, StandInLog::CallsOf("IZDAManagement.AddZDA").size());
}

TEST_F(UnitChildrenTest, AModemAdditionThatFindsTheUnitSilentMarksItUnreachable)
{
    StartTestUnit("127.0.72.15", {"QNBCFGSVR"});
    AnswerIoPorts(1, 1);
    const int uid = ConnectedUnit("127.0.72.15", [](CQNB& u) { u.m_hardware.set_software_revision("2.10"); });
    // The port search succeeds and the failure comes from the manager afterwards. add_zda does not
    // pass this code on: it answers kUnreachable, stores connection state 0 and leaves the unit
    // without a modem UID.
    StandInLog::Script("IZDAManagement.AddZDA", static_cast<HRESULT>(0x8004200cu));
    LONG modem = -1;
    EXPECT_HR(kUnreachable, CQNB::add_zda(Frame(uid), modem));
    EXPECT_EQ(0, MasterModem(uid));
    EXPECT_EQ(0, lookup_connection_state(uid));
}

TEST_F(UnitChildrenTest, VirtualModemsAreRefusedToAUnitWithItsOwnModemOrUnderADisabledMaster)
{
    StartTestUnit("127.0.72.7", {"QNBCFGSVR"});
    // Read 1 reports a modem, and the slave makes that read in the first attach below. The order
    // of the two attaches therefore matters: later reads report none.
    AnswerIoPorts(2, 1);
    const auto revision = [](CQNB& u) { u.m_hardware.set_software_revision("2.10"); };
    const int master = ConnectedUnit("127.0.72.7", revision);
    const int disabledMaster = ConnectedUnit("127.0.72.7", [](CQNB& u) { u.m_status.m_enabled = 0; });
    const int slave = ConnectedUnit("127.0.72.7", revision);
    // Varies only the master; the slave is the same in both attempts. A refusal must also set the
    // output to 0.
    const auto attach = [&](int to)
    {
        LONG modem = -1;
        const HRESULT hr = CQNB::attach_virtual_zda(PairFrame(slave, to), modem);
        EXPECT_EQ(0, modem);
        return hr;
    };
    // Refused because of what the slave's port reports: the slave has no modem UID stored, as the
    // last check shows.
    EXPECT_HR(kOwnModem, attach(master));
    EXPECT_HR(kDisabled, attach(disabledMaster));
    EXPECT_TRUE(StandInLog::CallsOf("IZDAManagement.AddVirtualZDA").empty());
    EXPECT_EQ(0, MasterModem(slave));
}

// A process whose own managers make real modems but no virtual ones (the server's): the real modem is
// added; a virtual one answers as a class that is not registered, and no manager is asked.
TEST_F(UnitChildrenTest, OwnManagersWithoutVirtualModemsStillAddTheRealModem)
{
    StartTestUnit("127.108.250.2", {"QNBCFGSVR"});
    AnswerIoPorts(2, 1);
    set_child_managers(
        []
        {
            ChildManagers managers = testing::standin_child_managers();
            // An empty entry, with the real modems' entry left as it is. Attaching a virtual modem
            // then gives REGDB_E_CLASSNOTREG, while add_zda works as before.
            managers.add_virtual_zda = {};
            return managers;
        });
    const auto revision = [](CQNB& u) { u.m_hardware.set_software_revision("2.10"); };
    const int master = ConnectedUnit("127.108.250.2", revision);
    const int slave = ConnectedUnit("127.108.250.2", revision);
    LONG modem = 0;
    ASSERT_HR(S_OK, CQNB::add_zda(Frame(master), modem));
    EXPECT_NE(0, modem);
    EXPECT_EQ(modem, MasterModem(master));
    EXPECT_EQ(1u, StandInLog::CallsOf("IZDAManagement.AddZDA").size());

    // The slave's ports (reads 2 and 3) report no modem of its own.
    LONG made = -1;
    EXPECT_HR(REGDB_E_CLASSNOTREG, CQNB::attach_virtual_zda(PairFrame(slave, master), made));
    EXPECT_EQ(0, made);
    EXPECT_TRUE(StandInLog::CallsOf("IZDAManagement.AddVirtualZDA").empty());
    EXPECT_EQ(0, MasterModem(slave));
}

// The virtual modem the manager made for the slave is recorded by the master, then by the slave; one the
// master cannot record is deleted again and the slave keeps no UID.
TEST_F(UnitChildrenTest, AVirtualModemIsRecordedByTheMasterOrDeletedAgain)
{
    StartTestUnit("127.138.0.1", {"QNBCFGSVR"});
    AnswerIoPorts(2, 0);
    const auto revision = [](CQNB& u) { u.m_hardware.set_software_revision("2.10"); };
    // Each round has its own master and slave, so a modem recorded in one cannot affect the other.
    // In the round without room the master's modem refuses to record the virtual one.
    for (const bool room : {false, true})
    {
        SCOPED_TRACE(room);
        const int master = ConnectedUnit("127.138.0.1", revision);
        const int slave = ConnectedUnit("127.138.0.1", revision);
        (void)AddModem(master, 2);
        // Clears the calls of the round before, since the checks below expect exactly one of each
        // kind. It has to come before the script for this round is set.
        StandInLog::Reset();
        if (!room)
            StandInLog::Script("add_virtual_zda", E_FAIL);
        LONG uid = -1;
        // The scripted E_FAIL does not come through as such; the caller is told kMasterFull.
        EXPECT_HR(room ? S_OK : kMasterFull, CQNB::attach_virtual_zda(PairFrame(slave, master), uid));
        const auto made = StandInLog::CallsOf("IZDAManagement.AddVirtualZDA");
        ASSERT_EQ(1u, made.size());
        EXPECT_NE(std::string::npos, made[0].find(" " + std::to_string(master) + " " + std::to_string(slave)))
            << "the master's UID first: " << made[0];
        const auto recorded = StandInLog::CallsOf("add_virtual_zda");
        ASSERT_EQ(1u, recorded.size());
        // The UID is the number after the last space of the logged call. It has to come from the
        // log, because in the refused round the output is 0 and would not tell which modem to look
        // for.
        const int modem = std::stoi(recorded[0].substr(recorded[0].rfind(' ') + 1));
        EXPECT_EQ(room ? modem : 0, uid);
        EXPECT_EQ(room, UnitExists(modem));
        EXPECT_EQ(room ? modem : 0, MasterModem(slave));
    }
}

TEST_F(UnitChildrenTest, ACardIsAddedOnlyToAFreeSlotByTheSlotsDeviceId)
{
    StartTestUnit("127.0.72.8", {"QNBCFGSVR"});
    const int uid = ConnectedUnit("127.0.72.8");
    // A device type other than 0 is already assigned, so the slot counts as taken and the manager
    // is not asked.
    AnswerRecord<QNBRetSlotInfoStc>(QNBCFGSVR_GetSlotInfo,
                                    [](QNBRetSlotInfoStc& r) { r.usDevTypeAssigned = 6; });
    LONG card = -1;
    EXPECT_HR(kSlotTaken, CQNB::add_jbn(Frame(uid), 4, "taken", card));
    EXPECT_EQ(0, card);
    EXPECT_TRUE(StandInLog::CallsOf("IJBNManagement.AddJBN").empty());

    // Replaces the answer above: the slot is now free, and its device id 7 differs from slot
    // number 4 so that the two cannot be confused in the call.
    AnswerRecord<QNBRetSlotInfoStc>(QNBCFGSVR_GetSlotInfo,
                                    [](QNBRetSlotInfoStc& r)
                                    {
                                        r.usDevTypeAssigned = 0;
                                        r.usDevId = 7;
                                    });
    EXPECT_HR(S_OK, CQNB::add_jbn(Frame(uid), 4, "Card 7", card));
    const auto calls = StandInLog::CallsOf("IJBNManagement.AddJBN");
    ASSERT_EQ(1u, calls.size());
    // After the parent's UID comes 7, the id the slot reported, not the 4 that the caller asked
    // for.
    EXPECT_NE(std::string::npos, calls[0].find(" " + std::to_string(uid) + " 7 1")) << calls[0];
    EXPECT_EQ((std::vector<std::string>{"set_label " + std::to_string(card) + " Card 7"}),
              StandInLog::CallsOf("set_label"));
}

TEST_F(UnitChildrenTest, ACardIsUnassignedInTheUnitThenRemovedAndTheOtherCardsAreTold)
{
    StartTestUnit("127.0.72.9", {"QNBCFGSVR"});
    AnswerSlotTypes(2, 2);
    const int uid = ConnectedUnit("127.0.72.9");
    const int card = AddCard(uid, 3);
    const int other = AddCard(uid, 4);
    // Sits in slot 3 like the card to be removed but under another unit, so a check by slot number
    // alone would accept it.
    const int stranger = AddCard(AddUnit("127.0.72.10"), 3);
    // The unit serves only to open a transaction; the three elements are found by UID, the
    // stranger included. They are marked as reached through a connected parent.
    for (const int c : {card, other, stranger})
        WithUnit(uid,
                 [&](Transaction& tx, CQNB&)
                 {
                     find_element(tx, c)->m_statusWord = kViaParent;
                     find_element(tx, c)->m_parentConnected = 1;
                 });
    EXPECT_HR(kUnknownChild, CQNB::delete_jbn(Frame(uid), stranger)) << "a card of another unit";
    // The refusal must come before the slot is written, or the unit would lose the assignment of
    // its own card in slot 3.
    EXPECT_EQ(0u, m_unit.CountOf("QNBCFGSVR", QNBCFGSVR_PutSlotInfo));

    StandInLog::Reset();
    ASSERT_HR(S_OK, CQNB::delete_jbn(Frame(uid), card));
    // Records that a write was seen at all; without it the checks in the loop would pass when no
    // such request was made.
    bool unassigned = false;
    for (const auto& request : m_unit.Requests())
        if (request.strProgram == "QNBCFGSVR" && request.ulProc == QNBCFGSVR_PutSlotInfo)
        {
            // The request carries a whole slot record, not a single field. The removal must
            // therefore send back the values the unit already has and clear only the assigned
            // type.
            QNBPutSlotInfoStc put{};
            ASSERT_TRUE(CTestUnit::DecodeArgs(request, &put));
            EXPECT_EQ(3u, put.uSlotNo);
            EXPECT_EQ(0, put.usDevTypeAssigned);
            EXPECT_EQ(2, put.usDevTypeDetected) << "the slot's other fields as the unit has them";
            unassigned = true;
        }
    EXPECT_TRUE(unassigned);
    EXPECT_FALSE(UnitExists(card));
    // The exact list also shows who is not told: the removed card and the other unit's card.
    EXPECT_EQ((std::vector<std::string>{"notify_children " + std::to_string(other) + " 3"}),
              StandInLog::CallsOf("notify_children"));
}

TEST_F(UnitChildrenTest, NothingIsRemovedFromAnUnconnectedUnit)
{
    StartTestUnit("127.0.72.11", {"QNBCFGSVR"});
    // Made with AddUnit and not ConnectedUnit. The unit at the address would answer, so the
    // refusal rests on the stored connection state, and no request goes out.
    const int uid = AddUnit("127.0.72.11");
    const int card = AddCard(uid, 2);
    EXPECT_HR(kNotConnected, CQNB::delete_jbn(Frame(uid), card));
    EXPECT_TRUE(UnitExists(card));
    EXPECT_TRUE(m_unit.Requests().empty());
}

// A client's removal of a virtual modem: only a unit that is reached drops it (connected and
// disconnected between the frames).
TEST_F(UnitChildrenTest, AVirtualModemIsRemovedOnlyFromAUnitThatIsReached)
{
    StartTestUnit("127.0.72.12", {"QNBCFGSVR"});
    struct Row
    {
        bool connected;
        HRESULT hr;
        bool removed;
    };
    for (const Row& row : {Row{false, kNotConnected, false}, Row{true, S_OK, true}})
    {
        SCOPED_TRACE(row.connected);
        const int uid = row.connected ? ConnectedUnit("127.0.72.12") : AddUnit("127.0.72.12");
        // Port 0 makes it a virtual modem, so its removal has no IO port to unassign.
        const int modem = AddModem(uid, 0);
        B::ZDAINFO info;
        // Shows that the modem is found before the removal, so that the kNoModem at the end is the
        // removal's doing.
        EXPECT_HR(S_OK, OnUnit(uid, [&](Transaction& tx, CQNB& u) { return u.get_zda_info(tx, info); }));
        EXPECT_EQ("ZDA", info.modelNumber);
        m_unit.ClearRequests();

        EXPECT_HR(row.hr, CQNB::delete_zda(Frame(uid), modem));
        EXPECT_EQ(!row.removed, UnitExists(modem));
        EXPECT_EQ(row.removed ? 0 : modem, MasterModem(uid));
        // For a connected unit the list is exactly a connect and a disconnect: the unit is tested,
        // but nothing is written to it. An unconnected one is not called.
        EXPECT_EQ(row.connected ? (std::vector<std::uint32_t>{QNBCFGSVR_Connect, QNBCFGSVR_Disconnect})
                                : std::vector<std::uint32_t>{},
                  Procs("QNBCFGSVR"));
        EXPECT_HR(row.removed ? kNoModem : S_OK,
                  OnUnit(uid, [&](Transaction& tx, CQNB& u) { return u.get_zda_info(tx, info); }));
    }
}

// A removed master modem takes the virtual modem it lent a slave, also when the slave cannot be reached;
// the slave's connection test runs only after the removal has committed, outside its transaction.
TEST_F(UnitChildrenTest, ARemovedMasterModemTakesTheVirtualModemItLentASlave)
{
    StartTestUnit("127.0.72.17", {"QNBCFGSVR"});
    struct Row
    {
        const char* name;
        bool committed;
        bool slaveConnected;
    };
    for (const Row& row : {Row{"committed", true, true}, Row{"slave unreachable", true, false},
                           Row{"rolled back", false, true}})
    {
        SCOPED_TRACE(row.name);
        // The master has a different address from the one the test unit serves, so any request
        // recorded below was meant for the slave.
        const int master = AddUnit("127.0.72.16");
        const int slave = row.slaveConnected ? ConnectedUnit("127.0.72.17") : AddUnit("127.0.72.17");
        const int real = AddModem(master, 2);
        const int lent = AddModem(slave, 0);
        // Records the lent modem with the master's real one. This link is what the removal follows
        // to the slave's modem.
        EXPECT_HR(S_OK,
                  OnUnit(master, [&](Transaction& tx, CQNB& u) { return u.add_virtual_zda(tx, lent); }));
        m_unit.ClearRequests();

        DatabasePtr db;
        ASSERT_HR(S_OK, open_database(m_database, false, db));
        // Opened by hand and not through WithUnit, because one row has to abort the transaction
        // and the result of the transaction is checked.
        const HRESULT removal = ZP_UPDATE_TRANSACTION(*db, "test_modem_removal",
                                                      [&](Transaction& tx)
                                                      {
                                                          tx.Delete(find_element(tx, real));
                                                          EXPECT_TRUE(m_unit.Requests().empty())
                                                              << "the slave was asked inside the removal";
                                                          if (!row.committed)
                                                              tx.Abort();
                                                      });
        close_database(db);
        // An aborted transaction answers S_FALSE, which also passes SUCCEEDED, so the two outcomes
        // are told apart by exact value.
        EXPECT_HR(row.committed ? S_OK : S_FALSE, removal);
        // The lent modem follows the fate of the transaction and not of the slave: gone after a
        // commit even if the slave is unconnected, still there after an abort.
        EXPECT_EQ(!row.committed, UnitExists(lent));
        EXPECT_EQ(row.committed ? 0 : lent, MasterModem(slave));
        // The connection test needs both a committed removal and a connected slave. After a
        // rollback nothing may reach the slave, since nothing was removed.
        const bool tested = row.committed && row.slaveConnected;
        EXPECT_EQ(tested ? (std::vector<std::uint32_t>{QNBCFGSVR_Connect, QNBCFGSVR_Disconnect})
                         : std::vector<std::uint32_t>{},
                  Procs("QNBCFGSVR"));
    }
}

// A real modem whose unit refuses its IO port's unassignment stays, with its UID, so that the removal can
// be asked again; once the unit takes it the modem goes and another can be added.
TEST_F(UnitChildrenTest, ARealModemWhoseUnassignmentIsRefusedStaysUntilTheUnitTakesIt)
{
    StartTestUnit("127.0.72.13", {"QNBCFGSVR"});
    const int uid = ConnectedUnit("127.0.72.13", [](CQNB& u) { u.m_hardware.set_software_revision("2.10"); });
    const int modem = AddModem(uid, 2);
    m_unit.Answer("QNBCFGSVR", QNBCFGSVR_PutIoPortInfo, kRefused);
    // The port is unassigned in the unit before the modem is deleted here. If the order were
    // reversed, a refusal would leave the unit with an assignment that no element stands for.
    EXPECT_HR(kUnreachable, CQNB::delete_zda(Frame(uid), modem));
    EXPECT_TRUE(UnitExists(modem)) << "a refused removal stores nothing";
    EXPECT_EQ(modem, MasterModem(uid));

    // Lifts the refusal; the same request is then made again with the same UID.
    m_unit.Answer("QNBCFGSVR", QNBCFGSVR_PutIoPortInfo, 0);
    m_unit.ClearRequests();
    ASSERT_HR(S_OK, CQNB::delete_zda(Frame(uid), modem));
    bool unassigned = false;
    for (const auto& request : m_unit.Requests())
        if (request.strProgram == "QNBCFGSVR" && request.ulProc == QNBCFGSVR_PutIoPortInfo)
        {
            QNBIoPortInfoXdrStc put{};
            ASSERT_TRUE(CTestUnit::DecodeArgs(request, &put));
            // The port is the one the modem was made with, so the removal takes it from the modem
            // itself.
            EXPECT_EQ(2u, put.PortNo);
            EXPECT_EQ(0, put.usDevTypeAssigned);
            unassigned = true;
        }
    EXPECT_TRUE(unassigned);
    EXPECT_FALSE(UnitExists(modem));
    EXPECT_EQ(0, MasterModem(uid)) << "no UID of an element that is gone";

    AnswerIoPorts(2, 2);
    LONG again = 0;
    // Succeeds only because the stored UID was cleared; one left behind would make this answer
    // kModemPresent.
    EXPECT_HR(S_OK, CQNB::add_zda(Frame(uid), again));
    EXPECT_NE(0, again);
    EXPECT_EQ(again, MasterModem(uid));
}

TEST_F(UnitChildrenTest, OnlyAnEnabledUnitIsReset)
{
    StartTestUnit("127.0.72.14", {"QNBCOMMSVR"});
    for (const LONG enabled : {0, 1})
    {
        SCOPED_TRACE(enabled);
        // Both units are connected, so the enabled flag is the only thing that can decide the
        // outcome.
        const int uid = ConnectedUnit("127.0.72.14", [&](CQNB& u) { u.m_status.m_enabled = enabled; });
        m_unit.ClearRequests();
        EXPECT_HR(enabled ? S_OK : kDisabled,
                  OnUnit(uid, [](Transaction& tx, CQNB& u) { return u.reset_qnb(tx); }));
        // For the disabled unit the refusal comes before the call: no reset request reaches it.
        EXPECT_EQ(enabled ? 1u : 0u, m_unit.CountOf("QNBCOMMSVR", QNBCOMMSVR_ResetQNB));
    }
}
// --- a take-up that meets a unit that does not answer ---

using SilentUnitTakeUpTest = UnitChildrenTest;

// While the take-up waits on a unit that stops answering after it was given its UID, another thread's
// writer commits at once: no transaction is open across the wait (the unit's driver library waits out its
// own call time-out). The take-up then fails and leaves nothing.
TEST_F(SilentUnitTakeUpTest, AWriterCommitsAtOnceWhileTheTakeUpWaitsOnTheUnit)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kSilentSeconds = 3; // at least; the driver's time-out is longer
    StartTestUnit("127.133.0.1", {"QNBCFGSVR"});
    // The writer changes a different unit from the one being taken up. If it were held up, the
    // cause would be a transaction left open and not a conflict over the same element.
    const int other = AddUnit("127.133.0.2");
    // Requests for this procedure are still counted though they get no reply, and the writer
    // thread uses that count to see that the wait has begun.
    m_unit.Silent("QNBCFGSVR", QNBCFGSVR_GetModelNo);

    // Atomic because both threads use it while they run. The plain variables below are written by
    // the side thread alone and read after the join.
    std::atomic<bool> ended{false};
    HRESULT written = E_UNEXPECTED;
    double writeMs = -1;
    bool wroteDuringTheWait = false;
    std::thread side(
        [&]
        {
            const auto until = Clock::now() + std::chrono::seconds(20);
            // Ends when the request has arrived, when the take-up is over, or after 20 seconds, so
            // the thread cannot hang if the take-up never gets as far as the call.
            while (!ended && m_unit.CountOf("QNBCFGSVR", QNBCFGSVR_GetModelNo) == 0 && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the read is in flight
            const auto t0 = Clock::now();
            // The thread opens the database for itself and does not share the take-up's handle.
            // Opening and closing are part of the measured time.
            DatabasePtr db;
            written = open_database(m_database, false, db);
            if (SUCCEEDED(written))
                written =
                    ZP_UPDATE_TRANSACTION(*db, "silent_unit_writer",
                                          [&](Transaction& tx)
                                          {
                                              if (auto* unit = dynamic_cast<CQNB*>(find_element(tx, other)))
                                                  unit->m_notes = "written while the take-up waits";
                                          });
            close_database(db);
            writeMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            // Read after the commit: if the take-up has not ended by then, the write fell wholly
            // within its wait.
            wroteDuringTheWait = !ended;
        });
    const auto t0 = Clock::now();
    const TakeUp up = RunTakeUp("127.133.0.1");
    const double takeUpSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    ended = true;
    // Must come before the results are read, and before the thread object goes out of scope, since
    // destroying a joinable thread ends the process. No fatal check stands between its start and
    // this line.
    side.join();

    // Guards the test itself: had the take-up failed in under 2 seconds (3 less a margin of 1), a
    // quick write would prove nothing about the wait.
    EXPECT_GE(takeUpSeconds, kSilentSeconds - 1.0) << "the take-up did not wait for the unit";
    EXPECT_TRUE(wroteDuringTheWait);
    EXPECT_HR(S_OK, written);
    // A held write lock would keep the writer for the rest of the unit's time-out (generous for a loaded
    // machine).
    EXPECT_LT(writeMs, 2000.0);
    EXPECT_TRUE(FAILED(up.hr));
    EXPECT_EQ(kTakeUpFailed, up.status);
    EXPECT_EQ(0u, up.message.rfind("QNB Device Add Failed.  The QNB could not retrieve properties", 0))
        << up.message;
    EXPECT_FALSE(UnitExists(up.uid));
    // The failed take-up undoes its own unit only; the writer's change, committed in the meantime,
    // must still be there.
    WithUnit(other, [](Transaction&, CQNB& unit)
             { EXPECT_EQ("written while the take-up waits", unit.m_notes.str()); });
    std::printf("take-up %.1f s; writer %.1f ms\n", takeUpSeconds, writeMs);
}
} // namespace
} // namespace zp::server::test
