// The element base on a database of the test's own: UIDs, connection status, the parent lookups, state
// handed down the tree, a new element's values and enabling.
#include "ElementTestFixture.h"

namespace zp::server::testing
{
namespace
{
using NetworkElementTest = ElementDatabaseTest;

// 1, 2; after deleting 2 the next is 3; a creation whose transaction is aborted uses up its UID.
TEST_F(NetworkElementTest, UidsAreNeverHandedOutTwice)
{
    // The database is new, so the first two creations must take the UIDs 1 and 2.
    EXPECT_EQ(1, Add<CStandInUnit>(0));
    EXPECT_EQ(2, Add<CStandInUnit>(0));
    ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                        *m_db, "remove",
                        [](Transaction& tx)
                        {
                            // The object and its entry in the collection are removed by separate
                            // calls. Both run in one transaction, so no other transaction sees an
                            // entry whose element is gone.
                            tx.Delete(find_element(tx, 2));
                            tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->RemoveAll(2);
                        }));
    EXPECT_EQ(3, Add<CStandInUnit>(0));

    LONG aborted = 0;
    // A transaction ended by Abort answers S_FALSE, which is neither S_OK nor a failure code, so a
    // caller has to compare with S_OK to notice it.
    EXPECT_HR(S_FALSE, ZP_UPDATE_TRANSACTION(*m_db, "add_qnb",
                                             [&](Transaction& tx)
                                             {
                                                 // The UID is copied to a local outside the
                                                 // transaction, so it outlives the rollback that
                                                 // takes the element away.
                                                 aborted = tx.New<CStandInUnit>(Name())->get_uid();
                                                 tx.Abort();
                                             }));
    EXPECT_EQ(4, aborted);
    // The counter is stored again after the rollback, so that another process sees it too.
    DatabasePtr reader;
    ASSERT_HR(S_OK, open_database(Name(), true, reader));
    // The root value holds the last UID used, not the next one: 4 here, so the creation below
    // takes 5.
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*reader, "check",
                                        [](Transaction& tx) { EXPECT_EQ(4, tx.RootInteger("UID")); }));
    EXPECT_EQ(5, Add<CStandInUnit>(0));
}

TEST_F(NetworkElementTest, ConnectionStatusFollowsTheParent)
{
    const LONG uid = Add<CStandInUnit>(0);
    struct Case
    {
        HRESULT word;
        LONG parentConnected;
        HRESULT expected;
    };
    // Of these three words only ZPS_S_VIA_PARENT looks at the parent's flag: 1 gives S_OK, 0 gives
    // ZPS_E_WAITING_ON_PARENT. The other two, one a success code and one a failure code, come back
    // unchanged with either flag.
    const Case cases[] = {
        {ZPS_S_VIA_PARENT, 1, S_OK},
        {ZPS_S_VIA_PARENT, 0, ZPS_E_WAITING_ON_PARENT},
        {ZPS_S_NOT_CONNECTED, 0, ZPS_S_NOT_CONNECTED},
        {ZPS_S_NOT_CONNECTED, 1, ZPS_S_NOT_CONNECTED},
        {static_cast<HRESULT>(0x80044116u), 0, static_cast<HRESULT>(0x80044116u)},
        {static_cast<HRESULT>(0x80044116u), 1, static_cast<HRESULT>(0x80044116u)},
    };
    for (const Case& c : cases)
        EXPECT_HR(S_OK, With(uid,
                             [&](Transaction& tx, CNetworkElement& e)
                             {
                                 // Every case writes both the word and the flag, so the six cases
                                 // can share one element without depending on their order.
                                 e.m_statusWord = c.word;
                                 e.set_parent_connected(tx, c.parentConnected);
                                 EXPECT_HR(c.expected, e.get_connection_status())
                                     << std::hex << c.word << " " << c.parentConnected;
                             }));
}

// A port answers its card's unit; once the card has left the hierarchy, the default. set_parent_connected
// reaches the grandchildren.
TEST_F(NetworkElementTest, ParentsThroughTheHierarchy)
{
    const LONG unit = Add<CStandInUnit>(0);
    const LONG card = Add<CStandInCard>(unit, 3);
    const LONG port = Add<CStandInPort>(card, 1);
    // The last argument is the answer to fall back on. With the port's own UID there, the unit's
    // UID can only come from the walk from port to card to unit.
    EXPECT_HR(S_OK, With(port, [&](Transaction& tx, CNetworkElement& e)
                         { EXPECT_EQ(unit, e.get_control_unit_uid(tx, port)); }));
    EXPECT_HR(S_OK, With(card, [&](Transaction& tx, CNetworkElement& e)
                         { EXPECT_EQ(unit, e.get_control_unit_uid(tx, card)); }));
    // The unit has no parent, so it returns the value it was given. No element has the UID 99, so
    // the fallback need not name an existing one.
    EXPECT_HR(S_OK, With(unit, [&](Transaction& tx, CNetworkElement& e)
                         { EXPECT_EQ(99, e.get_control_unit_uid(tx, 99)); }));
    EXPECT_HR(S_OK, With(unit, [&](Transaction& tx, CNetworkElement& e) { e.set_parent_connected(tx, 1); }));
    // The flag is read in a transaction of its own, after the one that set it at the unit has been
    // committed.
    EXPECT_HR(S_OK, With(port, [&](Transaction&, CNetworkElement& e) { EXPECT_EQ(1, e.m_parentConnected); }));
    // This takes the card out of the hierarchy only. The port is still in the collection, but its
    // way up to the unit is cut.
    m_hierarchy->Remove(card);
    EXPECT_HR(S_OK, With(port, [&](Transaction& tx, CNetworkElement& e)
                         { EXPECT_EQ(port, e.get_control_unit_uid(tx, port)); }));
}

TEST_F(NetworkElementTest, StateMovesDownToTheChildren)
{
    const LONG unit = Add<CStandInUnit>(0);
    const LONG cards[] = {Add<CStandInCard>(unit, 1), Add<CStandInCard>(unit, 2)};
    // Returns the effective flag and checks on the way that the element's own flag is still 1: a
    // parent's state must not overwrite it. The start value -1 keeps a lookup that failed from
    // passing as 0 or 1.
    const auto effective = [&](LONG uid)
    {
        LONG enabled = -1, own = -1;
        EXPECT_HR(S_OK, With(uid,
                             [&](Transaction&, CNetworkElement& e)
                             {
                                 enabled = e.m_status.effective_enabled();
                                 own = e.m_status.m_enabled;
                             }));
        EXPECT_EQ(1, own);
        return enabled;
    };
    // The expected value is the answer of the propagation, not of the transaction. The transaction
    // is committed either way, so the unit keeps its new flag even when a child fails.
    const auto setUnit = [&](LONG enabled, HRESULT expected)
    {
        EXPECT_HR(S_OK, With(unit,
                             [&](Transaction& tx, CNetworkElement& e)
                             {
                                 e.m_status.m_enabled = enabled;
                                 EXPECT_HR(expected, e.propagate_parent_state(tx));
                             }));
    };
    setUnit(0, S_OK); // the hierarchy's "no further child" counts as S_OK
    EXPECT_EQ(0, effective(cards[0]));
    EXPECT_EQ(0, effective(cards[1]));
    setUnit(1, S_OK);
    EXPECT_EQ(1, effective(cards[0]));
    EXPECT_EQ(1, effective(cards[1]));

    // A child that fails ends the walk; the second card is never asked.
    StandInLog::calls.clear();
    // Both cards stand at effective 1 here, so a card that the failed walk did not reach can be
    // told by its unchanged value.
    StandInLog::takeParentStateResult = E_FAIL;
    setUnit(0, E_FAIL);
    EXPECT_EQ(std::vector<std::string>{"take_parent_state " + std::to_string(cards[0])}, StandInLog::calls);
    StandInLog::takeParentStateResult = S_OK;
    EXPECT_EQ(1, effective(cards[1]));

    // With no hierarchy set there is no way to find the children, and the propagation reports that
    // as an error instead of treating the unit as childless.
    set_element_hierarchy(nullptr);
    setUnit(0, E_UNEXPECTED);
}

TEST_F(NetworkElementTest, NewElementAndEnable)
{
    const LONG unit = Add<CStandInUnit>(0);
    const LONG card = Add<CStandInCard>(unit, 1);
    EXPECT_HR(S_OK, With(unit,
                         [&](Transaction& tx, CNetworkElement& e)
                         {
                             EXPECT_EQ(ALARMS_NONE, e.m_status.get_alarm_state());
                             EXPECT_EQ(1, e.m_status.effective_enabled());
                             EXPECT_EQ(1, e.m_status.effective_limits());
                             EXPECT_EQ(1, e.m_status.effective_alarms());
                             EXPECT_EQ(2, e.get_version_number());
                             EXPECT_HR(ZPS_S_NOT_CONNECTED, e.get_status_word());
                             EXPECT_EQ(e.m_general.m_creationDate, e.m_general.m_modifyDate);
                             EXPECT_GT(e.m_general.m_creationDate, 0);
                             EXPECT_FALSE(e.m_alarmSetups.is_null());
                             // Enabling an element that is already enabled answers 0 and raises no
                             // event, as the empty event list below confirms.
                             EXPECT_EQ(0, e.enable(tx));
                         }));
    EXPECT_TRUE(StandInLog::events.empty());
    EXPECT_HR(S_OK, With(unit,
                         [&](Transaction& tx, CNetworkElement& e)
                         {
                             // Setting the flag alone would leave the card as it was; the
                             // propagation is what turns the card off as well.
                             e.m_status.m_enabled = 0;
                             EXPECT_HR(S_OK, e.propagate_parent_state(tx));
                         }));
    EXPECT_HR(S_OK, With(unit, [&](Transaction& tx, CNetworkElement& e) { EXPECT_EQ(1, e.enable(tx)); }));
    ASSERT_EQ(1u, StandInLog::events.size());
    EXPECT_EQ(3, StandInLog::events[0].m_eventClass);
    EXPECT_EQ(2, StandInLog::events[0].m_eventCode);
    EXPECT_EQ(unit, StandInLog::events[0].m_lUID);
    EXPECT_EQ("10.1.2.3", StandInLog::events[0].m_text);
    // No propagation is called after enable, so the card's effective 1 shows that enable hands the
    // new state down itself.
    EXPECT_HR(S_OK, With(card, [&](Transaction&, CNetworkElement& e)
                         { EXPECT_EQ(1, e.m_status.effective_enabled()); }));

    const CElementEvent fresh;
    EXPECT_EQ(nullptr, fresh.m_element);
    EXPECT_EQ(0, fresh.m_lUID + fresh.m_eventClass + fresh.m_eventCode + fresh.m_connectionId +
                     fresh.m_queueSize + fresh.m_numPorts + fresh.m_transfer);
    EXPECT_TRUE(fresh.m_text.empty() && fresh.m_firmwareRevision.empty());
}

TEST_F(NetworkElementTest, AlarmStateIsTheWorstCount)
{
    CStatus s;
    EXPECT_EQ(ALARMS_NONE, s.get_alarm_state());
    s.m_warningCount = 1;
    EXPECT_EQ(ALARMS_WARNING, s.get_alarm_state());
    // Severity decides, not the size of the count: two minor alarms give way to one major below,
    // and the lower counts are left standing at each step.
    s.m_minorCount = 2;
    EXPECT_EQ(ALARMS_MINOR, s.get_alarm_state());
    s.m_majorCount = 1;
    EXPECT_EQ(ALARMS_MAJOR, s.get_alarm_state());
    s.m_criticalCount = 1;
    EXPECT_EQ(ALARMS_CRITICAL, s.get_alarm_state());
    // Either side can switch a function off: here the parent's flag does it for the limits, and
    // below the element's own flag does it for the alarms.
    s.m_parentLimitsOff = 1;
    EXPECT_EQ(0, s.effective_limits());
    s.m_alarmsEnabled = 0;
    EXPECT_EQ(0, s.effective_alarms());
}
} // namespace
} // namespace zp::server::testing
