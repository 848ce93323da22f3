// The alarm server's stored records: one CAlarmElement per active alarm, and the CAlarmCollection (value of
// the root "AlarmRootCollection") with the list of alarms in the order they were raised and the next id.
#pragma once

#include "Com/Types.h"
#include "ObjectStore/List.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Ref.h"

#include <cstdint>
#include <string>

namespace zp::sedgefall
{
inline constexpr const char* kAlarmRoot = "AlarmRootCollection";
inline constexpr const char* kAlarmDatabaseValue = "ZPAlarmDatabase";

class CAlarmElement : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CAlarmElement, zp::objectstore::Persistent)
public:
    LONG m_guid = 0;
    LONG m_alarmID = 0;
    LONG m_ackState = 0;
    std::string m_ackBy;
    LONG m_ackRequired = 0;
    std::string m_source;
    double m_alarmTime = 0.0;
    double m_updateTime = 0.0;
    LONG m_currentType = 0;
    LONG m_highestType = 0;
    LONG m_event = 0;
    LONG m_hidden = 0;

    static void Describe(zp::objectstore::Builder<CAlarmElement>& b)
    {
        b.Field("m_guid", &CAlarmElement::m_guid);
        b.Field("m_alarmID", &CAlarmElement::m_alarmID);
        b.Field("m_ackState", &CAlarmElement::m_ackState);
        b.Field("m_ackBy", &CAlarmElement::m_ackBy);
        b.Field("m_ackRequired", &CAlarmElement::m_ackRequired);
        b.Field("m_source", &CAlarmElement::m_source);
        b.Field("m_alarmTime", &CAlarmElement::m_alarmTime);
        b.Field("m_updateTime", &CAlarmElement::m_updateTime);
        b.Field("m_currentType", &CAlarmElement::m_currentType);
        b.Field("m_highestType", &CAlarmElement::m_highestType);
        b.Field("m_event", &CAlarmElement::m_event);
        b.Field("m_hidden", &CAlarmElement::m_hidden);
        // Lookups by id (every change), by element (renames, reconciliation) and by source (a clear by name).
        b.Index(&CAlarmElement::m_alarmID).Index(&CAlarmElement::m_guid).Index(&CAlarmElement::m_source);
    }
};

using AlarmList = zp::objectstore::List<zp::objectstore::Ref<CAlarmElement>>;

class CAlarmCollection : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CAlarmCollection, zp::objectstore::Persistent)
public:
    zp::objectstore::Ref<AlarmList> m_alarms;
    std::int32_t m_nextAlarmID = 1;

    // The current id, and the next one after it: ids start at 1 and are never reused.
    std::int32_t HandOutId() { return m_nextAlarmID++; }

    static void Describe(zp::objectstore::Builder<CAlarmCollection>& b)
    {
        b.Field("m_alarms", &CAlarmCollection::m_alarms);
        b.Field("m_nextAlarmID", &CAlarmCollection::m_nextAlarmID);
    }
};
// A keyed call taken (a change the central server's event outbox may send again after its restart): the
// sender, its number of the call and the id a raise handed out, stored in the change's transaction, so that
// a repeat is answered as the first and changes nothing. A sender's records more than kCallKeyWindow numbers
// below its newest go in the transactions that add new ones: a repeat comes only from the few rows a sender
// had sent and not yet removed when it stopped.
inline constexpr std::int64_t kCallKeyWindow = 1'000'000;

class CAlarmCallTaken : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CAlarmCallTaken, zp::objectstore::Persistent)
public:
    std::string m_sender;
    std::int64_t m_row = 0;
    LONG m_alarmID = 0;

    static void Describe(zp::objectstore::Builder<CAlarmCallTaken>& b)
    {
        b.Field("m_sender", &CAlarmCallTaken::m_sender);
        b.Field("m_row", &CAlarmCallTaken::m_row);
        b.Field("m_alarmID", &CAlarmCallTaken::m_alarmID);
        b.Index(&CAlarmCallTaken::m_row);
    }
};
} // namespace zp::sedgefall
