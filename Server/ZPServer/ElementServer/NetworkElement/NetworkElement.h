// The base of every element the central server manages (control unit, card, port, headend modem): the
// stored general-properties and status parts, the Element UID minted when the element is made, the virtual
// operations every element class implements, and what all elements share (connection status, edit version,
// parent lookup, state handed down the element tree, enabling).
//
// Elements live only inside database transactions: every operation that touches the database or another
// element takes the caller's transaction. The parent and child links are the hierarchy model's
// (ElementHierarchy.h). Removal is Transaction::Delete: each kind puts its cascade into OnPersistentDelete.
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/ElementTypes.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/os_CString.h"

#include "Com/Types.h"
#include "ObjectStore/Dictionary.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Ref.h"
#include "ObjectStore/Transaction.h"

#include <cstdio>
#include <string>

namespace Zephrin::Brenmarsh
{
struct my_QNBEventStc;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
using zp::objectstore::Transaction;
struct CAlarmNotice;
class CAlarmSetupRoot;
class CNetworkElement;

using ElementDictionary = zp::objectstore::Dictionary<zp::objectstore::Ref<CNetworkElement>>;

// The dates, the location and the two texts the general-properties record carries as label and last user.
struct CGeneralProperties
{
    DATE m_creationDate = 0;
    DATE m_modifyDate = 0;
    os_CString m_location;
    os_CString m_label;
    os_CString m_lastUser;

    void init(DATE now);
    void convert_time(std::FILE* log);

    template <class B> static void Describe(B& b)
    {
        b.Field("m_creationDate", &CGeneralProperties::m_creationDate);
        b.Field("m_modifyDate", &CGeneralProperties::m_modifyDate);
        b.Field("m_location", &CGeneralProperties::m_location);
        b.Field("m_label", &CGeneralProperties::m_label);
        b.Field("m_lastUser", &CGeneralProperties::m_lastUser);
    }
};

// The element's own state flags, what its parent handed down, and its active-alarm counts.
struct CStatus
{
    LONG m_alarmsEnabled = 1;
    USHORT m_warningCount = 0;
    USHORT m_minorCount = 0;
    USHORT m_majorCount = 0;
    USHORT m_criticalCount = 0;
    LONG m_connected = 0;
    LONG m_enabled = 1;
    DATE m_lastConnected = 0;
    LONG m_limitsEnabled = 1;
    LONG m_online = 1;
    LONG m_parentAlarmsOff = 0;
    LONG m_parentDisabled = 0;
    LONG m_parentLimitsOff = 0;
    LONG m_broadcast = 0;

    _CALARM_TYPE get_alarm_state() const;
    // What the element reports and hands down to its children.
    LONG effective_enabled() const { return m_enabled && !m_parentDisabled ? 1 : 0; }
    LONG effective_limits() const { return m_limitsEnabled && !m_parentLimitsOff ? 1 : 0; }
    LONG effective_alarms() const { return m_alarmsEnabled && !m_parentAlarmsOff ? 1 : 0; }
    void convert_time(std::FILE* log);

    template <class B> static void Describe(B& b)
    {
        b.Field("m_alarmsEnabled", &CStatus::m_alarmsEnabled);
        b.Field("m_warningCount", &CStatus::m_warningCount);
        b.Field("m_minorCount", &CStatus::m_minorCount);
        b.Field("m_majorCount", &CStatus::m_majorCount);
        b.Field("m_criticalCount", &CStatus::m_criticalCount);
        b.Field("m_connected", &CStatus::m_connected);
        b.Field("m_enabled", &CStatus::m_enabled);
        b.Field("m_lastConnected", &CStatus::m_lastConnected);
        b.Field("m_limitsEnabled", &CStatus::m_limitsEnabled);
        b.Field("m_online", &CStatus::m_online);
        b.Field("m_parentAlarmsOff", &CStatus::m_parentAlarmsOff);
        b.Field("m_parentDisabled", &CStatus::m_parentDisabled);
        b.Field("m_parentLimitsOff", &CStatus::m_parentLimitsOff);
        b.Field("m_broadcast", &CStatus::m_broadcast);
    }
};

// A work item that element code hands to handle_device_event with code 1. It lives in memory: whoever
// receives it owns it and frees it when done (a queue that must survive a restart stores a record of its
// own instead).
struct CElementEvent
{
    CNetworkElement* m_element = nullptr;
    LONG m_lUID = 0;
    USHORT m_eventClass = 0;
    USHORT m_eventCode = 0;
    LONG m_connectionId = 0;
    std::string m_text; // where the base makes one: the element's IP address text
    SHORT m_queueSize = 0;
    SHORT m_numPorts = 0;
    std::string m_firmwareRevision;
    LONG m_transfer = 0;
};

// Notification codes of handle_device_event.
inline constexpr LONG kElementEventCode = 1; // record: CElementEvent*, owned by the handler from then on
inline constexpr LONG kDeviceEventCode = 3;  // record: QNBEventStc* (the driver's layout), the caller's
inline constexpr LONG kStartNoticeCode = 4;  // no record
inline constexpr LONG kAlarmGoneCode = 5;
inline constexpr LONG kStopNoticeCode = 6; // no record

// The report data of get_report_data; each out pointer may be null.
struct ElementReportData
{
    std::string* qnbLabel = nullptr;
    std::string* qnbLocation = nullptr;
    SHORT* slotNumber = nullptr;
    SHORT* portNumber = nullptr;
    std::string* portLocation = nullptr;
    double* testPointComp = nullptr;
    double* maxInputPower = nullptr;
};

inline constexpr int kAlarmIdCount = 17;

// The alarm-id fields, in stored order.
enum AlarmIdField
{
    ALARM_ID_THRESHOLD_VIOLATION = 0, // the single threshold alarm of earlier versions
    ALARM_ID_CONFIG_MODIFIED = 1,
    ALARM_ID_ONLINE_OFFLINE = 2,
    ALARM_ID_COMM_FAILURE = 3,
    ALARM_ID_NEW_DEVICE = 4,
    ALARM_ID_THRESHOLD_CHECKING = 5,
    ALARM_ID_HEALTH_STATUS = 6,
    ALARM_ID_FAN_FAILURE = 7,
    ALARM_ID_HARDWARE_FAILURE = 8,
    ALARM_ID_CALIBRATION = 9,
    ALARM_ID_OVERRANGE = 10,
    ALARM_ID_CONFIG_ERROR = 11,
    ALARM_ID_THRESHOLD_1 = 12, // thresholds 1 to 4 follow in order
    ALARM_ID_INTERVAL_THRESHOLD = 16,
};
// The fields that the alarm synchronisation passes: the first twelve, up to the configuration error.
inline constexpr int kSyncedAlarmIdCount = 12;

// The device-event record of code 3 is the driver's `QNBEventStc` (QNBLib.h), as the event sinks and
// IProcessEvent hand it on; alarm_lookup reads it as the Slice record `Zephrin::Brenmarsh::my_QNBEventStc`.
// The alarm notice of code 5 is CAlarmNotice (DeviceEvent.h).

class CNetworkElement : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CNetworkElement, zp::objectstore::Persistent)
public:
    // --- the virtual operations, in slot order ---
    ~CNetworkElement() override = default;
    // The connection state: 1 connected, 0 not.
    virtual LONG request_connection(Transaction& tx) = 0;
    // Returns 1. The base handles code 3 (a device event, record `QNBEventStc`: alarm_lookup) and code 5
    // (an alarm gone, record CAlarmNotice: forget_alarm_id); a code-1 record is freed here when the element
    // class passes it on.
    virtual LONG handle_device_event(Transaction& tx, LONG code, void* record);
    virtual LONG connection_lost(Transaction& tx) = 0;
    virtual void connection_failed(Transaction& tx, const std::string& what) = 0;
    // Writes "$$$ Converting %d\n" and converts the stored dates from local time to UTC (log may be null).
    virtual void convert_time(std::FILE* log);
    virtual void cancel_connection_request(Transaction& tx, CNetworkElement* element) = 0;
    virtual HRESULT take_parent_state(Transaction& tx, LONG parentDisabled, LONG parentLimitsOff,
                                      LONG parentAlarmsOff) = 0;
    virtual LONG get_master_zda_uid(Transaction& tx, SHORT position) = 0;
    virtual HRESULT get_report_data(Transaction& tx, const ElementReportData& out) = 0;
    virtual LONG get_position() = 0;
    virtual std::string get_ip_address(Transaction& tx) = 0;
    virtual _ELEMENTTYPE get_type() = 0;

    // --- shared operations ---
    LONG get_uid() const { return m_lUID; }
    HRESULT get_status_word() const { return m_statusWord; }
    // The status word, but 0x44115 (reached through the parent) gives S_OK when the parent is connected and
    // 0x80044010 when it is not.
    HRESULT get_connection_status() const;
    LONG get_version_number() const { return m_editVersion + 1; }
    // The label from the label collection; empty when it has none.
    std::string get_label(Transaction& tx) const;
    // The parent element, or null.
    CNetworkElement* get_parent(Transaction& tx);
    // The control unit above a card, port or modem; `defaultUid` for a unit, a missing parent or another
    // type.
    LONG get_control_unit_uid(Transaction& tx, LONG defaultUid);
    // Hands the flag to every child, then stores it here.
    void set_parent_connected(Transaction& tx, LONG flag);
    void propagate_parent_connected(Transaction& tx, LONG flag);
    // take_parent_state on each known child with this element's effective state; stops at the first
    // failure. The hierarchy's "no child" counts as S_OK.
    HRESULT propagate_parent_state(Transaction& tx);
    // Sets the enabled flag; when it was clear, raises the class-3, code-2 element event and propagates.
    LONG enable(Transaction& tx);

    // --- event and alarm operations (DeviceEvent.cpp) ---
    // Each side server is reached through its slot of the interface cache with the element token; one that
    // cannot be reached skips only its own step. They run inside the caller's transaction and hold it open
    // across those calls.
    //
    // A device event: the setup lookup, the event log, the mail to the control unit's users and the alarm,
    // in that order. An id the table does not know (or a threshold index outside 0 to 4) does nothing.
    void alarm_lookup(Transaction& tx, const Zephrin::Brenmarsh::my_QNBEventStc& event);
    // Clears the alarm-id field of the notice's event type when it holds the notice's id (the interval
    // threshold's field whatever it holds). A null notice does nothing.
    void forget_alarm_id(const CAlarmNotice* notice);
    // A user clears a threshold alarm: the alarm server's update, the log entry, the notice to itself.
    // ZPS_E_DEVICE_STATE (0x80044026) when the alarm server cannot be reached or refuses. `user` may be
    // null.
    HRESULT clear_alarm(Transaction& tx, const std::string* user, LONG alarmId);
    // An acknowledgement or latch change passed on to the alarm server, with its log entry.
    HRESULT update_ack_state(Transaction& tx, LONG eventType, LONG alarmId, LONG ackState,
                             const std::string* user, LONG latched);
    // Acknowledges every open alarm of the element (on its removal) and clears the fields but the one of
    // earlier versions. The cache's failure when the alarm server cannot be reached (fields unchanged).
    HRESULT ack_all_alarms(Transaction& tx);
    // Compares the first twelve alarm-id fields with the alarm server's alarms and clears those it no
    // longer knows; then the state to the hierarchy model.
    void sync_alarms(Transaction& tx);
    // The name (withName) and the state to the hierarchy model, and the name to the alarm server.
    void notify_name_and_state(Transaction& tx, bool withName);
    // "Interval Threshold violation" for 4; the current name of threshold index+1 for 0 to 3, or
    // "Threshold %d Violation" when it cannot be read; empty for any other index.
    std::string get_threshold_text(LONG index);

    // The stored fields, in order.
    LONG m_lUID = 0;
    CGeneralProperties m_general;
    CStatus m_status;
    LONG m_editVersion = 1;
    LONG m_parentConnected = 0;
    LONG m_alarmIds[kAlarmIdCount] = {};
    HRESULT m_statusWord = ZPS_S_NOT_CONNECTED;
    zp::objectstore::Ref<CAlarmSetupRoot> m_alarmSetups;
    USHORT m_lastThresholdIndex = 0;

    template <class B> static void Describe(B& b)
    {
        b.Field("m_lUID", &CNetworkElement::m_lUID);
        b.Field("m_general", &CNetworkElement::m_general);
        b.Field("m_status", &CNetworkElement::m_status);
        b.Field("m_editVersion", &CNetworkElement::m_editVersion);
        b.Field("m_parentConnected", &CNetworkElement::m_parentConnected);
        b.Field("m_alarmIds", &CNetworkElement::m_alarmIds);
        b.Field("m_statusWord", &CNetworkElement::m_statusWord);
        b.Field("m_alarmSetups", &CNetworkElement::m_alarmSetups);
        b.Field("m_lastThresholdIndex", &CNetworkElement::m_lastThresholdIndex);
    }

protected:
    // Loading: no database work.
    explicit CNetworkElement(zp::objectstore::LoadTag) {}
    // A new element of the central database at `databasePath`: its parts at their initial values and a UID
    // minted from root "UID" (0 when the database cannot be reached).
    explicit CNetworkElement(const std::string& databasePath);
};

// The element of the collection under `uid` in the caller's transaction; null when unknown.
CNetworkElement* find_element(Transaction& tx, LONG uid);

// The next Element UID of the database at `path`, in its own transaction "get_uid" (joining the caller's),
// and the alarm-setup root. A UID is used up even when the caller's transaction is then aborted: the highest
// UID minted is stored again once the outermost transaction has ended. 0 on a database failure.
LONG mint_element_uid(const std::string& path, zp::objectstore::Ref<CAlarmSetupRoot>& setups);
} // namespace zp::server
