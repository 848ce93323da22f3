// The stand-in cards, ports and modems as the core sees them: their removal cascades, the modem's type by
// position, the parent's operations handed up, and the recorded operations with their scripted results.
#include "ElementTestFixture.h"

#include "BRENMARSHLibRecords.h"

#include <array>
#include <functional>

namespace zp::server::testing
{
namespace
{
using ElementManagerTest = ElementDatabaseTest;
using NetworkElementTest = ElementDatabaseTest;

std::string Call(const std::string& operation, LONG uid, const std::string& args = {})
{
    return operation + " " + std::to_string(uid) + (args.empty() ? "" : " " + args);
}

// The cast is not checked at run time, so the caller must pass an element that was created as a T.
template <class T> T& As(CNetworkElement& e)
{
    return static_cast<T&>(e);
}

// A unit with a card in slot 4 and its eight ports, each with two plans (the first the current one), filed
// in the collection and the hierarchy.
struct CardTree
{
    LONG unit = 0;
    LONG card = 0;
    // In order of position, so ports[n] is the port at position n + 1.
    std::vector<LONG> ports;
};

// All elements are created and filed in one transaction. The hierarchy is kept outside the
// database and is filled afterwards from the UIDs carried out in the result.
CardTree MakeCardTree(zp::objectstore::Database& db, const std::string& path, CStandInHierarchy& hierarchy)
{
    CardTree t;
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(db, "add_tree",
                                          [&](Transaction& tx)
                                          {
                                              auto* elements =
                                                  tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                              auto* unit = tx.New<CStandInUnit>(path);
                                              auto* card = tx.New<CStandInCard>(path, 4);
                                              elements->Insert(unit->get_uid(), unit);
                                              elements->Insert(card->get_uid(), card);
                                              t.unit = unit->get_uid();
                                              t.card = card->get_uid();
                                              for (LONG n = 1; n <= 8; ++n)
                                              {
                                                  auto* port = tx.New<CStandInPort>(path, n);
                                                  // The plan made with 2 is added before the one made
                                                  // with 1, and the removal test relies on this order
                                                  // when it expects version 2.0 at the front of the
                                                  // list.
                                                  port->add_plan(tx, new_standin_plan(tx, 2));
                                                  port->add_plan(tx, new_standin_plan(tx, 1));
                                                  elements->Insert(port->get_uid(), port);
                                                  t.ports.push_back(port->get_uid());
                                              }
                                          }));
    // The ports are added in order of position. The tests compare the card's children, and the
    // order of the removal calls, with t.ports, so this order matters.
    hierarchy.Add(t.card, t.unit);
    for (LONG port : t.ports)
        hierarchy.Add(port, t.card);
    // Clears what the building may have logged, so that a test's expected list starts with its own
    // first call.
    StandInLog::Reset();
    return t;
}

// Loading a card and its ports and letting them go deletes nothing; the removal deletes the ports first
// (each acknowledges its alarms, cancels its connection request at the unit and leaves the hierarchy), then
// the card; all are gone from the collection, their plans with them, and the unit stays.
TEST_F(ElementManagerTest, RemovedCardRunsItsCascadeALoadedOneDoesNot)
{
    const CardTree t = MakeCardTree(*m_db, Name(), *m_hierarchy);
    // Object ids are kept instead of pointers, because the plans are looked up again in a later
    // transaction, after their deletion.
    std::vector<zp::objectstore::ObjectId> plans;
    EXPECT_HR(S_OK, With(t.card,
                         [&](Transaction& tx, CNetworkElement& card)
                         {
                             EXPECT_EQ(4, card.get_position());
                             for (LONG uid : t.ports)
                             {
                                 auto* port = static_cast<CStandInPort*>(find_element(tx, uid));
                                 // A failed ASSERT leaves only the lambda, not the test. It still
                                 // keeps the lines below from using a null port or an empty plan
                                 // list.
                                 ASSERT_NE(nullptr, port);
                                 const auto list = port->plans(tx);
                                 ASSERT_EQ(2u, list.size());
                                 EXPECT_EQ("2.0", list[0]->version_text());
                                 for (auto* plan : list)
                                     plans.push_back(plan->oid());
                             }
                         }));
    // The transaction above loaded the card, its ports and their plans and has ended. An empty log
    // means that letting the loaded objects go did not start the removal cascade.
    EXPECT_TRUE(StandInLog::calls.empty());
    EXPECT_EQ(t.ports, m_hierarchy->Children(t.card));
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*m_db, "check",
                                        [&](Transaction& tx)
                                        {
                                            EXPECT_NE(nullptr, find_element(tx, t.card));
                                            for (LONG uid : t.ports)
                                                EXPECT_NE(nullptr, find_element(tx, uid));
                                        }));

    // The ports' parent-connected flag is set, so that the cascade has something to clear.
    EXPECT_HR(S_OK, With(t.unit, [](Transaction& tx, CNetworkElement& e) { e.set_parent_connected(tx, 1); }));
    // Only the card is deleted here; the ports, their plans and the entries in the collection must
    // follow from that one call.
    EXPECT_HR(S_OK, With(t.card, [](Transaction& tx, CNetworkElement& card) { tx.Delete(&card); }));

    // Three calls for each of the eight ports and three for the card make 27 entries, compared in
    // their exact order.
    std::vector<std::string> expected;
    // The cancellation is logged under the unit's UID with the port as its argument, since the
    // card passes it on. The port must still be in the hierarchy at that point, so its
    // hierarchy_delete comes last.
    for (LONG port : t.ports)
        for (const std::string& call :
             {Call("ack_all_alarms", port), Call("cancel_connection_request", t.unit, std::to_string(port)),
              Call("hierarchy_delete", port)})
            expected.push_back(call);
    // The card's own calls follow those of all its ports. Had it left the hierarchy earlier, the
    // ports would have had no way to reach the unit.
    for (const std::string& call :
         {Call("ack_all_alarms", t.card), Call("cancel_connection_request", t.unit, std::to_string(t.card)),
          Call("hierarchy_delete", t.card)})
        expected.push_back(call);
    EXPECT_EQ(expected, StandInLog::calls);
    EXPECT_TRUE(m_hierarchy->Children(t.unit).empty());
    EXPECT_TRUE(m_hierarchy->Children(t.card).empty());
    EXPECT_HR(S_OK,
              ZP_READ_TRANSACTION(
                  *m_db, "check",
                  [&](Transaction& tx)
                  {
                      EXPECT_EQ(nullptr, find_element(tx, t.card));
                      for (LONG uid : t.ports)
                          EXPECT_EQ(nullptr, find_element(tx, uid)) << uid;
                      // Looking up the id of a deleted object gives null, so all 16 plans, two for
                      // each port, must be gone.
                      for (auto oid : plans)
                          EXPECT_EQ(nullptr, tx.Get(zp::objectstore::Ref<CMonitoringPlan>(oid)));
                      EXPECT_NE(nullptr, find_element(tx, t.unit));
                      // Of the ten entries filed by MakeCardTree only the unit's is left.
                      EXPECT_EQ(1, tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Cardinality());
                  }));
}

// A real modem's removal has the slave unit that holds its virtual modem drop it; the virtual modem and the
// real one are gone, the units stay.
TEST_F(ElementManagerTest, RemovedModemTakesItsVirtualModemsWithIt)
{
    const LONG master = Add<CStandInUnit>(0);
    const LONG slave = Add<CStandInUnit>(0);
    const LONG modem = Add<CStandInModem>(master, 3);
    const LONG virtualModem = Add<CStandInModem>(slave, 0);
    // The two modems hang under different units, so the hierarchy does not connect them. This
    // entry in the real modem is what lets its removal find the virtual one.
    EXPECT_HR(S_OK, With(modem, [&](Transaction&, CNetworkElement& e)
                         { EXPECT_TRUE(As<CStandInModem>(e).add_virtual_zda(virtualModem)); }));
    StandInLog::Reset();
    EXPECT_HR(S_OK, With(modem, [](Transaction& tx, CNetworkElement& e) { tx.Delete(&e); }));
    // The slave unit drops the virtual modem first, then the virtual modem runs its own three
    // removal calls, and the real modem's three come last. Each cancellation goes to the modem's
    // own unit: the slave for the virtual one, the master for the real one.
    EXPECT_EQ(
        (std::vector<std::string>{Call("drop_virtual_zda", slave, std::to_string(virtualModem)),
                                  Call("ack_all_alarms", virtualModem),
                                  Call("cancel_connection_request", slave, std::to_string(virtualModem)),
                                  Call("hierarchy_delete", virtualModem), Call("ack_all_alarms", modem),
                                  Call("cancel_connection_request", master, std::to_string(modem)),
                                  Call("hierarchy_delete", modem)}),
        StandInLog::calls);
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*m_db, "check",
                                        [&](Transaction& tx)
                                        {
                                            EXPECT_EQ(nullptr, find_element(tx, modem));
                                            // The test deleted only the real modem, so the virtual
                                            // one can be missing only through the cascade.
                                            EXPECT_EQ(nullptr, find_element(tx, virtualModem));
                                            EXPECT_NE(nullptr, find_element(tx, master));
                                            EXPECT_NE(nullptr, find_element(tx, slave));
                                        }));
}

// 5 at a non-zero position, 6 (virtual) at 0; a modem answers its own UID for its own position only.
TEST_F(NetworkElementTest, ModemTypeByPosition)
{
    const LONG unit = Add<CStandInUnit>(0);
    struct Case
    {
        LONG position;
        _ELEMENTTYPE type;
    };
    // 0 is the one position that makes a modem virtual; 1 and 0xFFFF stand for the low and the
    // high end of the others.
    for (const Case c : {Case{0, ELEMENT_VIRTUAL_ZDA}, Case{1, ELEMENT_ZDA}, Case{0xFFFF, ELEMENT_ZDA}})
    {
        const LONG modem = Add<CStandInModem>(unit, c.position);
        EXPECT_HR(S_OK, With(modem,
                             [&](Transaction& tx, CNetworkElement& e)
                             {
                                 EXPECT_EQ(c.type, e.get_type()) << c.position;
                                 EXPECT_EQ(c.position, e.get_position());
                                 // The fallback is 0, which is no element's UID, so the unit's UID
                                 // can only have come from the parent.
                                 EXPECT_EQ(unit, e.get_control_unit_uid(tx, 0));
                                 // Asked for position 1, the modem at 1 answers without its
                                 // parent. The modems at 0 and 0xFFFF are left out, as the
                                 // question would not be about their own position.
                                 if (c.position == 1)
                                 {
                                     EXPECT_EQ(modem, e.get_master_zda_uid(tx, 1));
                                 }
                                 EXPECT_EQ(0, e.get_master_zda_uid(tx, 2)) << "the unit's answer";
                             }));
    }
}

// A port asks its card, the card its unit: address, connection, report data, the end of a connection
// request; without a parent the defaults.
TEST_F(NetworkElementTest, StandInsHandTheParentsOperationsToTheParent)
{
    const CardTree t = MakeCardTree(*m_db, Name(), *m_hierarchy);
    // The unit's flag is set first because it decides what the port gets below: request_connection
    // is passed up to the unit and answers 1.
    EXPECT_HR(S_OK, With(t.unit, [](Transaction&, CNetworkElement& e) { e.m_status.m_connected = 1; }));
    EXPECT_HR(S_OK, With(t.ports[2],
                         [&](Transaction& tx, CNetworkElement& e)
                         {
                             // The location is set on the port itself, while the slot number in
                             // the same report comes from the card, so the report is put together
                             // from more than one level.
                             e.m_general.m_location = os_CString("rack 2");
                             EXPECT_EQ("10.1.2.3", e.get_ip_address(tx));
                             EXPECT_EQ(1, e.request_connection(tx));
                             SHORT slot = 0, port = 0;
                             std::string location;
                             // The report is filled through pointers, and a caller names just the
                             // values it wants; the members not named here stay at their defaults.
                             EXPECT_HR(S_OK, e.get_report_data(tx, {.slotNumber = &slot,
                                                                    .portNumber = &port,
                                                                    .portLocation = &location}));
                             EXPECT_EQ(4, slot);
                             EXPECT_EQ(3, port);
                             EXPECT_EQ("rack 2", location);
                             // The port passes itself as the requester, and that argument is kept
                             // on the way up: the unit logs the port's UID, not the card's.
                             e.cancel_connection_request(tx, &e);
                         }));
    // The one entry also shows that asking for the address, the connection and the report data
    // leaves nothing in the log.
    EXPECT_EQ(std::vector<std::string>{Call("cancel_connection_request", t.unit, std::to_string(t.ports[2]))},
              StandInLog::calls);
    // The card keeps its place in the database but has no parent now, so the operations it would
    // hand up must answer by themselves: an empty address, 0 for the connection and an error for
    // the report.
    m_hierarchy->Remove(t.card);
    EXPECT_HR(S_OK, With(t.card,
                         [](Transaction& tx, CNetworkElement& card)
                         {
                             EXPECT_EQ("", card.get_ip_address(tx));
                             EXPECT_EQ(0, card.request_connection(tx));
                             EXPECT_HR(E_UNEXPECTED, card.get_report_data(tx, {}));
                         }));
}

// Each card operation of the core is recorded and answers its scripted result.
TEST_F(NetworkElementTest, StandInCardOperationsAreRecordedAndAnswerTheirScript)
{
    const CardTree t = MakeCardTree(*m_db, Name(), *m_hierarchy);
    struct Case
    {
        // Serves twice: as the key under which the result is scripted and as the name expected in
        // the log.
        const char* operation;
        std::function<HRESULT(Transaction&, CStandInCard&)> call;
    };
    // Log names and method names differ in places: reapply_work is recorded as
    // raise_port_event_19. It and refresh_ports_work return a callable, and the second pair of
    // parentheses runs it.
    const Case cases[] = {
        {"get_info",
         [](Transaction& tx, CStandInCard& c)
         {
             StandInCardInfo info;
             const HRESULT hr = c.get_info(tx, info);
             EXPECT_EQ(c.get_uid(), info.uid);
             EXPECT_EQ("JBN1", info.modelNumber);
             return hr;
         }},
        {"get_model_number",
         [](Transaction&, CStandInCard& c)
         {
             std::string model;
             return c.get_model_number(&model);
         }},
        {"get_port_uids",
         [&](Transaction& tx, CStandInCard& c)
         {
             // Room for the eight ports that MakeCardTree creates; the UIDs must come back in
             // order of position.
             LONG uids[8] = {};
             const HRESULT hr = c.get_port_uids(tx, uids);
             EXPECT_EQ(t.ports, std::vector<LONG>(std::begin(uids), std::end(uids)));
             return hr;
         }},
        {"refresh_ports", [](Transaction& tx, CStandInCard& c) { return c.refresh_ports_work(tx)(); }},
        {"raise_port_event_3", [](Transaction& tx, CStandInCard& c) { return c.raise_port_event_3(tx); }},
        {"raise_port_event_19",
         [](Transaction& tx, CStandInCard& c) { return c.reapply_work(tx, nullptr)(); }},
        {"collect_ports",
         [&](Transaction& tx, CStandInCard& c)
         {
             CardPortRecords ports{};
             const HRESULT hr = c.collect_ports(tx, ports);
             EXPECT_EQ(t.ports[7], ports[7].uid);
             return hr;
         }},
        {"take_parent_state",
         [](Transaction& tx, CStandInCard& c) { return c.take_parent_state(tx, 1, 0, 0); }},
    };
    // Eight operations with two results each make 16 rounds, a success and a failure code for
    // every operation.
    for (const Case& c : cases)
        for (const HRESULT scripted : {S_OK, static_cast<HRESULT>(0x80044022u)})
        {
            // The reset has to come before the script, because it also drops scripted results. It
            // empties the log as well, so each round expects exactly one entry.
            StandInLog::Reset();
            StandInLog::Script(c.operation, scripted);
            // The scripted failure is only compared inside the body and is not passed on, so the
            // transaction itself still answers S_OK.
            EXPECT_HR(S_OK,
                      With(t.card, [&](Transaction& tx, CNetworkElement& card)
                           { EXPECT_HR(scripted, c.call(tx, As<CStandInCard>(card))) << c.operation; }));
            EXPECT_EQ(std::vector<std::string>{Call(c.operation, t.card)}, StandInLog::calls);
        }

    // take_parent_state stores the three flags; a scripted failure stores nothing.
    StandInLog::Reset();
    // The last round above left the parent-disabled flag at 1, so the flags are first brought to
    // 0. After the failing call with 1, 1, 1 their sum must still be 0; the last call then stores
    // 1, 1, 0.
    EXPECT_HR(S_OK, With(t.card,
                         [](Transaction& tx, CNetworkElement& card)
                         {
                             EXPECT_HR(S_OK, card.take_parent_state(tx, 0, 0, 0));
                             StandInLog::Script("take_parent_state", E_FAIL);
                             EXPECT_HR(E_FAIL, card.take_parent_state(tx, 1, 1, 1));
                             EXPECT_EQ(0, card.m_status.m_parentDisabled + card.m_status.m_parentLimitsOff +
                                              card.m_status.m_parentAlarmsOff);
                             StandInLog::Script("take_parent_state", S_OK);
                             EXPECT_HR(S_OK, card.take_parent_state(tx, 1, 1, 0));
                         }));
    // Read back in a new transaction. The three arguments stand for disabled, limits off and
    // alarms off, so 1, 1, 0 leaves just the alarms effective, while the card's own flag stays 1.
    EXPECT_HR(S_OK, With(t.card,
                         [](Transaction&, CNetworkElement& card)
                         {
                             EXPECT_EQ(0, card.m_status.effective_enabled());
                             EXPECT_EQ(0, card.m_status.effective_limits());
                             EXPECT_EQ(1, card.m_status.effective_alarms());
                             EXPECT_EQ(1, card.m_status.m_enabled);
                         }));

    StandInLog::Reset();
    EXPECT_HR(S_OK, With(t.card,
                         [&](Transaction& tx, CNetworkElement& e)
                         {
                             auto& card = As<CStandInCard>(e);
                             // The null target is refused, but the call is still logged: it is the
                             // first entry in the expected list.
                             EXPECT_HR(E_INVALIDARG, card.get_model_number(nullptr));
                             card.set_label(tx, "Card 4");
                             // Reading the label leaves no entry in the log, unlike setting it.
                             EXPECT_EQ("Card 4", card.get_label(tx));
                             card.refresh_and_notify_steps(tx).calls();
                             // Logs one entry for the card and then has each port close its slot
                             // connections with the same value 5, which makes nine entries in all.
                             card.notify_children(tx, 5);
                             EXPECT_EQ(1, card.handle_device_event(tx, kDeviceEventCode, nullptr));
                         }));
    std::vector<std::string> expected{Call("get_model_number", t.card), Call("set_label", t.card, "Card 4"),
                                      Call("refresh_and_notify", t.card),
                                      Call("notify_children", t.card, "5")};
    for (LONG port : t.ports)
        expected.push_back(Call("close_slot_connections", port, "5"));
    expected.push_back(Call("handle_device_event", t.card, "3"));
    EXPECT_EQ(expected, StandInLog::calls);
}

// The port's hardware values; the modem's virtual slots and connection requests.
TEST_F(NetworkElementTest, StandInPortAndModemOperations)
{
    const CardTree t = MakeCardTree(*m_db, Name(), *m_hierarchy);
    EXPECT_HR(S_OK, With(t.ports[0],
                         [&](Transaction& tx, CNetworkElement& e)
                         {
                             auto& port = As<CStandInPort>(e);
                             // The version is read first and compared as a difference, so the
                             // check does not depend on how many changes the building of the tree
                             // has counted.
                             const LONG version = port.get_version_number();
                             EXPECT_HR(S_OK, port.set_hw_properties(tx, 1.5, -20));
                             EXPECT_EQ(version + 1, port.get_version_number());
                             EXPECT_EQ(1.5, port.m_testPointComp);
                             EXPECT_EQ(-20, port.m_maxInputPower);
                         }));
    // The two values are stored in one call, which raises one event, not one for each value.
    ASSERT_EQ(1u, StandInLog::events.size());
    EXPECT_EQ(16, StandInLog::events[0].m_eventClass);
    EXPECT_EQ(2, StandInLog::events[0].m_eventCode);
    EXPECT_EQ(std::vector<std::string>{Call("set_hw_properties", t.ports[0], "1.5 -20")}, StandInLog::calls);

    const LONG modem = Add<CStandInModem>(t.unit, 2);
    // Drops the event and the log entry of the port part, so that the counts below belong to the
    // modem alone. The script must follow, as a reset would drop it.
    StandInLog::Reset();
    StandInLog::Script("connect_with_request_7", E_FAIL);
    EXPECT_HR(S_OK, With(modem,
                         [&](Transaction& tx, CNetworkElement& e)
                         {
                             auto& zda = As<CStandInModem>(e);
                             // Fills the slots in order, 100 in slot 0 up to 113 in slot 13. The
                             // numbers belong to no elements, so adding does not depend on the UID
                             // being in the collection.
                             for (LONG uid = 100; uid < 100 + kVirtualModemSlots; ++uid)
                                 EXPECT_TRUE(zda.add_virtual_zda(uid)) << uid;
                             EXPECT_FALSE(zda.add_virtual_zda(200)) << "all 14 slots taken";
                             // Answers non-zero when the UID was found and 0 when it was not, so
                             // removing it a second time is harmless.
                             EXPECT_NE(0, zda.remove_virtual_zda(105));
                             EXPECT_EQ(0, zda.remove_virtual_zda(105));
                             // 105 was the sixth entry, so index 5 is free. The others did not
                             // move up, and 200 takes exactly that place.
                             EXPECT_TRUE(zda.add_virtual_zda(200));
                             EXPECT_EQ(200, zda.m_virtualModems[5]);
                             // Only the calls are cleared. A full reset would also drop the
                             // failure scripted for connect_with_request_7, which is needed two
                             // lines below.
                             StandInLog::calls.clear();
                             EXPECT_HR(S_OK, zda.connect_with_request_3(tx));
                             EXPECT_HR(E_FAIL, zda.connect_with_request_7(tx));
                             EXPECT_HR(S_OK, zda.connect_for_broadcast(tx));
                             StandInModemInfo info;
                             EXPECT_HR(S_OK, zda.get_info(tx, info));
                             EXPECT_EQ(1, info.enabled);
                         }));
    // Three events for three connection calls: the one with the scripted failure raises its event
    // too, and get_info raises none.
    ASSERT_EQ(3u, StandInLog::events.size());
    for (std::size_t i = 0; i < 3; ++i)
    {
        // The middle event comes from connect_with_request_7 and has class 7; the broadcast shares
        // class 3 with connect_with_request_3.
        EXPECT_EQ(i == 1 ? 7 : 3, StandInLog::events[i].m_eventClass) << i;
        EXPECT_EQ(2, StandInLog::events[i].m_eventCode);
        // The modem has no address of its own here; the text is the one its unit answers.
        EXPECT_EQ("10.1.2.3", StandInLog::events[i].m_text);
    }
    EXPECT_EQ((std::vector<std::string>{Call("connect_with_request_3", modem),
                                        Call("connect_with_request_7", modem),
                                        Call("connect_for_broadcast", modem), Call("get_info", modem)}),
              StandInLog::calls);
}
} // namespace
} // namespace zp::server::testing
