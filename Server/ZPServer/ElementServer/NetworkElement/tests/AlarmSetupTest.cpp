// Alarm setups on a fresh database, setups written and read back, and the broadcast properties.
#include "ElementTestFixture.h"

#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"

#include "BRENMARSHLibRecords.h"

#include <cstring>

namespace zp::server::testing
{
namespace
{
using AlarmSetupTest = ElementDatabaseTest;

// A fresh database is checked against kDefaultAlarmLevels, one setup at a time for five element
// kinds, then for the shared table, the kind without a table and the threshold names. An ASSERT
// that fails inside the lambda leaves only the lambda, so the transaction still ends in the
// ordinary way.
TEST_F(AlarmSetupTest, FreshDatabaseHasTheDefaultTable)
{
    EXPECT_HR(S_OK,
              ZP_READ_TRANSACTION(
                  *m_db, "check",
                  (
                      [](Transaction& tx)
                      {
                          CAlarmSetupRoot* root = CAlarmSetupRoot::find(tx);
                          ASSERT_NE(nullptr, root);
                          // The preprocessor splits macro arguments at commas inside braces but
                          // not inside parentheses, so a lambda with a braced list like this one
                          // needs its own pair of parentheses within ZP_READ_TRANSACTION.
                          const _ELEMENTTYPE kinds[] = {ELEMENT_YD, ELEMENT_QNB, ELEMENT_JBN, ELEMENT_JBNPORT,
                                                        ELEMENT_ZDA};
                          for (const _ELEMENTTYPE kind : kinds)
                          {
                              AlarmSetupArray* setups = root->setups_of(tx, kind);
                              ASSERT_NE(nullptr, setups);
                              // Must stay ahead of the loop: the result of Retrieve(i) is
                              // dereferenced there without a check of its own.
                              ASSERT_EQ(kAlarmSetupCount, setups->Cardinality());
                              for (int i = 0; i < kAlarmSetupCount; ++i)
                              {
                                  CAlarmSetup* s = tx.Get(*setups->Retrieve(i));
                                  ASSERT_NE(nullptr, s);
                                  LONG expected = 0;
                                  // Four setups differ from kDefaultAlarmLevels and are named one
                                  // by one: level 5 at index 1 for ELEMENT_QNB and ELEMENT_ZDA, 2
                                  // at index 0 for ELEMENT_JBN, 4 at index 7 for ELEMENT_JBNPORT.
                                  // The rest come from the table, whose row is the kind's own
                                  // number except for ELEMENT_ZDA, which reads row 4.
                                  if ((kind == ELEMENT_QNB && i == 1) || (kind == ELEMENT_ZDA && i == 1))
                                      expected = 5;
                                  else if (kind == ELEMENT_JBN && i == 0)
                                      expected = 2;
                                  else if (kind == ELEMENT_JBNPORT && i == 7)
                                      expected = 4;
                                  else
                                      expected = kDefaultAlarmLevels[kind == ELEMENT_ZDA ? 4 : kind][i];
                                  EXPECT_EQ(expected, s->m_alarm) << kind << " " << i;
                                  EXPECT_EQ(1, s->m_logEvent);
                                  EXPECT_TRUE(s->get_notifications(tx).empty());
                              }
                          }
                          // Pointers are compared, not contents: both kinds use one array, so a
                          // change made for one kind holds for the other as well.
                          EXPECT_EQ(root->setups_of(tx, ELEMENT_ZDA),
                                    root->setups_of(tx, ELEMENT_VIRTUAL_ZDA));
                          // A kind without a table gives null, so a caller must test the result
                          // before using it.
                          EXPECT_EQ(nullptr, root->setups_of(tx, ELEMENT_NONE));
                          const auto names = root->threshold_names(tx)->Values();
                          ASSERT_EQ(4u, names.size());
                          EXPECT_EQ("Threshold 1", names[0].str());
                          EXPECT_EQ("Threshold 4", names[3].str());
                      })));
}

// Names written, then none: the read gives count 0 and leaves the client's list alone.
TEST_F(AlarmSetupTest, SetupsWrittenAndReadBack)
{
    using ::Zephrin::Brenmarsh::ADDRESS_INFO;
    // The list has one record for each setup and is written as a whole: the entries other than 2
    // go out as default-made records.
    std::vector<ALARMSETUP> records(kAlarmSetupCount);
    // In order: logEvent 0, alarm 4, notifySize 2, then the names. The size is a field of its own
    // and has to agree with the number of names.
    records[2] = ALARMSETUP{0, 4, 2, {ADDRESS_INFO{"ann"}, ADDRESS_INFO{"bob"}}};
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                        *m_db, "set",
                        [&](Transaction& tx) {
                            write_alarm_setups(tx, CAlarmSetupRoot::find(tx)->setups_of(tx, ELEMENT_JBNPORT),
                                               records);
                        }));
    // Default-made records read in a second transaction, so level 4 and the two names can only
    // have come from the database.
    std::vector<ALARMSETUP> read(kAlarmSetupCount);
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*m_db, "get",
                                        [&](Transaction& tx) {
                                            read_alarm_setups(
                                                tx, CAlarmSetupRoot::find(tx)->setups_of(tx, ELEMENT_JBNPORT),
                                                read);
                                        }));
    EXPECT_EQ(0, read[2].logEvent);
    EXPECT_EQ(4, read[2].alarm);
    ASSERT_EQ(2, read[2].notifySize);
    EXPECT_EQ("bob", read[2].notify[1].bstrUserName);

    // Same setup, now without names: the two stored before must go, not just be hidden behind
    // other values.
    records[2] = ALARMSETUP{1, 0, 0, {}};
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                        *m_db, "set",
                        [&](Transaction& tx) {
                            write_alarm_setups(tx, CAlarmSetupRoot::find(tx)->setups_of(tx, ELEMENT_JBNPORT),
                                               records);
                        }));
    // The record from the first read is used again, still with notifySize 2 but with a single name
    // in its list. The second read has to bring the size down to 0 while that name stays, so a
    // reader must go by notifySize and not by the length of notify.
    read[2].notify = {ADDRESS_INFO{"client's"}};
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*m_db, "get",
                                        [&](Transaction& tx) {
                                            read_alarm_setups(
                                                tx, CAlarmSetupRoot::find(tx)->setups_of(tx, ELEMENT_JBNPORT),
                                                read);
                                        }));
    EXPECT_EQ(0, read[2].notifySize);
    ASSERT_EQ(1u, read[2].notify.size());
    EXPECT_EQ("client's", read[2].notify[0].bstrUserName);
}

// Covers the stored default object first, then an object that lives only in memory: how assign
// changes it, and what to_record and to_modem_record make of it.
TEST_F(AlarmSetupTest, BroadcastProperties)
{
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*m_db, "check",
                                        [](Transaction& tx)
                                        {
                                            auto* d =
                                                tx.Get(tx.RootRef<CBroadcastProperties>("broadcastDefault"));
                                            ASSERT_NE(nullptr, d);
                                            EXPECT_EQ(100u, d->m_dwellTime);
                                            EXPECT_EQ(5, d->m_startFreq);
                                            EXPECT_EQ(45, d->m_stopFreq);
                                            EXPECT_EQ(1, d->m_editVersion);
                                            EXPECT_EQ(0, d->m_lUID);
                                        }));
    // Built with values that all differ from those assigned below, so a field that assign missed
    // would show up as 7, 40, 250 or "north".
    CBroadcastProperties p(BROADCASTPROP{7, 40, 250, "north", 0}, 12, 0x0102, 0x0304);
    p.m_startDate = 45000.5;
    // The last value, 1.0, must not reach m_startDate, which keeps the 45000.5 set just before.
    // The edit version is 2 after this one assign.
    p.assign(BROADCASTPROP{10, 42, 300, "south", 1.0});
    EXPECT_EQ(45000.5, p.m_startDate);
    EXPECT_EQ(2, p.m_editVersion);
    BROADCASTPROP out;
    p.to_record(out);
    EXPECT_EQ(10, out.startFreq);
    EXPECT_EQ(42, out.stopFreq);
    EXPECT_EQ(300, out.dwellTime);
    EXPECT_EQ("south", out.notes);

    // Written out byte by byte so that a change in field order, width, padding or byte order is
    // noticed. Numbers stand low byte first: the dwell time 300 is 0x2c + 0x01 * 256 = 44 + 256.
    const std::uint8_t expected[kModemBroadcastRecordSize] = {
        0x02, 0x01, 0x04, 0x03, 0, 0, 0,    0,    0x2c, 0x01, 0, 0, 0, 0, 0,    0,    // values, 0, dwell 300
        0,    0,    0,    0,    0, 0, 0x24, 0x40, 0,    0,    0, 0, 0, 0, 0x45, 0x40, // 10.0, 42.0
        1,    0,    0,    0,    3, 0, 0,    0,    2,    0,    0, 0, 0, 0, 0,    0};
    // Taken after assign, so it has to carry 10, 42 and 300 and not the values given to the
    // constructor.
    const ModemBroadcastRecord r = p.to_modem_record();
    EXPECT_EQ(0, std::memcmp(expected, r.data(), r.size()));
}
} // namespace
} // namespace zp::server::testing
