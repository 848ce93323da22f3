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

namespace zp::server
{
using zp::objectstore::Transaction;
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
inline constexpr LONG kDeviceEventCode = 3;
inline constexpr LONG kAlarmGoneCode = 5;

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

class CNetworkElement : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CNetworkElement, zp::objectstore::Persistent)
public:
    // --- the virtual operations, in slot order ---
    ~CNetworkElement() override = default;
    // The connection state: 1 connected, 0 not.
    virtual LONG request_connection(Transaction& tx) = 0;
    // Returns 1. The base handles codes 3 and 5 (device event, alarm gone) with the event handling; a code-1
    // record is freed here when the element class passes it on.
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
