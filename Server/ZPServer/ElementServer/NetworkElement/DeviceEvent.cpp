// Device events and alarms of the element base.
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"

#include "Server/ZPServer/ElementServer/EventOutbox/EventOutbox.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmRequests.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Common/ZPDateTime.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibRecords.h"
#include "LATHMERELib.h"
#include "NETTLEBYLib.h"
#include "PIMBROOKLib.h"
#include "SEDGEFALLLib.h"

#include <Ice/Proxy.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace zp::server
{
namespace
{
namespace L = Zephrin::Lathmere;
namespace A = Zephrin::Sedgefall;
namespace N = Zephrin::Nettleby;
namespace P = Zephrin::Pimbrook;

// The result the alarm server's synchronisation answers when it cleared at least one id.
constexpr HRESULT kSomeAlarmsUnknown = static_cast<HRESULT>(0x00042207);

// One row of the event table; the threshold rows are resolved by their index.
struct EventRow
{
    // The search key: find_device_event takes the first row with this id.
    ULONG id;
    // Null marks a threshold row, whose text, field and perhaps setup and types are worked out
    // from the threshold index; a row with a text is used as it stands.
    const char* text;
    // Position in the setup array of the element's kind. For the violation row it is the base to
    // which the threshold index is added; for the clear row it counts in the system controller's
    // array.
    int setupIndex;
    // Index into the element's m_alarmIds, where the id of the open alarm of this sort is kept.
    int field;
    // For the violation row this is the type of the first threshold, shifted left by the index for
    // the others.
    LONG logType;
    LONG alarmEventType;
};

// The texts are the server's own, used exactly as they stand.
constexpr EventRow kEventTable[] = {
    {0x20001, "Online", 3, ALARM_ID_ONLINE_OFFLINE, L::EVENT_TYPE_QNB_POWERUP, A::EVENT_QNB_ONLINE_OFFLINE},
    {0x20002, "Offline", 4, ALARM_ID_ONLINE_OFFLINE, L::EVENT_TYPE_QNB_POWERDOWN,
     A::EVENT_QNB_ONLINE_OFFLINE},
    {0x20003, "Hardware Failure", 1, ALARM_ID_HARDWARE_FAILURE, L::EVENT_TYPE_HARDWARE_FAILURE,
     A::EVENT_QNB_HARDWARE_FAILURE},
    {0x20004, "Configuration Error", 2, ALARM_ID_CONFIG_ERROR, L::EVENT_TYPE_CONFIGURATION_ERROR,
     A::EVENT_QNB_CONFIG_ERROR},
    {0x20005, "Configuration Modified", 0, ALARM_ID_CONFIG_MODIFIED, L::EVENT_TYPE_CONFIGURATION_MODIFIED,
     A::EVENT_QNB_CONFIG_CHANGED},
    {0x20006, "New Device", 5, ALARM_ID_NEW_DEVICE, L::EVENT_TYPE_NEW_DEVICE, A::EVENT_QNB_NEW_DEVICES},
    {0x20011, "Fan Failure", 6, ALARM_ID_FAN_FAILURE, L::EVENT_TYPE_QNB_FAN_FAILURE,
     A::EVENT_QNB_FAN_FAILURES},
    {0x30001, "Communications Failure", 3, ALARM_ID_COMM_FAILURE, L::EVENT_TYPE_JBN_COMMUNICATIONS_ERROR,
     A::EVENT_JBN_COMM_FAILURE},
    {0x30002, "Hardware Failure", 1, ALARM_ID_HARDWARE_FAILURE, L::EVENT_TYPE_HARDWARE_FAILURE,
     A::EVENT_JBN_HARDWARE_FAILURE},
    {0x30003, "Configuration Error", 2, ALARM_ID_CONFIG_ERROR, L::EVENT_TYPE_CONFIGURATION_ERROR,
     A::EVENT_JBN_CONFIG_ERROR},
    {0x30004, "Configuration Modified", 0, ALARM_ID_CONFIG_MODIFIED, L::EVENT_TYPE_CONFIGURATION_MODIFIED,
     A::EVENT_JBN_CONFIG_CHANGED},
    {0x30005, "Calibration Required", 4, ALARM_ID_CALIBRATION, L::EVENT_TYPE_JBN_CALIBRATION_REQUIRED,
     A::EVENT_JBN_CALIBRATION_REQ},
    {0x30006, "Threshold Enabled/Disabled", 1, ALARM_ID_THRESHOLD_CHECKING,
     L::EVENT_TYPE_PORT_THRESHOLD_CHECKING_STATE_CHANGED, A::EVENT_JBNP_THRESHOLD_CHECKING_MOD},
    // 0x30008: setup 2 + i, field threshold i + 1, log type shifted by i, alarm type 25 + i.
    {kEventThresholdViolation, nullptr, 2, ALARM_ID_THRESHOLD_1, L::EVENT_TYPE_PORT_THRESHOLD_VIOLATION_1,
     A::EVENT_PORT_LIMIT_VIOLATION_THRESH_1},
    {0x30009, "Configuration Modified", 0, ALARM_ID_CONFIG_MODIFIED, L::EVENT_TYPE_CONFIGURATION_MODIFIED,
     A::EVENT_JBNP_CONFIG_CHANGED},
    {0x3000a, "Measurement Overrange", 7, ALARM_ID_OVERRANGE, L::EVENT_TYPE_PORT_MEASUREMENT_OVERFLOW,
     A::EVENT_PORT_MEASUREMENT_OVERFLOW},
    // 0x3000b: the system controller's setup 4, field threshold i + 1.
    {kEventThresholdClear, nullptr, 4, ALARM_ID_THRESHOLD_1, L::EVENT_TYPE_PORT_THRESHOLD_CLEAR,
     A::EVENT_PORT_LIMIT_VIOLATION},
    {0x40001, "Communications Failure", 1, ALARM_ID_COMM_FAILURE, L::EVENT_TYPE_JBN_COMMUNICATIONS_ERROR,
     A::EVENT_ZDA_COMM_FAILURE},
    {0x40002, "Configuration Modified", 0, ALARM_ID_CONFIG_MODIFIED, L::EVENT_TYPE_CONFIGURATION_MODIFIED,
     A::EVENT_ZDA_CONFIG_CHANGED},
    {kEventHealthStatus, "Health Status", 7, ALARM_ID_HEALTH_STATUS,
     L::EVENT_TYPE_HEALTH_STATUS_TIMER_EXPIRED, A::EVENT_QNB_HEALTH_STATUS},
};

// Handed to the log and alarm servers with each call. It is atomic because it is set and read
// without a lock.
std::atomic<LONG> g_token{0};
// Guards g_reader. It is held just long enough to replace or copy the function, not while the
// function runs.
std::mutex g_readerMutex;
ThresholdNameReader g_reader;

// The side server of a slot as its interface, or null with the cache's failure.
template <class Prx> std::shared_ptr<Prx> service(short slot, HRESULT& hr)
{
    std::shared_ptr<Ice::ObjectPrx> itf;
    hr = get_interface(slot, itf);
    // A success without a proxy becomes a failure here, so a caller that finds the pointer null
    // can return `hr` and be sure it is not a success code.
    if (SUCCEEDED(hr) && !itf)
        hr = E_UNEXPECTED;
    // The unchecked cast makes no remote call, so a slot paired with the wrong interface would not
    // show here but at the first call through the proxy.
    return SUCCEEDED(hr) ? Ice::uncheckedCast<Prx>(itf) : nullptr;
}
// For callers that answer a code of their own when the server is not there and so have no use for
// the cache's failure.
template <class Prx> std::shared_ptr<Prx> service(short slot)
{
    HRESULT hr = S_OK;
    return service<Prx>(slot, hr);
}

DATE now_utc()
{
    return CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
}

// The event's time (unsigned seconds since 1970 UTC) as an OLE date.
DATE event_date(const Zephrin::Brenmarsh::my_QNBEventStc& event)
{
    // Going through an unsigned 32-bit value keeps times with the top bit set positive: 0x80000000
    // is read as 2147483648, a moment in January 2038, and not as a date in 1901.
    const time_t seconds = static_cast<time_t>(static_cast<std::uint32_t>(event.time));
    CZPDateTime dt;
    dt.SetFromTimeT(&seconds);
    return dt.m_dtValue.m_dt;
}

LONG payload_word(const Zephrin::Brenmarsh::my_QNBEventStc& event, std::size_t word)
{
    // A payload that is too short reads as zeros. A threshold event without any words therefore
    // counts as threshold index 0 and as not latched.
    return word < event.ulPayload.size() ? event.ulPayload[word] : 0;
}

// Takes up to three strings. The pattern may hold fewer %s than that, since printf ignores surplus
// arguments, but it must hold no other conversion and no more than the strings given.
std::string format(const char* pattern, const std::string& a, const std::string& b = {},
                   const std::string& c = {})
{
    // The first pass writes nothing and only measures; the second fills a string of exactly that
    // size. A negative answer gives an empty text.
    const int size = std::snprintf(nullptr, 0, pattern, a.c_str(), b.c_str(), c.c_str());
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    // The extra byte is the terminator, which lands on the string's own closing null.
    std::snprintf(text.data(), text.size() + 1, pattern, a.c_str(), b.c_str(), c.c_str());
    return text;
}

// The setup array of an element kind as the event handling uses it: none for the system controller's
// own type and ELEMENT_NONE.
AlarmSetupArray* element_setups(Transaction& tx, CAlarmSetupRoot* root, _ELEMENTTYPE type)
{
    // The system controller's setups are therefore not reachable by this way; the threshold clear,
    // which needs them, asks setups_of directly.
    if (!root || type == ELEMENT_YD || type == ELEMENT_NONE)
        return nullptr;
    return root->setups_of(tx, type);
}

CAlarmSetup* setup_at(Transaction& tx, AlarmSetupArray* array, int index)
{
    // A missing array, a negative index and an empty position all end as null, so callers need a
    // single test.
    if (!array || index < 0)
        return nullptr;
    const auto ref = array->Retrieve(index);
    return ref ? tx.Get(*ref) : nullptr;
}

// The log flag of index 4 of the system controller's setups (threshold clear and acknowledgement), read in
// a frame of its own that joins the caller's transaction; 0 on a database error.
LONG system_clear_log_flag(Transaction& tx)
{
    LONG flag = 0;
    DatabasePtr db;
    if (FAILED(open_database(tx.path(), false, db)))
        return 0;
    // The inner frame is opened with the kind of the caller's transaction, so the same function
    // serves read and update frames.
    const HRESULT hr = run_transaction(*db, ZP_TX_LABEL("read_clear_setup"), tx.kind(),
                                       [&](Transaction& inner)
                                       {
                                           CAlarmSetupRoot* root = CAlarmSetupRoot::find(inner);
                                           AlarmSetupArray* array =
                                               root ? root->setups_of(inner, ELEMENT_YD) : nullptr;
                                           // A missing root, array or setup leaves the flag at 0,
                                           // which means that nothing is logged.
                                           if (CAlarmSetup* setup = setup_at(inner, array, 4))
                                               flag = setup->m_logEvent;
                                       });
    close_database(db);
    // The flag may have been set before the transaction failed, so its value counts only when the
    // whole frame succeeded.
    return SUCCEEDED(hr) ? flag : 0;
}

// Sends the entry at once instead of through the outbox, because send_alarm_clear returns the log
// server's answer to its caller. When the server cannot be reached, the cache's failure is the
// answer.
HRESULT log_event(DATE date, LONG uid, const std::string& text, LONG type)
{
    HRESULT hr = S_OK;
    auto log = service<L::ILogEventPrx>(SLOT_LOG_EVENT, hr);
    if (!log)
        return hr;
    const int token = get_element_token();
    int result = 0;
    return zp::remote::Modal([&] { return log->LogEvent(token, date, uid, text, type, result); });
}
} // namespace

// Looks up the row and, for threshold rows, derives the rest from the index. Event 0x30008 with
// index 2 gives setup 2 + 2 = 4, the field ALARM_ID_THRESHOLD_1 + 2, the log type shifted left by
// 2 and alarm type 25 + 2 = 27. An unknown id gives nullopt.
std::optional<DeviceEventEntry> find_device_event(ULONG eventId, LONG thresholdIndex,
                                                  const std::function<std::string(LONG)>& thresholdText)
{
    for (const EventRow& row : kEventTable)
    {
        if (row.id != eventId)
            continue;
        DeviceEventEntry entry;
        entry.eventId = row.id;
        entry.setupIndex = row.setupIndex;
        entry.alarmIdField = row.field;
        entry.logType = row.logType;
        entry.alarmEventType = row.alarmEventType;
        // Events with a fixed text ignore the threshold index, so whatever their payload holds in
        // that word cannot make them unknown.
        if (row.text)
        {
            entry.text = row.text;
            return entry;
        }
        // A threshold index the table gives no setup, field or types makes the event unknown.
        if (thresholdIndex < 0 || thresholdIndex > kIntervalThresholdIndex)
            return std::nullopt;
        entry.hasThresholdIndex = true;
        entry.alarmIdField = ALARM_ID_THRESHOLD_1 + static_cast<int>(thresholdIndex);
        // A violation has a setup and types for each threshold. A clear shares one setup and one
        // pair of types among all thresholds and differs by field alone; it is marked so that the
        // setup is taken from the system controller.
        if (eventId == kEventThresholdViolation)
        {
            entry.setupIndex = row.setupIndex + static_cast<int>(thresholdIndex);
            // Each threshold has its own bit in the log type: index 3 gives eight times the value
            // of the first threshold.
            entry.logType = row.logType << thresholdIndex;
            entry.alarmEventType = row.alarmEventType + thresholdIndex;
        }
        else
            entry.systemSetup = true;
        // Without a text function the entry is still found, with an empty text.
        if (thresholdText)
            entry.text = thresholdText(thresholdIndex);
        return entry;
    }
    return std::nullopt;
}

// Gives the description that record_ack_state writes into its log entry. The codes are the alarm
// event types; several kinds of element have their own code for the same sort of event, hence the
// shared labels.
std::string alarm_type_text(LONG eventType)
{
    switch (eventType)
    {
    case 8:
    case 16:
    case 21:
    case 31:
        return "Configuration Modified";
    case 9:
    case 17:
        return "Hardware Failure";
    case 10:
    case 18:
        return "Configuration Error";
    case 11:
        return "Online/Offline";
    case 12:
        return "New Device";
    case 14:
        return "Fan Failure";
    case 15:
        return "Health Status";
    case 19:
    case 30:
        return "Communications Failure";
    case 20:
        return "Calibration Required";
    case 22:
        return "Threshold Enabled/Disabled";
    case 23:
        return "Measurement Overrange";
    case 24:
        return "Threshold Violation";
    case 25:
    case 26:
    case 27:
    case 28:
        // The number shown counts from 1: type 25 gives "Threshold 1 Violation" and type 28
        // "Threshold 4 Violation".
        return "Threshold " + std::to_string(eventType - 24) + " Violation";
    case 29:
        return "Interval Threshold violation";
    default:
        // Unknown types give an empty text, not an error; the log entry then ends after "Alarm
        // Type: ".
        return {};
    }
}

// The way back from an alarm's type to the m_alarmIds entry that holds its id, used when an alarm
// is gone. It has to agree with the fields the event table pairs with these types, or the wrong id
// would be forgotten.
int alarm_id_field_of(LONG eventType)
{
    switch (eventType)
    {
    case 8:
    case 16:
    case 21:
    case 31:
        return ALARM_ID_CONFIG_MODIFIED;
    case 9:
    case 17:
        return ALARM_ID_HARDWARE_FAILURE;
    case 10:
    case 18:
        return ALARM_ID_CONFIG_ERROR;
    case 11:
        return ALARM_ID_ONLINE_OFFLINE;
    case 12:
        return ALARM_ID_NEW_DEVICE;
    case 14:
        return ALARM_ID_FAN_FAILURE;
    case 15:
        return ALARM_ID_HEALTH_STATUS;
    case 19:
    case 30:
        return ALARM_ID_COMM_FAILURE;
    case 20:
        return ALARM_ID_CALIBRATION;
    case 22:
        return ALARM_ID_THRESHOLD_CHECKING;
    case 23:
        return ALARM_ID_OVERRANGE;
    case 25:
    case 26:
    case 27:
    case 28:
        // Type 27 gives the entry two after ALARM_ID_THRESHOLD_1, the same one a violation with
        // threshold index 2 uses.
        return ALARM_ID_THRESHOLD_1 + static_cast<int>(eventType - 25);
    case 29:
        return ALARM_ID_INTERVAL_THRESHOLD;
    default: // 13 and 24 clear nothing
        return -1;
    }
}

void set_element_token(LONG token)
{
    g_token = token;
}

LONG get_element_token()
{
    return g_token;
}

void set_threshold_name_reader(ThresholdNameReader reader)
{
    std::lock_guard lock(g_readerMutex);
    // An empty function takes the reader away again; get_threshold_text then falls back to its
    // numbered default names.
    g_reader = std::move(reader);
}

std::string mail_computer_name(const std::string& host)
{
    // Shorter names stay as they are, and a longer one is cut: "headend-server-01" becomes
    // "headend-server-".
    return host.substr(0, 15);
}

// Prefers the configured name and falls back to a numbered one, so index 0 without a reader gives
// "Threshold 1 Violation". The interval threshold has a fixed text and does not ask the reader; an
// index outside the names gives an empty text.
std::string CNetworkElement::get_threshold_text(LONG index)
{
    if (index == kIntervalThresholdIndex)
        return "Interval Threshold violation";
    if (index < 0 || index >= kThresholdNameCount)
        return {};
    ThresholdNameReader reader;
    {
        // The reader is copied under the lock and called after it is released, so a slow reader
        // holds up neither other threads nor its own replacement.
        std::lock_guard lock(g_readerMutex);
        reader = g_reader;
    }
    std::vector<std::string> names;
    // A failed read and a list too short for the index are treated like a missing reader.
    if (reader && SUCCEEDED(reader(names)) && static_cast<std::size_t>(index) < names.size())
        return names[static_cast<std::size_t>(index)];
    return "Threshold " + std::to_string(index + 1) + " Violation";
}

// Turns one device event into up to three outbox rows: log entry, mail and alarm. The table says
// what the event is, the alarm setup decides which rows are wanted and at what level, and nothing
// is sent from here. An event the table does not know leaves no row.
void CNetworkElement::alarm_lookup(Transaction& tx, const Zephrin::Brenmarsh::my_QNBEventStc& event)
{
    // 1. The table.
    const ULONG id = static_cast<ULONG>(event.ulEventID);
    // Read for every event, but it means a threshold index just for the threshold rows;
    // find_device_event ignores it for the others.
    const LONG thresholdIndex = payload_word(event, 0);
    const auto entry =
        find_device_event(id, thresholdIndex, [this](LONG index) { return get_threshold_text(index); });
    if (!entry)
        return;
    // A threshold event is latched when payload word 1 is exactly 1; an event without a threshold
    // index counts as latched.
    const LONG latched = entry->hasThresholdIndex ? (payload_word(event, 1) == 1 ? 1 : 0) : 1;

    // 2. The threshold clear's level and description.
    LONG level = ALARMS_NONE;
    std::string description;
    if (id == kEventThresholdClear)
    {
        // Set before the setup is read because the system controller's setup supplies no level.
        // The branches below leave this value alone when `systemSetup` is set, so a clear stays a
        // clear even if that setup is missing.
        level = ALARMS_CLEARED;
        description = format("Cleared by: QNB\r\nSetting: Un-Latched\r\nAlarm Type:%s     ", entry->text);
    }

    // 3. The setup, in a frame of its own that joins the caller's transaction.
    LONG logFlag = 0;
    std::vector<std::string> names;
    const _ELEMENTTYPE type = get_type();
    DatabasePtr db;
    HRESULT hr = open_database(tx.path(), false, db);
    if (SUCCEEDED(hr))
        hr = run_transaction(*db, ZP_TX_LABEL("alarm_lookup"), tx.kind(),
                             [&](Transaction& inner)
                             {
                                 // The reference is resolved through the inner transaction, and
                                 // everything taken from the setup is copied into locals, since
                                 // the setup is not used once this frame has ended.
                                 CAlarmSetupRoot* root = inner.Get(m_alarmSetups);
                                 AlarmSetupArray* array =
                                     entry->systemSetup
                                         ? (root ? root->setups_of(inner, ELEMENT_YD) : nullptr)
                                         : element_setups(inner, root, type);
                                 CAlarmSetup* setup = setup_at(inner, array, entry->setupIndex);
                                 if (!setup)
                                 {
                                     logFlag = 0;
                                     if (!entry->systemSetup)
                                         level = ALARMS_NONE;
                                     return;
                                 }
                                 if (!entry->systemSetup)
                                 {
                                     // Level and mail recipients come from the element's own
                                     // setup. For a threshold clear the setup decides nothing but
                                     // the log flag, so a clear sends no mail.
                                     level = setup->m_alarm;
                                     names = setup->get_notifications(inner);
                                 }
                                 logFlag = setup->m_logEvent;
                             });
    close_database(db);
    if (FAILED(hr))
    {
        // No log entry and no alarm; names already read are still mailed.
        logFlag = 0;
        level = ALARMS_NONE;
    }

    // 4. A latched threshold violation without a level of its own is a warning.
    const LONG alarmType = entry->alarmEventType;
    // A violation that is not latched keeps ALARMS_NONE and so raises no alarm.
    if (level == ALARMS_NONE && latched && alarmType >= A::EVENT_PORT_LIMIT_VIOLATION_THRESH_1 &&
        alarmType <= A::EVENT_PORT_LIMIT_VIOLATION_THRESH_5)
        level = ALARMS_WARNING;

    // The device's own time of the event, carried by all three rows, so a late delivery does not
    // change when the event is said to have happened.
    const DATE when = event_date(event);
    const std::string label = get_label(tx);

    // Steps 5 to 7 are rows of the event outbox, written in this frame: they are sent once it has committed,
    // in this order, by the outbox's worker (EventDelivery.h), and vanish with it when it is undone.
    // 5. The event log.
    if (logFlag)
        outbox_append(tx, OutboxRow{0,
                                    OUTBOX_LOG,
                                    0,
                                    m_lUID,
                                    when,
                                    entry->logType,
                                    0,
                                    0,
                                    0,
                                    static_cast<LONG>(id),
                                    description,
                                    {}});

    // 6. The mail to the control unit's users.
    if (!names.empty())
    {
        // One byte less than the buffer is offered, and the array starts zeroed, so the name is
        // terminated even if gethostname cuts it without a closing null.
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) != 0)
            host[0] = '\0';
        // The time printed in the mail is the moment of handling, while the row itself carries the
        // event's time.
        const CZPDateTime now = CZPDateTime::GetCurrentTime();
        std::string date, time;
        (void)CZPDateTime::FormatDateOf(date, &now, FALSE, TRUE);
        (void)CZPDateTime::FormatTimeOf(time, &now, TRUE, TRUE);
        // The longest heading has 56 characters, 40 before the number, up to 11 for the number
        // with its sign and 5 after it, so 96 bytes hold it.
        char head[96];
        std::snprintf(head, sizeof head, "An event has occured on Network Element %d.\r\n\r\n",
                      static_cast<int>(m_lUID));
        const std::string message = head +
                                    format("Source:  %s\r\nServer:  %s\r\nEvent Type:  %s\r\n", label,
                                           mail_computer_name(host), entry->text) +
                                    "Time:  " + date + " " + time + "\r\n";
        // The third value names the control unit above this element, whose users get the mail; the
        // log and alarm rows leave it 0.
        outbox_append(tx, OutboxRow{0, OUTBOX_MAIL, get_control_unit_uid(tx, m_lUID), m_lUID, when, 0, 0, 0,
                                    0, static_cast<LONG>(id), message, names});
    }

    // 7. The alarm. Whether a threshold clear finds an open alarm is decided when the row is sent, on the
    // field as the rows before it left it.
    if (level == ALARMS_NONE || (!m_status.effective_alarms() && alarmType != A::EVENT_PORT_LIMIT_VIOLATION))
        return;
    // With the element's alarms switched off, the threshold clear alone gets this far, so an alarm
    // raised earlier can still be closed.
    outbox_append(tx, OutboxRow{0,
                                OUTBOX_ALARM,
                                0,
                                m_lUID,
                                when,
                                alarmType,
                                level,
                                latched,
                                entry->alarmIdField,
                                static_cast<LONG>(id),
                                label,
                                {}});
}

// Lets go of the stored id once its alarm is gone. Types outside 8 to 31, and those without a
// field, change nothing.
void CNetworkElement::forget_alarm_id(const CAlarmNotice* notice)
{
    if (!notice || notice->m_eventType < 8 || notice->m_eventType > 31)
        return;
    const int field = alarm_id_field_of(notice->m_eventType);
    if (field < 0)
        return;
    // The ids must match, so a late notice about alarm 41 does not wipe the id 57 of a newer alarm
    // in the same field. The interval threshold's entry is cleared whatever id the notice names.
    if (field == ALARM_ID_INTERVAL_THRESHOLD || m_alarmIds[field] == notice->m_alarmId)
        m_alarmIds[field] = 0;
}

// Collects all that send_alarm_clear needs from the database, so that the sending takes no
// transaction and can run outside one.
AlarmClearRead read_alarm_clear(Transaction& tx, CNetworkElement& element)
{
    return {element.get_label(tx), system_clear_log_flag(tx) != 0};
}

HRESULT send_alarm_clear(LONG uid, LONG alarmId, const std::string* user, const AlarmClearRead& read,
                         bool& tellElement)
{
    // Reset first, so each early return leaves the caller with false and the element keeps its
    // alarm id.
    tellElement = false;
    const int token = get_element_token();
    const A::ALARMINFO info{uid, ALARMS_CLEARED, read.label, A::EVENT_PORT_LIMIT_VIOLATION, now_utc(), 0};
    auto alarms = service<A::IAlarmManagerPrx>(SLOT_ALARM_MANAGER);
    if (!alarms)
        return ZPS_E_DEVICE_STATE;
    const HRESULT updated = zp::remote::Modal([&] { return alarms->UpdateAlarm(alarmId, info, token, 0); });
    // A server that cannot be reached and one that refuses the update give the same answer; the
    // original code is not passed on.
    if (FAILED(updated))
        return ZPS_E_DEVICE_STATE;
    // Set before the log entry is tried: the alarm is cleared by now, so the element has to be
    // told even if the logging fails and its failure becomes the result.
    tellElement = true;
    if (!read.log)
        return updated;
    // Without a user the entry is still written, with an empty text.
    const std::string text = user ? format("Alarm cleared by %s  ", *user) : std::string();
    return log_event(now_utc(), uid, text, L::EVENT_TYPE_PORT_THRESHOLD_CLEAR);
}

void tell_alarm_cleared(Transaction& tx, CNetworkElement& element, LONG alarmId)
{
    // The notice lives on the stack, so a handler of kAlarmGoneCode must neither keep nor delete
    // the pointer.
    CAlarmNotice notice;
    notice.m_alarmId = alarmId;
    notice.m_eventType = A::EVENT_PORT_LIMIT_VIOLATION;
    (void)element.handle_device_event(tx, kAlarmGoneCode, &notice);
}

// Runs the read, the remote calls and the telling of the element in the caller's transaction,
// which stays open while the servers answer. The result can be a failure of the log although the
// alarm was cleared and the element was told.
HRESULT CNetworkElement::clear_alarm(Transaction& tx, const std::string* user, LONG alarmId)
{
    bool tellElement = false;
    const HRESULT result = send_alarm_clear(m_lUID, alarmId, user, read_alarm_clear(tx, *this), tellElement);
    if (tellElement)
        tell_alarm_cleared(tx, *this, alarmId);
    return result;
}

// Needs no transaction. Unlike the clear, it passes on the cache's failure as it is.
HRESULT send_ack_state(LONG alarmId, LONG ackState, const std::string* user)
{
    HRESULT hr = S_OK;
    auto alarms = service<A::IAlarmManagerPrx>(SLOT_ALARM_MANAGER, hr);
    if (!alarms)
        return hr;
    const int token = get_element_token();
    const std::string name = user ? *user : std::string();
    return zp::remote::Modal([&] { return alarms->UpdateAckState(alarmId, ackState, name, token); });
}

// The database half of an acknowledgement: the element forgets the alarm and the log row is
// written in the same frame, so both are kept or undone together.
LONG record_ack_state(Transaction& tx, CNetworkElement& element, LONG eventType, LONG alarmId,
                      const std::string* user, LONG latched)
{
    // Counts from the first threshold's type: type 27 gives index 2.
    element.m_lastThresholdIndex = static_cast<USHORT>(eventType - A::EVENT_PORT_LIMIT_VIOLATION_THRESH_1);

    CAlarmNotice notice;
    notice.m_alarmId = alarmId;
    notice.m_eventType = eventType;
    // A negative answer of the element ends the work before the log row is written, and
    // update_ack_state then does not send the acknowledgement either.
    if (const LONG handled = element.handle_device_event(tx, kAlarmGoneCode, &notice); handled < 0)
        return handled;

    // The log entry's answer is not the caller's: a row of the outbox, sent once the frame is kept.
    const std::string name = user ? *user : std::string();
    if (system_clear_log_flag(tx))
        outbox_append(tx, OutboxRow{0,
                                    OUTBOX_LOG,
                                    0,
                                    element.get_uid(),
                                    now_utc(),
                                    L::EVENT_TYPE_ALARM_ACKNOWLEDGED,
                                    0,
                                    0,
                                    0,
                                    0,
                                    format("Cleared by: %s\r\nSetting: %s\r\nAlarm Type: %s", name,
                                           latched ? "Latched" : "Un-Latched", alarm_type_text(eventType)),
                                    {}});
    return S_OK;
}

// Records first and sends second. When the sending fails, the element's changes are already made
// in `tx`, and whether they stay depends on what the caller does with its frame.
HRESULT CNetworkElement::update_ack_state(Transaction& tx, LONG eventType, LONG alarmId, LONG ackState,
                                          const std::string* user, LONG latched)
{
    if (const LONG recorded = record_ack_state(tx, *this, eventType, alarmId, user, latched); recorded < 0)
        return recorded;
    return send_ack_state(alarmId, ackState, user);
}

// Nobody reads the answers: each acknowledgement is a row of the outbox, written in the caller's frame and
// sent once it is kept, until the alarm server has taken it; the fields are let go at once.
HRESULT CNetworkElement::ack_all_alarms(Transaction& tx)
{
    // The outbox sends rows in the order they were written, so this list is also the order in
    // which the alarm server gets the acknowledgements, threshold alarms first.
    static constexpr int kOrder[] = {
        ALARM_ID_THRESHOLD_1,        ALARM_ID_THRESHOLD_1 + 1,    ALARM_ID_THRESHOLD_1 + 2,
        ALARM_ID_THRESHOLD_1 + 3,    ALARM_ID_INTERVAL_THRESHOLD, ALARM_ID_CONFIG_MODIFIED,
        ALARM_ID_ONLINE_OFFLINE,     ALARM_ID_COMM_FAILURE,       ALARM_ID_NEW_DEVICE,
        ALARM_ID_THRESHOLD_CHECKING, ALARM_ID_HEALTH_STATUS,      ALARM_ID_FAN_FAILURE,
        ALARM_ID_HARDWARE_FAILURE,   ALARM_ID_CALIBRATION,        ALARM_ID_OVERRANGE,
        ALARM_ID_CONFIG_ERROR,
    };
    const DATE now = now_utc();
    for (const int field : kOrder)
    {
        // An id of 0 means that no alarm is open in this field, so no row is written for it.
        const int id = m_alarmIds[field];
        if (id == 0)
            continue;
        // The alarm id itself stands where an alarm row carries the field's index. The row has to
        // hold it because the field is zeroed right after.
        outbox_append(tx, OutboxRow{0, OUTBOX_ACK, 0, m_lUID, now, 0, 1, 0, id, 0, {}, {}});
        m_alarmIds[field] = 0;
    }
    return S_OK;
}

// Copies the first kSyncedAlarmIdCount ids in field order, so a position in the query is also the
// field's index, which apply_alarm_sync relies on.
AlarmSyncQuery read_alarm_sync(const CNetworkElement& element)
{
    AlarmSyncQuery query;
    query.uid = element.get_uid();
    query.ids.assign(std::begin(element.m_alarmIds), std::begin(element.m_alarmIds) + kSyncedAlarmIdCount);
    return query;
}

// Works on the query alone, without transaction or element, so a caller can run it between two
// frames.
void send_alarm_sync(AlarmSyncQuery& query)
{
    // Emptied first, so a query sent again does not keep the ids of an earlier answer.
    query.checked.clear();
    // A failure to reach the server ends up in `query.answer`, where apply_alarm_sync sees a code
    // other than kSomeAlarmsUnknown and leaves the ids alone.
    auto sync = service<A::IAlarmSyncPrx>(SLOT_ALARM_SYNC, query.answer);
    if (!sync)
        return;
    short count = 0;
    const int token = get_element_token();
    query.answer = zp::remote::Modal(
        [&] {
            return sync->CheckAlarms(token, query.uid, query.ids, kSyncedAlarmIdCount, query.checked, count);
        });
}

void apply_alarm_sync(Transaction& tx, CNetworkElement& element, const AlarmSyncQuery& query)
{
    // Ids are dropped on this one answer; any other, a failed call included, changes none of them.
    if (query.answer == kSomeAlarmsUnknown)
    {
        const auto changed = [&](int field)
        {
            const auto at = static_cast<std::size_t>(field);
            // A field counts as changed when the server sent back another id than it was given.
            // The bounds are tested because the answer may be shorter than the question, and
            // missing positions count as unchanged.
            return at < query.checked.size() && at < query.ids.size() && query.checked[at] != query.ids[at];
        };
        if (changed(ALARM_ID_THRESHOLD_VIOLATION))
        {
            // The release() below hands the event over to handle_device_event, so nothing here
            // frees it. The event also holds a bare pointer to the element, which is good only as
            // long as the element's transaction.
            auto event = std::make_unique<CElementEvent>();
            event->m_element = &element;
            event->m_lUID = element.get_uid();
            event->m_eventClass = 6;
            event->m_eventCode = 2;
            (void)element.handle_device_event(tx, kElementEventCode, event.release());
        }
        // The stored id must still be the one that was asked about. If 41 was sent and rejected
        // but a new alarm has since put 57 in the field, 57 stays.
        for (int field = 0; field < kSyncedAlarmIdCount; ++field)
            if (changed(field) && element.m_alarmIds[field] == query.ids[static_cast<std::size_t>(field)])
                element.m_alarmIds[field] = 0;
    }
    // Runs after every answer, failures included, so the hierarchy gets the element's present
    // state even when no id was dropped.
    element.notify_name_and_state(tx, false);
}

// The second frame of a split synchronisation: the answers of many elements are stored in one
// update transaction, so they are kept or undone together.
HRESULT apply_alarm_syncs(const std::string& path, const std::vector<AlarmSyncQuery>& queries)
{
    // Without queries the database is not even opened.
    if (queries.empty())
        return S_OK;
    DatabasePtr db;
    HRESULT hr = open_database(path, false, db);
    if (FAILED(hr))
        return hr;
    hr = run_transaction(*db, ZP_TX_LABEL("db_sync_answers"), TransactionKind::Update,
                         [&](Transaction& tx)
                         {
                             // The elements are found again by uid, since they may have been
                             // removed while the server was asked; the answer of a missing one is
                             // passed over.
                             for (const AlarmSyncQuery& query : queries)
                                 if (CNetworkElement* element = find_element(tx, query.uid))
                                     apply_alarm_sync(tx, *element, query);
                         });
    close_database(db);
    return hr;
}

// The three steps in one go, with the caller's transaction open during the remote call. Callers
// that must not hold a frame that long can run the steps singly and store the answers through
// apply_alarm_syncs.
void CNetworkElement::sync_alarms(Transaction& tx)
{
    AlarmSyncQuery query = read_alarm_sync(*this);
    send_alarm_sync(query);
    apply_alarm_sync(tx, *this, query);
}

// Reports to two receivers: the hierarchy is updated directly, while a name also goes to the alarm
// server as an outbox row. The hierarchy update is not part of the transaction, so undoing the
// frame does not take it back.
void CNetworkElement::notify_name_and_state(Transaction& tx, bool withName)
{
    const std::string label = withName ? get_label(tx) : std::string();
    // Without a hierarchy this part is skipped, but the outbox row below is still written.
    if (auto model = element_hierarchy_update())
    {
        // The name goes before the state, and neither answer is looked at, so a failed name update
        // does not hold back the state.
        if (withName)
            (void)model->UpdateName(m_lUID, label);
        HierarchyEntry state;
        state.uid = m_lUID;
        state.alarmState = m_status.get_alarm_state();
        state.online = m_status.m_online;
        state.connected = m_status.m_connected;
        // Enabled and limits are sent as the effective values the status works out, whereas
        // online, connected and broadcast are the stored flags.
        state.enabled = m_status.effective_enabled();
        state.limitsEnabled = m_status.effective_limits();
        state.broadcast = m_status.m_broadcast;
        (void)model->UpdateState(state);
    }
    // Nobody reads the alarm server's answer: a row of the outbox, after the alarm rows written before it.
    if (withName)
        outbox_append(tx, OutboxRow{0, OUTBOX_SOURCE, 0, m_lUID, now_utc(), 0, 0, 0, 0, 0, label, {}});
}
} // namespace zp::server
