// The broadcast list of a modem: ports added, changed and removed through their own operations with their
// routes on the modem, the lists read, the virtual modems' lists and the removal of every route of a master
// and its virtual modems, in the modem fixture (ModemTestFixture.h) with real port elements below stand-in
// cards.
#include "ModemTestFixture.h"

#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ZDAManager.h"
#include "Server/ZPServer/ElementServer/MessageFilter/MessageFilter.h"

#include "Common/ZPDateTime.h"
#include "Remote/MessageFilter.h"
#include "Remote/Modal.h"
#include "Remote/RemoteRuntime.h"

#include "BRENMARSHLibBroadcast.h"
#include "BRENMARSHLibModems.h"

#include <Ice/Proxy.h>

#include <atomic>
#include <thread>

namespace zp::server::testing
{
namespace
{
// Expected both for adding a port twice and when the device refuses a route with 0x80041015, which
// the server maps to this value.
constexpr HRESULT kRouteExists = static_cast<HRESULT>(0x8004431Au);
constexpr HRESULT kNotOnList = static_cast<HRESULT>(0x80044319u);
constexpr HRESULT kOutOfService = static_cast<HRESULT>(0x80044400u);
constexpr HRESULT kStale = static_cast<HRESULT>(0x80044021u);
constexpr HRESULT kTooMany = static_cast<HRESULT>(0x80044014u);
constexpr HRESULT kUnitNotConnected = static_cast<HRESULT>(0x80044023u);
constexpr HRESULT kNotAPort = static_cast<HRESULT>(0x80044020u);
// The caller's number that the tests of the remote interfaces grant rights to and pass as the
// first argument of each call.
constexpr LONG kBroadcaster = 808;

// The hierarchy updates passed on to the fixture's recorder, each noted with the thread that made it.
class CThreadNotingUpdate final : public IElementHierarchyUpdate
{
public:
    explicit CThreadNotingUpdate(std::shared_ptr<IElementHierarchyUpdate> inner) : m_inner(std::move(inner))
    {
    }
    HRESULT Add(const HierarchyEntry& e) override
    {
        // The thread is noted before the call is passed on, so it is recorded even if the recorder
        // fails. The other three methods do the same.
        note();
        return m_inner->Add(e);
    }
    HRESULT Delete(LONG uid) override
    {
        note();
        return m_inner->Delete(uid);
    }
    HRESULT UpdateName(LONG uid, const std::string& name) override
    {
        note();
        return m_inner->UpdateName(uid, name);
    }
    HRESULT UpdateState(const HierarchyEntry& e) override
    {
        note();
        return m_inner->UpdateState(e);
    }
    // Returns a copy made under the lock, so a test can walk it while another thread might still
    // be adding.
    std::vector<std::thread::id> threads() const
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    void note()
    {
        std::lock_guard lock(m_mutex);
        m_threads.push_back(std::this_thread::get_id());
    }
    std::shared_ptr<IElementHierarchyUpdate> m_inner;
    mutable std::mutex m_mutex;
    std::vector<std::thread::id> m_threads;
};

// Files one modem as the master that ports are routed through. Its helpers each open a transaction
// of their own, so a test sees only what earlier steps left in the database, in the fake drivers'
// log and in the hierarchy recorder.
class BroadcastListTest : public ModemTest
{
protected:
    void SetUp() override
    {
        ModemTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before the modem is filed in a fixture that is not ready.
        if (HasFatalFailure())
            return;
        m_modem = FileModem();
        // The master is a static of the unit class and outlives a test, so it is set anew for each
        // one.
        CPortTestUnit::s_masterZda = m_modem;
    }

    // A port element at `number` on a stand-in card in `slot` below the unit.
    LONG Port(LONG slot, LONG number)
    {
        // Each call adds a card of its own, so the tests give every port of one test a different
        // slot.
        const LONG card = AddCard(m_unit, slot);
        return AddElement<CJBNPort>(card, [&](CJBNPort& p) { p.m_portNumber = number; });
    }
    // Runs `body` on the port; a failed result aborts the transaction, as the port manager does.
    HRESULT OnPort(LONG uid, const std::function<HRESULT(Transaction&, CJBNPort&)>& body)
    {
        // Stays E_UNEXPECTED if the body does not run, for example when the UID belongs to
        // something other than a port and the assertion below leaves the lambda early.
        HRESULT result = E_UNEXPECTED;
        (void)With(uid,
                   [&](Transaction& tx, CNetworkElement& e)
                   {
                       auto* port = dynamic_cast<CJBNPort*>(&e);
                       ASSERT_NE(nullptr, port);
                       result = body(tx, *port);
                       // Without the abort, a refused operation could leave half of its writes
                       // behind, and the checks for "no entry and no flag" would test nothing.
                       if (FAILED(result))
                           tx.Abort();
                   });
        return result;
    }
    HRESULT Add(LONG port)
    {
        return OnPort(port, [](Transaction& tx, CJBNPort& p) { return p.add_to_broadcast(tx); });
    }
    // Returns the result first, then the entry's version and record: `.second.first` is the
    // version and `.second.second` the record. Both keep their zero values when the port is on no
    // list.
    std::pair<HRESULT, std::pair<ULONG, B::BROADCASTPROP>> Properties(LONG port)
    {
        ULONG version = 0;
        B::BROADCASTPROP record{};
        const HRESULT hr = OnPort(port, [&](Transaction& tx, CJBNPort& p)
                                  { return p.get_broadcast_properties(tx, &version, &record); });
        return {hr, {version, record}};
    }
    // A `version` of 0 skips the version check; another value must match the entry's current
    // version.
    HRESULT SetProperties(LONG port, const B::BROADCASTPROP& record, ULONG version)
    {
        return OnPort(port, [&](Transaction& tx, CJBNPort& p)
                      { return p.set_broadcast_properties(tx, record, version); });
    }
    // `count` entries straight into a modem's list, for ports 1000 and up (no port elements).
    void FillList(LONG modem, int count)
    {
        // Entry n gets UID 1000 + n, slot 1 and port number n. No driver is called, so the list
        // grows while the fake modem's routes stay as they were.
        EXPECT_HR(S_OK, WithModem(modem,
                                  [&](Transaction& tx, CZDA& m)
                                  {
                                      for (int n = 0; n < count; ++n)
                                          tx.Get(m.m_broadcastList)
                                              ->InsertLast(tx.New<CBroadcastProperties>(
                                                  B::BROADCASTPROP{}, 1000 + n, 1, static_cast<USHORT>(n)));
                                  }));
    }
    // A virtual modem below a unit of its own, in the master's slots.
    LONG VirtualModem()
    {
        // The virtual modem's unit has to be connected, and it is separate from m_unit, so a test
        // that changes m_unit leaves it alone.
        const LONG unit = AddElement<CPortTestUnit>(0, [](CPortTestUnit& u) { u.m_status.m_connected = 1; });
        LONG uid = 0;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                            *m_db, "file_virtual",
                            [&](Transaction& tx)
                            {
                                CZDA* modem = tx.New<CZDA>(tx, DatabasePath());
                                modem->m_statusWord = ZPS_S_VIA_PARENT;
                                modem->m_parentConnected = 1;
                                uid = modem->get_uid();
                                // The modem is filed by hand under its UID, because the later
                                // frames find it through this dictionary.
                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, modem);
                            }));
        m_hierarchy->Add(uid, unit);
        // Linked to the master only after it has been filed and placed below its unit.
        // add_virtual_zda must return true, so the master needs a free slot.
        EXPECT_HR(S_OK,
                  WithModem(m_modem, [&](Transaction&, CZDA& m) { EXPECT_TRUE(m.add_virtual_zda(uid)); }));
        return uid;
    }
    std::vector<std::pair<USHORT, USHORT>> RoutedPorts() const
    {
        std::vector<std::pair<USHORT, USHORT>> routed;
        for (const auto& r : FakeModemDrivers::Routes())
            routed.emplace_back(r.usJbnId, r.usPortId);
        return routed;
    }

    // Every entry of the modem's list started `days` before now.
    void Age(LONG modem, const std::function<double(LONG port)>& days)
    {
        // Taken once, so that all entries are aged from the same moment. A DATE counts in days:
        // 1.0 is a whole day and 23.0 / 24.0 is 23 hours.
        const DATE now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
        EXPECT_HR(S_OK, WithModem(modem,
                                  [&](Transaction& tx, CZDA& m)
                                  {
                                      for (CBroadcastProperties* entry : m.broadcast_entries(tx))
                                          entry->m_startDate = now - days(entry->m_lUID);
                                  }));
    }
    // A port manager or modem manager object served by this process, as a client reaches it.
    std::shared_ptr<Ice::ObjectPrx> PortManagerObject()
    {
        // Builds the facets the server itself would export, so calls through the proxy pass the
        // same checks and conversions as a client's.
        zp::remote::CObjectFacets made;
        add_port_manager_facets(made, std::make_shared<CPortManagerState>());
        return Served(zp::remote::ExportObject(std::move(made)));
    }
    std::shared_ptr<Ice::ObjectPrx> ModemManagerObject()
    {
        zp::remote::CObjectFacets made;
        add_modem_manager_facets(made);
        return Served(zp::remote::ExportObject(std::move(made)));
    }
    std::shared_ptr<Ice::ObjectPrx> Served(std::shared_ptr<Ice::ObjectPrx> object)
    {
        EXPECT_NE(nullptr, object);
        // Kept so that TearDown can take the object out of service again, including when the test
        // ended early on a failed assertion.
        m_served.push_back(object);
        return object;
    }
    void TearDown() override
    {
        // The objects are withdrawn before the base class tears down the database and the drivers,
        // so no call can reach them afterwards.
        for (const auto& object : m_served)
            zp::remote::UnexportObject(object);
        ModemTest::TearDown();
    }

    LONG m_modem = 0;
    std::vector<std::shared_ptr<Ice::ObjectPrx>> m_served;
};

TEST_F(BroadcastListTest, AddRoutesThePortWithTheDefaultsOnce)
{
    // Slot and port number differ on purpose: with 4 and 7, a route that had them swapped would be
    // caught below.
    const LONG port = Port(4, 7);
    ASSERT_HR(S_OK, Add(port));
    EXPECT_EQ(1, Broadcast(port));
    EXPECT_EQ(1u, ListSize(m_modem));
    EXPECT_EQ(1u, m_update->CountOf("UpdateState " + std::to_string(port) + " enabled 1 broadcast 1"));

    const auto routes = FakeModemDrivers::Routes();
    ASSERT_EQ(1u, routes.size());
    EXPECT_EQ(4, routes[0].usJbnId) << "card slot first";
    EXPECT_EQ(7, routes[0].usPortId);
    // The route names the port by slot and number; its UID field is left at 0.
    EXPECT_EQ(0u, routes[0].ulPortUID);
    EXPECT_EQ(100u, routes[0].ulDwell);
    EXPECT_EQ(5.0, routes[0].dStartFreq);
    EXPECT_EQ(45.0, routes[0].dStopFreq);
    EXPECT_EQ(1, routes[0].nDetMode);
    EXPECT_EQ(3, routes[0].nVBW);
    EXPECT_EQ(2, routes[0].nRBW);

    // The second add is turned down without another route reaching the modem, so the list and the
    // device still agree on one entry.
    EXPECT_HR(kRouteExists, Add(port));
    EXPECT_EQ(1u, ListSize(m_modem));
    EXPECT_EQ(1u, FakeModemDrivers::Routes().size());
}

TEST_F(BroadcastListTest, AddIsRefusedBeforeAnyRoute)
{
    struct Case
    {
        const char* what;
        std::function<void()> set;
        HRESULT expected;
    };
    // Each case spoils one precondition of adding a port and names the answer it must give. The
    // setup in the loop first restores all of them, so a case does not depend on the one before
    // it.
    const std::vector<Case> cases = {
        {"unit not connected",
         [this] {
             EXPECT_HR(S_OK,
                       With(m_unit, [](Transaction&, CNetworkElement& u) { u.m_status.m_connected = 0; }));
         },
         kUnitNotConnected},
        {"modem disabled",
         [this]
         { EXPECT_HR(S_OK, WithModem(m_modem, [](Transaction&, CZDA& m) { m.m_status.m_enabled = 0; })); },
         kOutOfService},
        {"modem's unit disabled",
         [this] {
             EXPECT_HR(S_OK,
                       WithModem(m_modem, [](Transaction&, CZDA& m) { m.m_status.m_parentDisabled = 1; }));
         },
         kOutOfService},
        {"no modem", [] { CPortTestUnit::s_masterZda = 0; }, E_UNEXPECTED},
    };
    LONG slot = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh port per case, in slots 1 to 4, so that no broadcast flag or entry of an earlier
        // case can affect the result.
        const LONG port = Port(slot++, 1);
        // Needed because a case may have cleared the master, and the static would otherwise stay 0
        // for those after it.
        CPortTestUnit::s_masterZda = m_modem;
        EXPECT_HR(S_OK, With(m_unit, [](Transaction&, CNetworkElement& u) { u.m_status.m_connected = 1; }));
        EXPECT_HR(S_OK, WithModem(m_modem,
                                  [](Transaction&, CZDA& m)
                                  {
                                      m.m_status.m_enabled = 1;
                                      m.m_status.m_parentDisabled = 0;
                                  }));
        // Clears the call log, so that the Route count below covers this case alone.
        FakeDrivers::Reset();
        c.set();
        EXPECT_HR(c.expected, Add(port));
        EXPECT_EQ(0, Broadcast(port));
        EXPECT_EQ(0u, ListSize(m_modem));
        EXPECT_EQ(0u, FakeDrivers::Count("IZDARoute.Route"));
    }
}

TEST_F(BroadcastListTest, RefusedRouteLeavesNoEntryAndNoFlag)
{
    const LONG port = Port(2, 3);
    // The refusal comes from the device after the local checks have passed, so this covers undoing
    // the work, where the test above covers stopping before it.
    FakeDrivers::Fail("IZDARoute.Route", static_cast<HRESULT>(0x80041015u));
    EXPECT_HR(kRouteExists, Add(port)) << "the device's answer mapped";
    EXPECT_EQ(0, Broadcast(port));
    EXPECT_EQ(0u, ListSize(m_modem));
    // No state change is announced, since clients would otherwise show a broadcast that does not
    // exist.
    EXPECT_EQ(0u, m_update->CountOf("UpdateState " + std::to_string(port)));
}

TEST_F(BroadcastListTest, NewEntriesTakeTheCurrentDefaults)
{
    const LONG first = Port(1, 1);
    const LONG second = Port(2, 1);
    ASSERT_HR(S_OK, Add(first));
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*m_db, "defaults",
                                          [](Transaction& tx)
                                          {
                                              auto* defaults = tx.Get(
                                                  tx.RootRef<CBroadcastProperties>("broadcastDefault"));
                                              ASSERT_NE(nullptr, defaults);
                                              // The fields are start and stop frequency, dwell
                                              // time, notes and start date, as the checks below
                                              // read them back.
                                              defaults->assign(B::BROADCASTPROP{10, 30, 250, "new", 0});
                                          }));
    ASSERT_HR(S_OK, Add(second));

    const auto [hr1, old] = Properties(first);
    EXPECT_HR(S_OK, hr1);
    // The first entry copied the defaults when it was added, so changing them later leaves it at
    // 100 and 5.
    EXPECT_EQ(100, old.second.dwellTime);
    EXPECT_EQ(5, old.second.startFreq);
    const auto [hr2, fresh] = Properties(second);
    EXPECT_HR(S_OK, hr2);
    EXPECT_EQ(1u, fresh.first) << "a new entry starts at version 1";
    EXPECT_EQ(250, fresh.second.dwellTime);
    EXPECT_EQ(10, fresh.second.startFreq);
    EXPECT_EQ(30, fresh.second.stopFreq);
    EXPECT_EQ("new", fresh.second.notes);
    const auto routes = FakeModemDrivers::Routes();
    ASSERT_EQ(2u, routes.size());
    // Routes are recorded in the order they were made, so index 1 belongs to the second port. The
    // new dwell time must reach the device as well as the list.
    EXPECT_EQ(250u, routes[1].ulDwell);
}

TEST_F(BroadcastListTest, SetKeepsTheStartDateAndChecksTheVersion)
{
    const LONG port = Port(3, 2);
    ASSERT_HR(S_OK, Add(port));
    // Read once before any change. Every case sends a different date and must find this one again.
    const DATE started = Properties(port).second.second.startDate;

    struct Case
    {
        const char* what;
        ULONG version; // kCurrent: the entry's own
        HRESULT expected;
    };
    // A marker that the loop replaces with the version just read. It cannot be a fixed number
    // because each successful change raises the version.
    constexpr ULONG kCurrent = 0xFFFFFFFFu;
    // The entry starts at version 1. The unchecked change makes it 2, the current one (2) makes it
    // 3, and the stale case then sends 1 against 3 and is refused.
    const std::vector<Case> cases = {
        {"unchecked", 0, S_OK},
        {"current version", kCurrent, S_OK},
        {"stale version", 1, kStale},
    };
    // Goes up by one per case, so each change can be told from the last: 200 and 201 are stored,
    // and the stale case's 202 must not replace 201.
    SHORT dwell = 200;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto before = Properties(port).second;
        // The number of routes before the change. The fake modem lists a modified route as one
        // more, so a success gives exactly one extra: 1 after the add, then 2, then 3.
        const std::size_t modified = FakeModemDrivers::Routes().size();
        // The start date is moved by five days to show that the server ignores what the caller
        // sends for it.
        B::BROADCASTPROP record{20, 40, dwell, "changed", started + 5};
        EXPECT_HR(c.expected, SetProperties(port, record, c.version == kCurrent ? before.first : c.version));
        const auto after = Properties(port).second;
        EXPECT_EQ(started, after.second.startDate) << "the start date stays";
        if (SUCCEEDED(c.expected))
        {
            EXPECT_EQ(before.first + 1, after.first);
            EXPECT_EQ(dwell, after.second.dwellTime);
            EXPECT_EQ("changed", after.second.notes);
            ASSERT_EQ(modified + 1, FakeModemDrivers::Routes().size());
            const auto route = FakeModemDrivers::Routes().back();
            EXPECT_EQ(3, route.usJbnId);
            EXPECT_EQ(2, route.usPortId);
            EXPECT_EQ(static_cast<ULONG>(dwell), route.ulDwell);
            EXPECT_EQ(20.0, route.dStartFreq);
        }
        else
        {
            EXPECT_EQ(before.first, after.first);
            EXPECT_EQ(before.second.dwellTime, after.second.dwellTime);
            EXPECT_EQ(modified, FakeModemDrivers::Routes().size()) << "no route change";
        }
        ++dwell;
    }
}

TEST_F(BroadcastListTest, RefusedModifyLeavesTheEntry)
{
    const LONG port = Port(3, 2);
    ASSERT_HR(S_OK, Add(port));
    FakeDrivers::Fail("IZDARoute.ModifyRoute", kRefused);
    // Version 0 rules out a version conflict, so the failure can come only from the device. The
    // entry must then keep version 1 and its dwell time of 100.
    EXPECT_TRUE(FAILED(SetProperties(port, B::BROADCASTPROP{20, 40, 300, "x", 0}, 0)));
    const auto after = Properties(port).second;
    EXPECT_EQ(1u, after.first);
    EXPECT_EQ(100, after.second.dwellTime);
}

TEST_F(BroadcastListTest, PortOnNoListIsTold)
{
    const LONG port = Port(1, 1);
    EXPECT_HR(kNotOnList,
              OnPort(port, [](Transaction& tx, CJBNPort& p) { return p.remove_from_broadcast(tx); }));
    EXPECT_HR(kNotOnList, Properties(port).first);
    EXPECT_HR(kNotOnList, SetProperties(port, B::BROADCASTPROP{}, 0));
    // All three operations find out from the list that there is nothing to do, before any
    // connection to the modem is made.
    EXPECT_EQ(0u, FakeDrivers::Count("IZDARoute.Connect"));
}

TEST_F(BroadcastListTest, RemoveStopsTheRouteAndARefusalKeepsTheEntry)
{
    const LONG port = Port(6, 3);
    ASSERT_HR(S_OK, Add(port));
    const auto remove = [&]
    { return OnPort(port, [](Transaction& tx, CJBNPort& p) { return p.remove_from_broadcast(tx); }); };

    // The entry must survive a refused stop, because the modem would still be sending for a port
    // that the server no longer lists.
    FakeDrivers::Fail("IZDARoute.StopRoute", kRefused);
    EXPECT_TRUE(FAILED(remove()));
    EXPECT_EQ(1, Broadcast(port));
    EXPECT_EQ(1u, ListSize(m_modem));

    // Removes the forced failure and the logged calls together, so the arguments below show only
    // the second attempt.
    FakeDrivers::Reset();
    EXPECT_HR(S_OK, remove());
    // The route is stopped by slot and port number, in that order.
    EXPECT_EQ((std::vector<std::string>{"6,3"}), FakeDrivers::ArgsOf("IZDARoute.StopRoute"));
    EXPECT_EQ(0, Broadcast(port));
    EXPECT_EQ(0u, ListSize(m_modem));
    EXPECT_EQ(1u, m_update->CountOf("UpdateState " + std::to_string(port) + " enabled 1 broadcast 0"));
}

TEST_F(BroadcastListTest, PortSwitchedOffLeavesTheListBeforeItsPush)
{
    const LONG port = Port(5, 1);
    ASSERT_HR(S_OK, Add(port));
    FakeDrivers::Reset();
    // Starts at -1, which is neither flag value, so a 0 afterwards proves that the body ran and
    // saw the flag cleared.
    LONG flagAtPush = -1;
    (void)OnPort(port,
                 [&](Transaction& tx, CJBNPort& p)
                 {
                     (void)p.take_parent_state(tx, 1, 0, 0);
                     // Read inside the frame, right after the parent's state was taken, so it
                     // shows the flag before anything queued for after the frame can run.
                     flagAtPush = p.m_status.m_broadcast;
                     return S_OK;
                 });
    EXPECT_EQ(0, flagAtPush);
    EXPECT_EQ(0, Broadcast(port));
    EXPECT_EQ(0u, ListSize(m_modem));
    // The log keeps the calls in order, so comparing positions in it tells which of the two
    // happened first.
    const auto methods = FakeDrivers::Methods();
    const auto stop = std::find(methods.begin(), methods.end(), "IZDARoute.StopRoute");
    ASSERT_NE(methods.end(), stop) << "the entry is removed at the modem";
    // Looks for the first card call other than the configuration's Connect; `rfind` at position 0
    // tests for the prefix. A connect alone tells the card nothing yet.
    const auto push = std::find_if(methods.begin(), methods.end(),
                                   [](const std::string& m)
                                   { return m.rfind("IJBN1", 0) == 0 && m != "IJBN1Cfg.Connect"; });
    EXPECT_TRUE(push == methods.end() || stop < push) << "the route goes before the card is told";
}

TEST_F(BroadcastListTest, ListReadStopsAtTheCallersSize)
{
    std::vector<LONG> ports;
    for (LONG slot = 1; slot <= 3; ++slot)
    {
        ports.push_back(Port(slot, 1));
        ASSERT_HR(S_OK, Add(ports.back()));
    }
    struct Case
    {
        SHORT maxSize;
        HRESULT expected;
        SHORT actual;
    };
    // Three entries are on the list. A size of 2 or -1 is too small and returns none of them, not
    // a part; 3 fits exactly, and 40 still reports 3.
    for (const Case& c : std::vector<Case>{{2, kTooMany, 0}, {-1, kTooMany, 0}, {3, S_OK, 3}, {40, S_OK, 3}})
    {
        SCOPED_TRACE(c.maxSize);
        std::vector<B::BROADCASTLIST> list;
        // Starts at -1, so a refusal that leaves the count unwritten would fail the check for 0.
        SHORT actual = -1;
        EXPECT_HR(c.expected,
                  WithModemAborting(m_modem, [&](Transaction& tx, CZDA& m)
                                    { return m.get_broadcast_list(tx, c.maxSize, list, &actual); }));
        EXPECT_EQ(c.actual, actual);
        // Fatal, because the loop below indexes `ports` by the list's length.
        ASSERT_EQ(static_cast<std::size_t>(c.actual), list.size());
        for (std::size_t n = 0; n < list.size(); ++n)
            EXPECT_EQ(ports[n], list[n].uid) << "list order";
    }
}

TEST_F(BroadcastListTest, VirtualListsAreReadWhole)
{
    const LONG small = VirtualModem();
    const LONG large = VirtualModem();
    FillList(small, 3);
    FillList(large, 25);
    struct Case
    {
        SHORT maxSize;
        HRESULT expected;
        SHORT actual;
    };
    // The lists are taken whole, 3 and then 25. With room for 27, the first fits and 24 places
    // remain, so the second is refused and 3 stay. With room for 2, the first is already too long.
    for (const Case& c :
         std::vector<Case>{{40, S_OK, 28}, {28, S_OK, 28}, {27, kTooMany, 3}, {2, kTooMany, 0}})
    {
        SCOPED_TRACE(c.maxSize);
        std::vector<B::BROADCASTLIST> list;
        SHORT actual = -1;
        EXPECT_HR(c.expected,
                  WithModemAborting(m_modem, [&](Transaction& tx, CZDA& m)
                                    { return m.get_virtual_broadcast(tx, c.maxSize, list, &actual); }));
        EXPECT_EQ(c.actual, actual);
        EXPECT_EQ(static_cast<std::size_t>(c.actual), list.size()) << "the lists appended so far stay";
    }
}

TEST_F(BroadcastListTest, ComprehensiveRemovalEmptiesTheMasterAndItsVirtualModems)
{
    const LONG port = Port(1, 2);
    ASSERT_HR(S_OK, Add(port));
    // Two virtual modems, so that the removal is shown to go through all of them and not only the
    // first.
    const LONG first = VirtualModem();
    const LONG second = VirtualModem();
    FillList(first, 2);
    FillList(second, 3);

    // Fails the one call that covers the master and its virtual modems. The lists may be emptied
    // only after it has succeeded.
    FakeDrivers::Fail("IZDARoute.RemoveAllRoutesWithVirtual", kNoAnswer);
    EXPECT_HR(kMappedNoAnswer, WithModemAborting(m_modem, [](Transaction& tx, CZDA& m)
                                                 { return m.remove_all_broadcast_comprehensive(tx); }));
    EXPECT_EQ(1u, ListSize(m_modem));
    EXPECT_EQ(3u, ListSize(second)) << "a failure clears nothing";

    FakeDrivers::Reset();
    EXPECT_HR(S_OK, WithModemAborting(m_modem, [](Transaction& tx, CZDA& m)
                                      { return m.remove_all_broadcast_comprehensive(tx); }));
    EXPECT_EQ(1u, FakeDrivers::Count("IZDARoute.RemoveAllRoutesWithVirtual"));
    EXPECT_EQ(0u, FakeDrivers::Count("IZDARoute.RemoveAllRoutes"));
    // Counted since the reset above: one connection, to the master, is enough because the single
    // call covers the virtual modems as well.
    EXPECT_EQ(1u, FakeDrivers::Count("IZDARoute.Connect")) << "the virtual modems are not contacted";
    EXPECT_EQ(0u, ListSize(m_modem));
    EXPECT_EQ(0u, ListSize(first));
    EXPECT_EQ(0u, ListSize(second));
    // Emptying the list also clears the flag on the port element, so the port can be added again.
    EXPECT_EQ(0, Broadcast(port));
}

TEST_F(BroadcastListTest, ComprehensiveRemovalWithoutVirtualModemsRemovesTheRoutes)
{
    const LONG port = Port(1, 2);
    ASSERT_HR(S_OK, Add(port));
    EXPECT_HR(S_OK, WithModemAborting(m_modem, [](Transaction& tx, CZDA& m)
                                      { return m.remove_all_broadcast_comprehensive(tx); }));
    // With no virtual modem linked, the plain removal is used in place of the one that includes
    // them.
    EXPECT_EQ(1u, FakeDrivers::Count("IZDARoute.RemoveAllRoutes"));
    EXPECT_EQ(0u, ListSize(m_modem));
}
TEST_F(BroadcastListTest, PruneRemovesTheEntriesAWholeDayOld)
{
    const LONG fresh = Port(1, 1);
    const LONG due = Port(2, 1);
    ASSERT_HR(S_OK, Add(fresh));
    ASSERT_HR(S_OK, Add(due));
    const DATE now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    EXPECT_HR(S_OK, WithModem(m_modem,
                              [&](Transaction& tx, CZDA& m)
                              {
                                  for (CBroadcastProperties* entry : m.broadcast_entries(tx))
                                      entry->m_startDate = now - (entry->m_lUID == due ? 1.0 : 23.0 / 24.0);
                              }));
    // Drops the updates made by the two adds, so that the count below belongs to the prune.
    m_update->calls.clear();
    EXPECT_HR(S_OK, WithModemAborting(m_modem,
                                      [](Transaction& tx, CZDA& m) { return m.prune_broadcast_list(tx); }));
    EXPECT_EQ((std::vector<std::string>{"2,1"}), FakeDrivers::ArgsOf("IZDARoute.StopRoute"));
    EXPECT_EQ(1, Broadcast(fresh));
    EXPECT_EQ(0, Broadcast(due));
    EXPECT_EQ(1u, ListSize(m_modem));
    EXPECT_EQ(1u, m_update->CountOf("UpdateState " + std::to_string(due) + " enabled 1 broadcast 0"));
}

TEST_F(BroadcastListTest, PruneOfASilentModemKeepsItsListAndARefusalKeepsOneEntry)
{
    struct Case
    {
        const char* what;
        HRESULT answer;
        std::size_t stops;
        std::size_t kept;
    };
    // With no answer, the prune gives up after the first of three stops and keeps all entries. A
    // refusal concerns one route, so all three are tried and kept. On success all three go.
    for (const Case& c : {Case{"modem does not answer", kNoAnswer, 1, 3},
                          Case{"route refused", kRefused, 3, 3}, Case{"modem answers", S_OK, 3, 0}})
    {
        SCOPED_TRACE(c.what);
        const LONG modem = FileModem();
        // These entries have no port elements behind them, so the prune must also cope with UIDs
        // that cannot be found.
        FillList(modem, 3);
        EXPECT_HR(S_OK, WithModem(modem,
                                  [](Transaction& tx, CZDA& m)
                                  {
                                      for (CBroadcastProperties* entry : m.broadcast_entries(tx))
                                          entry->m_startDate =
                                              CZPDateTime::GetCurrentTime().m_dtValue.m_dt - 2.5;
                                  }));
        FakeDrivers::Reset();
        if (FAILED(c.answer))
            FakeDrivers::Fail("IZDARoute.StopRoute", c.answer);
        // The prune reports S_OK even when stops have failed; the entries that stay show what is
        // left for a later run.
        EXPECT_HR(S_OK, WithModemAborting(modem, [](Transaction& tx, CZDA& m)
                                          { return m.prune_broadcast_list(tx); }));
        EXPECT_EQ(c.stops, FakeDrivers::Count("IZDARoute.StopRoute"));
        EXPECT_EQ(c.kept, ListSize(modem));
    }
}

// --- the port manager's and the modem manager's facets, as a client calls them ---

TEST_F(BroadcastListTest, PortEntryAndDefaultsOverTheWire)
{
    // The remote methods check the caller's rights, which the direct calls in the tests above do
    // not go through.
    m_rights.GrantAll(kBroadcaster);
    const LONG port = Port(3, 6);
    const auto edit =
        Ice::uncheckedCast<B::IBroadcastEditPrx>(PortManagerObject()->ice_facet("IBroadcastEdit"));

    int version = 0;
    B::BROADCASTPROP defaults;
    ASSERT_HR(S_OK,
              zp::remote::Modal([&] { return edit->GetDefaultBroadcast(kBroadcaster, version, defaults); }));
    EXPECT_EQ(100, defaults.dwellTime);
    EXPECT_EQ(5, defaults.startFreq);
    EXPECT_EQ(45, defaults.stopFreq);
    // A dwell time past the signed range keeps its bits on the way to the modem.
    B::BROADCASTPROP night{-2, 42, static_cast<int>(0x80000010u), "night", 0.0};
    // A version one ahead is as stale as one behind: only an exact match is accepted, and the
    // defaults stay unchanged for the next call.
    EXPECT_HR(kStale,
              zp::remote::Modal(
                  [&] { return edit->VerifyAndSetDefaultBroadcast(kBroadcaster, version + 1, night); }));
    ASSERT_HR(S_OK, zp::remote::Modal(
                        [&] { return edit->VerifyAndSetDefaultBroadcast(kBroadcaster, version, night); }));
    int now = 0;
    ASSERT_HR(S_OK,
              zp::remote::Modal([&] { return edit->GetDefaultBroadcast(kBroadcaster, now, defaults); }));
    // One accepted change raises the version by one; the refused attempt did not count.
    EXPECT_EQ(version + 1, now);
    EXPECT_EQ("night", defaults.notes);

    ASSERT_HR(S_OK, zp::remote::Modal([&] { return edit->AddToBroadcast(kBroadcaster, port); }));
    ASSERT_EQ(1u, FakeModemDrivers::Routes().size());
    EXPECT_EQ(0x80000010u, FakeModemDrivers::Routes()[0].ulDwell);
    EXPECT_EQ(-2.0, FakeModemDrivers::Routes()[0].dStartFreq);
    EXPECT_HR(kRouteExists, zp::remote::Modal([&] { return edit->AddToBroadcast(kBroadcaster, port); }));
    // The modem's UID exists but is not a port, so this differs from an unknown UID.
    EXPECT_HR(kNotAPort, zp::remote::Modal([&] { return edit->AddToBroadcast(kBroadcaster, m_modem); }));

    int entryVersion = 0;
    B::BROADCASTPROP entry;
    ASSERT_HR(S_OK,
              zp::remote::Modal(
                  [&] { return edit->GetBroadcastProperties(kBroadcaster, port, entryVersion, entry); }));
    // An entry counts its own versions from 1, whatever version the defaults have reached.
    EXPECT_EQ(1, entryVersion);
    EXPECT_EQ("night", entry.notes);
    const double started = entry.startDate;
    EXPECT_NE(0.0, started);
    B::BROADCASTPROP change{10, 20, 300, "day", started - 5.0};
    // The entry is at version 1, so 2 is refused. SetBroadcastProperties below takes no version,
    // succeeds and brings the entry to 2.
    EXPECT_HR(kStale,
              zp::remote::Modal(
                  [&] { return edit->VerifyAndSetBroadcastProperties(kBroadcaster, port, 2, change); }));
    ASSERT_HR(S_OK,
              zp::remote::Modal([&] { return edit->SetBroadcastProperties(kBroadcaster, port, change); }));
    ASSERT_HR(S_OK,
              zp::remote::Modal(
                  [&] { return edit->GetBroadcastProperties(kBroadcaster, port, entryVersion, entry); }));
    EXPECT_EQ(2, entryVersion);
    EXPECT_EQ(300, entry.dwellTime);
    EXPECT_EQ(started, entry.startDate) << "the start date stays";

    ASSERT_HR(S_OK, zp::remote::Modal([&] { return edit->RemoveFromBroadcast(kBroadcaster, port); }));
    EXPECT_HR(kNotOnList, zp::remote::Modal([&] { return edit->RemoveFromBroadcast(kBroadcaster, port); }));
    EXPECT_EQ(0, Broadcast(port));
    // The recorded questions pair a caller with a permission; `second` is the permission asked
    // for.
    const auto asked = m_rights.Asked();
    EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [](const auto& a) { return a.second == 8; }))
        << "every method asks permission 8";
}

TEST_F(BroadcastListTest, ModemListsOverTheWire)
{
    m_rights.GrantAll(kBroadcaster);
    std::vector<LONG> ports;
    for (LONG slot = 1; slot <= 3; ++slot)
    {
        ports.push_back(Port(slot, 2));
        ASSERT_HR(S_OK, Add(ports.back()));
    }
    // Added after the ports, so the master holds three routed entries of its own next to 3 and 25
    // in its virtual modems' lists.
    const LONG small = VirtualModem();
    const LONG large = VirtualModem();
    FillList(small, 3);
    FillList(large, 25);
    const auto lists =
        Ice::uncheckedCast<B::IZDABroadcastPrx>(ModemManagerObject()->ice_facet("IZDABroadcast"));

    struct Case
    {
        const char* what;
        LONG uid;
        bool virtuals;
        short maxSize;
        HRESULT expected;
        short actual;
    };
    // The sizes meet the same limits as in the direct tests: 3 + 25 = 28 fits into 40, while 27
    // leaves 24 places for the second list. The last case also checks that an unknown UID gives a
    // count of 0.
    const Case cases[] = {
        {"own list within the size", m_modem, false, 3, S_OK, 3},
        {"own list past the size", m_modem, false, 2, kTooMany, 0},
        {"negative size", m_modem, false, -1, kTooMany, 0},
        {"virtual lists read whole", m_modem, true, 40, S_OK, 28},
        {"virtual lists past the size", m_modem, true, 27, kTooMany, 3},
        {"virtual lists of an unknown uid", 999999, true, 40, E_UNEXPECTED, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        B::BroadcastListSeq list;
        short actual = -1;
        EXPECT_HR(c.expected, zp::remote::Modal(
                                  [&]
                                  {
                                      return c.virtuals ? lists->GetVirtualBroadcast(kBroadcaster, c.uid,
                                                                                     c.maxSize, list, actual)
                                                        : lists->GetBroadcastList(kBroadcaster, c.uid,
                                                                                  c.maxSize, list, actual);
                                  }));
        EXPECT_EQ(c.actual, actual);
        // The partial list must arrive even though the call answers with a failure, so list and
        // count are compared in every case.
        ASSERT_EQ(static_cast<std::size_t>(c.actual), list.size());
        // Only the master's own list can be matched with `ports`; the virtual lists hold the
        // made-up UIDs from FillList.
        if (!c.virtuals)
            for (std::size_t n = 0; n < list.size(); ++n)
            {
                EXPECT_EQ(ports[n], list[n].uid) << "list order";
                EXPECT_NE(0.0, list[n].startDate);
            }
    }

    ASSERT_HR(S_OK, zp::remote::Modal(
                        [&] { return lists->RemoveAllBroadcastComprehensive(kBroadcaster, m_modem); }));
    EXPECT_EQ(1u, FakeDrivers::Count("IZDARoute.RemoveAllRoutesWithVirtual"));
    // The single removal call must empty all three lists, including the virtual ones whose routes
    // the fake modem did not know.
    for (const LONG modem : {m_modem, small, large})
        EXPECT_EQ(0u, ListSize(modem)) << modem;
    for (const LONG port : ports)
        EXPECT_EQ(0, Broadcast(port)) << port;
}

// The daily prune is a call of the server's own thread into its own modem manager: served on the main
// apartment, where it prunes; refused while the main thread waits in an outgoing call.
TEST_F(BroadcastListTest, PruneFromTheServersOwnThreadRunsOnTheApartment)
{
    m_rights.GrantAll(kBroadcaster);
    const LONG fresh = Port(1, 1);
    const LONG due = Port(2, 1);
    ASSERT_HR(S_OK, Add(fresh));
    ASSERT_HR(S_OK, Add(due));
    // The same ages as in the direct prune test, so exactly one stop, for "2,1", is expected.
    Age(m_modem, [&](LONG port) { return port == due ? 1.0 : 23.0 / 24.0; });
    // Wraps the fixture's recorder, so updates are still recorded there while the thread of each
    // is noted too.
    const auto noting = std::make_shared<CThreadNotingUpdate>(m_update);
    set_element_hierarchy_update(noting);
    const auto filter = std::make_shared<MessageFilter>();
    std::shared_ptr<zp::remote::IMessageFilter> previous;
    // The previous filter is kept and put back at the end, because the registration outlasts this
    // test.
    ASSERT_HR(S_OK, zp::remote::CoRegisterMessageFilter(filter, &previous));
    const auto management =
        Ice::uncheckedCast<B::IZDAManagementPrx>(ModemManagerObject()->ice_facet("IZDAManagement"));
    // Leaves out the calls made by the adds, so both StopRoute checks count prunes alone.
    FakeDrivers::Reset();

    // Refused while the main thread waits on a call of its own: nothing is stopped.
    std::atomic<HRESULT> refused{E_PENDING};
    ASSERT_HR(S_OK, zp::remote::Modal(
                        [&]
                        {
                            // The second thread is started and joined inside the outer call, so
                            // its prune request arrives while the main thread is certain to be
                            // waiting.
                            std::thread own(
                                [&] {
                                    refused = zp::remote::Modal(
                                        [&] { return management->PruneBroadcastList(kBroadcaster); });
                                });
                            own.join();
                            return S_OK;
                        }));
    // The rejection comes back to the calling thread as an ordinary result, and the checks after
    // it show that the prune had not begun.
    EXPECT_HR(RPC_E_CALL_REJECTED, refused.load());
    EXPECT_EQ(0u, FakeDrivers::Count("IZDARoute.StopRoute"));
    EXPECT_EQ(2u, ListSize(m_modem));

    // Served by the main thread's own loop, outside any wait of its own.
    std::atomic<HRESULT> pruned{E_PENDING};
    // The same call again from another thread, this time with the main thread free to serve it.
    std::thread own(
        [&] { pruned = zp::remote::Modal([&] { return management->PruneBroadcastList(kBroadcaster); }); });
    zp::remote::CApartment* apartment = zp::remote::CRemoteRuntime::Apartment();
    ASSERT_NE(nullptr, apartment);
    // Limits the loop to 30 seconds, so that a call which is not served does not keep it pumping
    // for ever.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The main thread must serve calls here instead of joining at once: the other thread waits for
    // this apartment, and both would stand still. Each pass serves for 20 ms and then looks at the
    // result.
    while (pruned.load() == E_PENDING && std::chrono::steady_clock::now() < bound)
        apartment->PumpFor(std::chrono::milliseconds(20));
    own.join();
    (void)zp::remote::CoRegisterMessageFilter(previous);
    // Puts the plain recorder back, so that later updates no longer go through the noting object.
    set_element_hierarchy_update(m_update);
    EXPECT_HR(S_OK, pruned);
    EXPECT_EQ((std::vector<std::string>{"2,1"}), FakeDrivers::ArgsOf("IZDARoute.StopRoute"));
    EXPECT_EQ(0, Broadcast(due));
    EXPECT_EQ(1, Broadcast(fresh));
    const auto threads = noting->threads();
    // Without at least one noted thread, the loop below would pass without checking anything.
    ASSERT_FALSE(threads.empty()) << "the pruned port's state was pushed";
    // The call came from another thread, so a matching thread number shows that it was carried
    // over to the main one before any state was pushed.
    for (const auto& thread : threads)
        EXPECT_EQ(std::this_thread::get_id(), thread) << "on the main apartment";
}
} // namespace
} // namespace zp::server::testing
