// The broadcast list of a modem: ports added, changed and removed through their own operations with their
// routes on the modem, the lists read, the virtual modems' lists and the removal of every route of a master
// and its virtual modems, in the modem fixture (ModemTestFixture.h) with real port elements below stand-in
// cards.
#include "ModemTestFixture.h"

#include "Common/ZPDateTime.h"

namespace zp::server::testing
{
namespace
{
constexpr HRESULT kRouteExists = static_cast<HRESULT>(0x8004431Au);
constexpr HRESULT kNotOnList = static_cast<HRESULT>(0x80044319u);
constexpr HRESULT kOutOfService = static_cast<HRESULT>(0x80044400u);
constexpr HRESULT kStale = static_cast<HRESULT>(0x80044021u);
constexpr HRESULT kTooMany = static_cast<HRESULT>(0x80044014u);
constexpr HRESULT kUnitNotConnected = static_cast<HRESULT>(0x80044023u);

class BroadcastListTest : public ModemTest
{
protected:
    void SetUp() override
    {
        ModemTest::SetUp();
        if (HasFatalFailure())
            return;
        m_modem = FileModem();
        CPortTestUnit::s_masterZda = m_modem;
    }

    // A port element at `number` on a stand-in card in `slot` below the unit.
    LONG Port(LONG slot, LONG number)
    {
        const LONG card = AddCard(m_unit, slot);
        return AddElement<CJBNPort>(card, [&](CJBNPort& p) { p.m_portNumber = number; });
    }
    // Runs `body` on the port; a failed result aborts the transaction, as the port manager does.
    HRESULT OnPort(LONG uid, const std::function<HRESULT(Transaction&, CJBNPort&)>& body)
    {
        HRESULT result = E_UNEXPECTED;
        (void)With(uid,
                   [&](Transaction& tx, CNetworkElement& e)
                   {
                       auto* port = dynamic_cast<CJBNPort*>(&e);
                       ASSERT_NE(nullptr, port);
                       result = body(tx, *port);
                       if (FAILED(result))
                           tx.Abort();
                   });
        return result;
    }
    HRESULT Add(LONG port)
    {
        return OnPort(port, [](Transaction& tx, CJBNPort& p) { return p.add_to_broadcast(tx); });
    }
    std::pair<HRESULT, std::pair<ULONG, B::BROADCASTPROP>> Properties(LONG port)
    {
        ULONG version = 0;
        B::BROADCASTPROP record{};
        const HRESULT hr = OnPort(port, [&](Transaction& tx, CJBNPort& p)
                                  { return p.get_broadcast_properties(tx, &version, &record); });
        return {hr, {version, record}};
    }
    HRESULT SetProperties(LONG port, const B::BROADCASTPROP& record, ULONG version)
    {
        return OnPort(port, [&](Transaction& tx, CJBNPort& p)
                      { return p.set_broadcast_properties(tx, record, version); });
    }
    // `count` entries straight into a modem's list, for ports 1000 and up (no port elements).
    void FillList(LONG modem, int count)
    {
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
                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, modem);
                            }));
        m_hierarchy->Add(uid, unit);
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

    LONG m_modem = 0;
};

TEST_F(BroadcastListTest, AddRoutesThePortWithTheDefaultsOnce)
{
    const LONG port = Port(4, 7);
    ASSERT_HR(S_OK, Add(port));
    EXPECT_EQ(1, Broadcast(port));
    EXPECT_EQ(1u, ListSize(m_modem));
    EXPECT_EQ(1u, m_update->CountOf("UpdateState " + std::to_string(port) + " enabled 1 broadcast 1"));

    const auto routes = FakeModemDrivers::Routes();
    ASSERT_EQ(1u, routes.size());
    EXPECT_EQ(4, routes[0].usJbnId) << "card slot first";
    EXPECT_EQ(7, routes[0].usPortId);
    EXPECT_EQ(0u, routes[0].ulPortUID);
    EXPECT_EQ(100u, routes[0].ulDwell);
    EXPECT_EQ(5.0, routes[0].dStartFreq);
    EXPECT_EQ(45.0, routes[0].dStopFreq);
    EXPECT_EQ(1, routes[0].nDetMode);
    EXPECT_EQ(3, routes[0].nVBW);
    EXPECT_EQ(2, routes[0].nRBW);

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
        const LONG port = Port(slot++, 1);
        CPortTestUnit::s_masterZda = m_modem;
        EXPECT_HR(S_OK, With(m_unit, [](Transaction&, CNetworkElement& u) { u.m_status.m_connected = 1; }));
        EXPECT_HR(S_OK, WithModem(m_modem,
                                  [](Transaction&, CZDA& m)
                                  {
                                      m.m_status.m_enabled = 1;
                                      m.m_status.m_parentDisabled = 0;
                                  }));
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
    FakeDrivers::Fail("IZDARoute.Route", static_cast<HRESULT>(0x80041015u));
    EXPECT_HR(kRouteExists, Add(port)) << "the device's answer mapped";
    EXPECT_EQ(0, Broadcast(port));
    EXPECT_EQ(0u, ListSize(m_modem));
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
                                              defaults->assign(B::BROADCASTPROP{10, 30, 250, "new", 0});
                                          }));
    ASSERT_HR(S_OK, Add(second));

    const auto [hr1, old] = Properties(first);
    EXPECT_HR(S_OK, hr1);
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
    EXPECT_EQ(250u, routes[1].ulDwell);
}

TEST_F(BroadcastListTest, SetKeepsTheStartDateAndChecksTheVersion)
{
    const LONG port = Port(3, 2);
    ASSERT_HR(S_OK, Add(port));
    const DATE started = Properties(port).second.second.startDate;

    struct Case
    {
        const char* what;
        ULONG version; // kCurrent: the entry's own
        HRESULT expected;
    };
    constexpr ULONG kCurrent = 0xFFFFFFFFu;
    const std::vector<Case> cases = {
        {"unchecked", 0, S_OK},
        {"current version", kCurrent, S_OK},
        {"stale version", 1, kStale},
    };
    SHORT dwell = 200;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto before = Properties(port).second;
        const std::size_t modified = FakeModemDrivers::Routes().size();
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
    EXPECT_EQ(0u, FakeDrivers::Count("IZDARoute.Connect"));
}

TEST_F(BroadcastListTest, RemoveStopsTheRouteAndARefusalKeepsTheEntry)
{
    const LONG port = Port(6, 3);
    ASSERT_HR(S_OK, Add(port));
    const auto remove = [&]
    { return OnPort(port, [](Transaction& tx, CJBNPort& p) { return p.remove_from_broadcast(tx); }); };

    FakeDrivers::Fail("IZDARoute.StopRoute", kRefused);
    EXPECT_TRUE(FAILED(remove()));
    EXPECT_EQ(1, Broadcast(port));
    EXPECT_EQ(1u, ListSize(m_modem));

    FakeDrivers::Reset();
    EXPECT_HR(S_OK, remove());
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
    LONG flagAtPush = -1;
    (void)OnPort(port,
                 [&](Transaction& tx, CJBNPort& p)
                 {
                     (void)p.take_parent_state(tx, 1, 0, 0);
                     flagAtPush = p.m_status.m_broadcast;
                     return S_OK;
                 });
    EXPECT_EQ(0, flagAtPush);
    EXPECT_EQ(0, Broadcast(port));
    EXPECT_EQ(0u, ListSize(m_modem));
    const auto methods = FakeDrivers::Methods();
    const auto stop = std::find(methods.begin(), methods.end(), "IZDARoute.StopRoute");
    ASSERT_NE(methods.end(), stop) << "the entry is removed at the modem";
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
    for (const Case& c : std::vector<Case>{{2, kTooMany, 0}, {-1, kTooMany, 0}, {3, S_OK, 3}, {40, S_OK, 3}})
    {
        SCOPED_TRACE(c.maxSize);
        std::vector<B::BROADCASTLIST> list;
        SHORT actual = -1;
        EXPECT_HR(c.expected,
                  WithModemAborting(m_modem, [&](Transaction& tx, CZDA& m)
                                    { return m.get_broadcast_list(tx, c.maxSize, list, &actual); }));
        EXPECT_EQ(c.actual, actual);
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
    const LONG first = VirtualModem();
    const LONG second = VirtualModem();
    FillList(first, 2);
    FillList(second, 3);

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
    EXPECT_EQ(1u, FakeDrivers::Count("IZDARoute.Connect")) << "the virtual modems are not contacted";
    EXPECT_EQ(0u, ListSize(m_modem));
    EXPECT_EQ(0u, ListSize(first));
    EXPECT_EQ(0u, ListSize(second));
    EXPECT_EQ(0, Broadcast(port));
}

TEST_F(BroadcastListTest, ComprehensiveRemovalWithoutVirtualModemsRemovesTheRoutes)
{
    const LONG port = Port(1, 2);
    ASSERT_HR(S_OK, Add(port));
    EXPECT_HR(S_OK, WithModemAborting(m_modem, [](Transaction& tx, CZDA& m)
                                      { return m.remove_all_broadcast_comprehensive(tx); }));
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
    for (const Case& c : {Case{"modem does not answer", kNoAnswer, 1, 3},
                          Case{"route refused", kRefused, 3, 3}, Case{"modem answers", S_OK, 3, 0}})
    {
        SCOPED_TRACE(c.what);
        const LONG modem = FileModem();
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
        EXPECT_HR(S_OK, WithModemAborting(modem, [](Transaction& tx, CZDA& m)
                                          { return m.prune_broadcast_list(tx); }));
        EXPECT_EQ(c.stops, FakeDrivers::Count("IZDARoute.StopRoute"));
        EXPECT_EQ(c.kept, ListSize(modem));
    }
}

} // namespace
} // namespace zp::server::testing
