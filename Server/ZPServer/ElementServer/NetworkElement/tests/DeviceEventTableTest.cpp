// The event table, the alarm notices, the threshold and alarm-type texts, and the event operations in a
// process without side servers (no interface cache: every service is unreachable). The calls to the side
// servers are tested across processes in tests/DeviceEvent.
#include "ElementTestFixture.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"

#include "Interfaces/Drivers/QNBLib.h"

#include <gtest/gtest.h>

namespace zp::server::testing
{
namespace
{
// The threshold name reader is set through a free function and outlives the test that set it. The
// fixture removes it after each test, so the next one starts with the default names.
class DeviceEventTest : public ElementDatabaseTest
{
protected:
    void TearDown() override
    {
        // A reader may hold references to locals of the finished test body, so it must not stay
        // installed.
        set_threshold_name_reader(nullptr);
        ElementDatabaseTest::TearDown();
    }
};

// Answers with the index it was asked for, so a row's text shows both whether the lookup was used
// and which index reached it: "text 3" for index 3, while rows with a fixed text never show it.
std::string Text(LONG index)
{
    return "text " + std::to_string(index);
}

// One row for each id, plus several for the two ids that depend on the threshold index. For
// 0x30008 with index i from 0 to 4 the setup is 2 + i, the log type 0x200000 shifted left by i and
// the alarm type 25 + i: index 3 gives 5, 0x1000000 and 28. For 0x3000b only the text and the
// alarm-id field follow the index; setup 4, log type 0x4000000 and alarm type 24 stay the same.
TEST_F(DeviceEventTest, TheTableResolvesEachIdAndThresholdIndex)
{
    struct Case
    {
        ULONG id;
        // The threshold index from the event's payload. It counts for 0x30008 and 0x3000b only,
        // where it may run from 0 to 4.
        LONG index;
        const char* text;
        bool system;
        int setup;
        // Index into m_alarmIds. Several events may share one field: 0x20001 and 0x20002 both use
        // ALARM_ID_ONLINE_OFFLINE, so the element holds one id for the pair.
        int field;
        // A single bit in each row.
        LONG logType;
        // The number by which an alarm notice later finds the same field again, so it has to agree
        // with the type list of the notice test below: 0x20003 gives type 9, and a notice of type
        // 9 clears ALARM_ID_HARDWARE_FAILURE.
        LONG alarmType;
    };
    const Case cases[] = {
        {0x20001, 0, "Online", false, 3, ALARM_ID_ONLINE_OFFLINE, 0x2, 11},
        {0x20002, 0, "Offline", false, 4, ALARM_ID_ONLINE_OFFLINE, 0x4, 11},
        {0x20003, 0, "Hardware Failure", false, 1, ALARM_ID_HARDWARE_FAILURE, 0x8, 9},
        {0x20004, 0, "Configuration Error", false, 2, ALARM_ID_CONFIG_ERROR, 0x20, 10},
        {0x20005, 0, "Configuration Modified", false, 0, ALARM_ID_CONFIG_MODIFIED, 0x200, 8},
        {0x20006, 0, "New Device", false, 5, ALARM_ID_NEW_DEVICE, 0x1000, 12},
        {0x20011, 0, "Fan Failure", false, 6, ALARM_ID_FAN_FAILURE, 0x10, 14},
        {0x30001, 0, "Communications Failure", false, 3, ALARM_ID_COMM_FAILURE, 0x40, 19},
        {0x30002, 0, "Hardware Failure", false, 1, ALARM_ID_HARDWARE_FAILURE, 0x8, 17},
        {0x30003, 0, "Configuration Error", false, 2, ALARM_ID_CONFIG_ERROR, 0x20, 18},
        {0x30004, 0, "Configuration Modified", false, 0, ALARM_ID_CONFIG_MODIFIED, 0x200, 16},
        {0x30005, 0, "Calibration Required", false, 4, ALARM_ID_CALIBRATION, 0x80, 20},
        {0x30006, 0, "Threshold Enabled/Disabled", false, 1, ALARM_ID_THRESHOLD_CHECKING, 0x2000, 22},
        {0x30008, 0, "text 0", false, 2, ALARM_ID_THRESHOLD_1, 0x200000, 25},
        {0x30008, 1, "text 1", false, 3, ALARM_ID_THRESHOLD_1 + 1, 0x400000, 26},
        {0x30008, 3, "text 3", false, 5, ALARM_ID_THRESHOLD_1 + 3, 0x1000000, 28},
        {0x30008, 4, "text 4", false, 6, ALARM_ID_INTERVAL_THRESHOLD, 0x2000000, 29},
        {0x30009, 0, "Configuration Modified", false, 0, ALARM_ID_CONFIG_MODIFIED, 0x200, 21},
        {0x3000a, 0, "Measurement Overrange", false, 7, ALARM_ID_OVERRANGE, 0x100, 23},
        {0x3000b, 0, "text 0", true, 4, ALARM_ID_THRESHOLD_1, 0x4000000, 24},
        {0x3000b, 2, "text 2", true, 4, ALARM_ID_THRESHOLD_1 + 2, 0x4000000, 24},
        {0x3000b, 4, "text 4", true, 4, ALARM_ID_INTERVAL_THRESHOLD, 0x4000000, 24},
        {0x40001, 0, "Communications Failure", false, 1, ALARM_ID_COMM_FAILURE, 0x40, 30},
        {0x40002, 0, "Configuration Modified", false, 0, ALARM_ID_CONFIG_MODIFIED, 0x200, 31},
        {0xf0001, 0, "Health Status", false, 7, ALARM_ID_HEALTH_STATUS, 0x400, 15},
        // An event without a threshold index ignores the payload word.
        {0x20003, 9, "Hardware Failure", false, 1, ALARM_ID_HARDWARE_FAILURE, 0x8, 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << std::hex << c.id << " index " << c.index);
        const auto entry = find_device_event(c.id, c.index, Text);
        // Must come before the fields are read, since an id without an entry gives an empty
        // result. A failure here ends the whole test, so the rows after it are not tried.
        ASSERT_TRUE(entry);
        EXPECT_EQ(c.text, entry->text);
        EXPECT_EQ(c.system, entry->systemSetup);
        EXPECT_EQ(c.setup, entry->setupIndex);
        EXPECT_EQ(c.field, entry->alarmIdField);
        EXPECT_EQ(c.logType, entry->logType);
        EXPECT_EQ(c.alarmType, entry->alarmEventType);
    }
    // Not in the table, or a threshold index the table has no entry for.
    for (const auto& [id, index] : std::vector<std::pair<ULONG, LONG>>{
             {0x20009, 0}, {0x30007, 0}, {0, 0}, {0x30008, 5}, {0x30008, 7}, {0x30008, -1}, {0x3000b, 5}})
        EXPECT_FALSE(find_device_event(id, index, Text)) << std::hex << id << " index " << index;
}

// The notice's type picks the field and its id decides whether the field is cleared. A notice
// about an older alarm therefore cannot wipe the id of a newer one that has taken its place.
TEST_F(DeviceEventTest, AnAlarmNoticeClearsTheFieldOfItsTypeWhenItHoldsTheId)
{
    const LONG unit = Add<CStandInUnit>(0);
    // Several types lead to one field, as 8, 16, 21 and 31 do for ALARM_ID_CONFIG_MODIFIED. Type
    // 29 is kept out of the list because it would fail the check that another id stays.
    const std::pair<LONG, int> types[] = {
        {8, ALARM_ID_CONFIG_MODIFIED},     {16, ALARM_ID_CONFIG_MODIFIED}, {21, ALARM_ID_CONFIG_MODIFIED},
        {31, ALARM_ID_CONFIG_MODIFIED},    {9, ALARM_ID_HARDWARE_FAILURE}, {17, ALARM_ID_HARDWARE_FAILURE},
        {10, ALARM_ID_CONFIG_ERROR},       {18, ALARM_ID_CONFIG_ERROR},    {11, ALARM_ID_ONLINE_OFFLINE},
        {12, ALARM_ID_NEW_DEVICE},         {14, ALARM_ID_FAN_FAILURE},     {15, ALARM_ID_HEALTH_STATUS},
        {19, ALARM_ID_COMM_FAILURE},       {30, ALARM_ID_COMM_FAILURE},    {20, ALARM_ID_CALIBRATION},
        {22, ALARM_ID_THRESHOLD_CHECKING}, {23, ALARM_ID_OVERRANGE},       {25, ALARM_ID_THRESHOLD_1},
        {28, ALARM_ID_THRESHOLD_1 + 3},
    };
    EXPECT_HR(S_OK, With(unit,
                         [&](Transaction& tx, CNetworkElement& e)
                         {
                             for (const auto& [type, field] : types)
                             {
                                 SCOPED_TRACE(type);
                                 // Set anew on each pass: types that share a field follow one
                                 // another, and the pass before has just cleared it.
                                 e.m_alarmIds[field] = 40;
                                 // The id is 41 while the field holds 40, so the type matches and
                                 // the id does not.
                                 CAlarmNotice other{41, 1, 0, type};
                                 EXPECT_EQ(1, e.handle_device_event(tx, kAlarmGoneCode, &other));
                                 EXPECT_EQ(40, e.m_alarmIds[field]) << "another id stays";
                                 CAlarmNotice same{40, 1, 0, type};
                                 // The record travels as an untyped pointer, so the code passed
                                 // with it must be the one that stands for a CAlarmNotice.
                                 EXPECT_EQ(1, e.handle_device_event(tx, kAlarmGoneCode, &same));
                                 EXPECT_EQ(0, e.m_alarmIds[field]);
                             }
                             // The interval threshold's field goes whatever it holds.
                             e.m_alarmIds[ALARM_ID_INTERVAL_THRESHOLD] = 40;
                             CAlarmNotice interval{41, 1, 0, 29};
                             e.forget_alarm_id(&interval);
                             EXPECT_EQ(0, e.m_alarmIds[ALARM_ID_INTERVAL_THRESHOLD]);
                             // 13, 24 and types outside 8 to 31 clear nothing; neither does a null notice.
                             for (LONG& id : e.m_alarmIds)
                                 id = 40;
                             // Each field holds 40 and each notice carries 40, so the ids would
                             // match everywhere; only the type keeps the fields from being
                             // cleared.
                             for (const LONG type : {13, 24, 7, 32, 0, -1})
                             {
                                 CAlarmNotice notice{40, 1, 0, type};
                                 e.forget_alarm_id(&notice);
                             }
                             e.forget_alarm_id(nullptr);
                             // A null record is accepted for both codes and still answered with 1.
                             EXPECT_EQ(1, e.handle_device_event(tx, kAlarmGoneCode, nullptr));
                             EXPECT_EQ(1, e.handle_device_event(tx, kDeviceEventCode, nullptr));
                             for (const LONG id : e.m_alarmIds)
                                 EXPECT_EQ(40, id);
                         }));
}

// Goes through the sources of a threshold text in turn: no reader, a reader with all four names,
// one that fails, and one that answers too few names.
TEST_F(DeviceEventTest, ThresholdTextsFromTheNamesOrTheDefaults)
{
    const LONG port = Add<CStandInPort>(0, 1);
    EXPECT_HR(S_OK, With(port,
                         [&](Transaction&, CNetworkElement& e)
                         {
                             // No reader: the object cannot be made.
                             for (LONG i = 0; i < 4; ++i)
                                 EXPECT_EQ("Threshold " + std::to_string(i + 1) + " Violation",
                                           e.get_threshold_text(i));
                             // Index 4 has a fixed text, spelled with a small "violation", unlike
                             // the defaults for 0 to 3. The comparison is exact, so the difference
                             // has to be kept.
                             EXPECT_EQ("Interval Threshold violation", e.get_threshold_text(4));
                             // An index outside 0 to 4 gives an empty text and not an error.
                             EXPECT_EQ("", e.get_threshold_text(5));
                             EXPECT_EQ("", e.get_threshold_text(-1));

                             int reads = 0;
                             set_threshold_name_reader(
                                 [&](std::vector<std::string>& names)
                                 {
                                     // Captured by reference from the enclosing lambda, so this
                                     // reader must be replaced before that lambda ends, as happens
                                     // below.
                                     ++reads;
                                     names = {"Low", "High", "Very high", "Ingress"};
                                     return S_OK;
                                 });
                             EXPECT_EQ("Low", e.get_threshold_text(0));
                             EXPECT_EQ("Ingress", e.get_threshold_text(3));
                             EXPECT_EQ("Interval Threshold violation", e.get_threshold_text(4));
                             // Three lookups but two reads: index 4 is answered without asking for
                             // the names. As nothing is kept between lookups, a renamed threshold
                             // shows at the next one.
                             EXPECT_EQ(2, reads) << "the names are read at each lookup";

                             // A reader that fails, or answers too few names.
                             set_threshold_name_reader([](std::vector<std::string>&) { return E_FAIL; });
                             // The default text counts from 1, so index 1 gives "Threshold 2
                             // Violation".
                             EXPECT_EQ("Threshold 2 Violation", e.get_threshold_text(1));
                             set_threshold_name_reader(
                                 [](std::vector<std::string>& names)
                                 {
                                     names = {"Low"};
                                     return S_OK;
                                 });
                             EXPECT_EQ("Low", e.get_threshold_text(0));
                             // The fallback is decided for each index by itself: with one name in
                             // the list, index 0 uses it and index 2 gets its default.
                             EXPECT_EQ("Threshold 3 Violation", e.get_threshold_text(2));
                         }));
    // The threshold violation's mail text is the name.
    set_threshold_name_reader(
        [](std::vector<std::string>& names)
        {
            names = {"A", "B", "C", "D"};
            return S_OK;
        });
    EXPECT_HR(S_OK, With(port,
                         [&](Transaction&, CNetworkElement& e)
                         {
                             // find_device_event knows no names itself and hands the index to the
                             // callback, so the element's own lookup decides the text: index 2
                             // gives the third name, "C".
                             const auto entry = find_device_event(
                                 0x30008, 2, [&](LONG i) { return e.get_threshold_text(i); });
                             ASSERT_TRUE(entry);
                             EXPECT_EQ("C", entry->text);
                         }));
}

// Unlike the event's mail text, this one depends on the alarm type alone. Type 11 therefore reads
// "Online/Offline", as it cannot tell which of the two happened. Types 25 to 28 carry the
// threshold number, the type less 24: 28 gives "Threshold 4 Violation". Type 13 and numbers
// outside 8 to 31 give an empty text.
TEST_F(DeviceEventTest, AlarmTypeTextsOfTheAcknowledgementLog)
{
    const std::pair<LONG, const char*> texts[] = {
        {8, "Configuration Modified"},
        {16, "Configuration Modified"},
        {21, "Configuration Modified"},
        {31, "Configuration Modified"},
        {9, "Hardware Failure"},
        {17, "Hardware Failure"},
        {10, "Configuration Error"},
        {18, "Configuration Error"},
        {11, "Online/Offline"},
        {12, "New Device"},
        {14, "Fan Failure"},
        {15, "Health Status"},
        {19, "Communications Failure"},
        {30, "Communications Failure"},
        {20, "Calibration Required"},
        {22, "Threshold Enabled/Disabled"},
        {23, "Measurement Overrange"},
        {24, "Threshold Violation"},
        {25, "Threshold 1 Violation"},
        {28, "Threshold 4 Violation"},
        {29, "Interval Threshold violation"},
        {13, ""},
        {7, ""},
        {32, ""},
        {0, ""},
    };
    for (const auto& [type, text] : texts)
        EXPECT_EQ(text, alarm_type_text(type)) << type;
}

// The name is cut by length and not at a dot or hyphen: "headend-server-" is 7 + 1 + 6 + 1 = 15
// characters, so its last hyphen stays. Shorter names and the empty one pass unchanged.
TEST_F(DeviceEventTest, TheMailNamesAtMostFifteenCharactersOfTheComputerName)
{
    EXPECT_EQ("headend-server-", mail_computer_name("headend-server-north.example"));
    EXPECT_EQ("central", mail_computer_name("central"));
    EXPECT_EQ("", mail_computer_name(""));
}

// Without an interface cache every side server is unreachable: each call made at once is skipped, nothing
// fails and the alarm-id fields stay as they were; the acknowledgements of ack_all_alarms are rows of the
// outbox, which wait for the alarm server, so its fields are let go.
TEST_F(DeviceEventTest, WithoutSideServersEveryStepIsSkipped)
{
    const LONG unit = Add<CStandInUnit>(0);
    // The precondition of all that follows: with an interface cache set, the steps below would try
    // to call side servers.
    ASSERT_EQ(nullptr, get_interface_cache());
    EXPECT_HR(
        S_OK,
        With(unit,
             [&](Transaction& tx, CNetworkElement& e)
             {
                 QNBEventStc event{0x20003, static_cast<ULONG>(unit), 0, 1700006400, 0, {0, 0, 0, 0, 0}};
                 EXPECT_EQ(1, e.handle_device_event(tx, kDeviceEventCode, &event));
                 // The event is handled and answered with 1, but no alarm id came back, so the
                 // field keeps its 0.
                 EXPECT_EQ(0, e.m_alarmIds[ALARM_ID_HARDWARE_FAILURE]);

                 // Two ids are planted so that a step which wrongly clears or replaces a field can
                 // be noticed.
                 e.m_alarmIds[ALARM_ID_HARDWARE_FAILURE] = 7;
                 e.m_alarmIds[ALARM_ID_THRESHOLD_VIOLATION] = 8;
                 e.sync_alarms(tx);
                 e.notify_name_and_state(tx, true);
                 EXPECT_EQ(7, e.m_alarmIds[ALARM_ID_HARDWARE_FAILURE]);
                 EXPECT_EQ(8, e.m_alarmIds[ALARM_ID_THRESHOLD_VIOLATION]);
                 EXPECT_HR(S_OK, e.ack_all_alarms(tx));
                 EXPECT_EQ(0, e.m_alarmIds[ALARM_ID_HARDWARE_FAILURE]);
                 // ALARM_ID_THRESHOLD_VIOLATION is not among the fields that ack_all_alarms lets
                 // go, so its 8 outlasts the call.
                 EXPECT_EQ(8, e.m_alarmIds[ALARM_ID_THRESHOLD_VIOLATION]);
                 e.m_alarmIds[ALARM_ID_HARDWARE_FAILURE] = 7;

                 const std::string user = "alice";
                 // The failure is only compared here and not passed on, as the lambda returns
                 // nothing; the surrounding With still has to give S_OK.
                 EXPECT_HR(ZPS_E_DEVICE_STATE, e.clear_alarm(tx, &user, 7));
                 EXPECT_HR(E_UNEXPECTED, e.update_ack_state(tx, 26, 7, 1, &user, 1));
                 // The threshold index is kept even though the call failed: 1 is the index that
                 // the event table pairs with alarm type 26.
                 EXPECT_EQ(1, e.m_lastThresholdIndex);
             }));
    // clear_alarm stopped before its notice; update_ack_state handed itself one.
    // (The stand-in records a device event with its id and payload length.)
    const std::vector<std::string> handled{"handle_device_event " + std::to_string(unit) + " 3 0x20003 0",
                                           "handle_device_event " + std::to_string(unit) + " 5"};
    EXPECT_EQ(handled, StandInLog::CallsOf("handle_device_event"));
    // Only records that arrive with kElementEventCode are put in this list, so an empty list means
    // that none of the steps raised an element event.
    EXPECT_TRUE(StandInLog::events.empty());
}
} // namespace
} // namespace zp::server::testing
