// What the card and port elements share.
#include "Server/ZPServer/ElementServer/JBNServer/JBNShared.h"

#include "ObjectStore/Dictionary.h"

#include "BRENMARSHLibRecords.h"

namespace zp::server
{
// Gathers from a CNetworkElement what cards and ports hand on: an event, a hierarchy entry and two
// property records; it also files a label under an element's uid. Address and label go through the
// caller's transaction, while the other values are read from the element itself. Nothing here
// commits, so a stored label lasts only if the caller's transaction does.
std::unique_ptr<CElementEvent> make_element_request(Transaction& tx, CNetworkElement& element,
                                                    USHORT eventClass, USHORT eventCode)
{
    auto event = std::make_unique<CElementEvent>();
    event->m_element = &element;
    event->m_lUID = element.get_uid();
    event->m_eventClass = eventClass;
    event->m_eventCode = eventCode;
    event->m_text = element.get_ip_address(tx);
    return event;
}

void store_element_label(Transaction& tx, LONG uid, const std::string& label)
{
    auto* labels = tx.Get(tx.RootRef<zp::objectstore::Dictionary<os_CString>>("elementLabels"));
    // Without the collection the call ends with no label stored, and the caller gets no sign of
    // it.
    if (!labels)
        return;
    // Entries already under this uid go first, so that the new label takes their place instead of
    // standing beside them.
    labels->RemoveAll(uid);
    labels->Insert(uid, os_CString(label));
}

HierarchyEntry element_hierarchy_entry(const CNetworkElement& element, LONG parentUid, LONG type,
                                       const char* name)
{
    HierarchyEntry entry;
    entry.uid = element.get_uid();
    entry.parent = parentUid;
    entry.type = type;
    entry.alarmState = element.m_status.get_alarm_state();
    entry.online = element.m_status.m_online;
    entry.connected = element.m_status.m_connected;
    entry.enabled = element.m_status.m_enabled;
    entry.limitsEnabled = element.m_status.m_limitsEnabled;
    entry.broadcast = element.m_status.m_broadcast;
    entry.name = name;
    return entry;
}

void fill_general_record(Transaction& tx, const CNetworkElement& element,
                         Zephrin::Brenmarsh::GENERALPROP& general)
{
    general.creationDate = element.m_general.m_creationDate;
    general.label = element.get_label(tx);
    general.lastUser = element.m_general.m_lastUser.str();
    general.location = element.m_general.m_location.str();
    general.modifyDate = element.m_general.m_modifyDate;
}

void fill_status_record(const CNetworkElement& element, Zephrin::Brenmarsh::JBNSTATUSPROP& status)
{
    const CStatus& s = element.m_status;
    status.alarmState = s.get_alarm_state();
    status.alarmEnable = s.m_alarmsEnabled;
    // The element's own switches and those set through its parent keep separate fields, so a
    // reader can tell which side turned something off.
    status.parentAlarmDisable = s.m_parentAlarmsOff;
    status.JBNEnable = s.m_enabled;
    status.parentDisabled = s.m_parentDisabled;
    status.limitEnable = s.m_limitsEnabled;
    status.parentLimitSuspend = s.m_parentLimitsOff;
}
} // namespace zp::server
