// The event log's stored classes: one logged event (CEvent), the collection of every stored event with the
// next event UID (CEventCollection) and the purge settings (CMaintenance); the event types' display names.
#pragma once

#include "Com/Types.h"
#include "ObjectStore/List.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Ref.h"

#include <cstdint>
#include <string>

namespace zp::lathmere
{
class CEvent : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CEvent, zp::objectstore::Persistent)
public:
    // UID of an event that is staged and not yet stored.
    static constexpr LONG kStagedUID = 99;

    DATE m_dateLoggedDate = 0; // UTC
    LONG m_bIsInternal = 0;
    LONG m_lSourceID = 0;
    LONG m_lUID = kStagedUID;
    LONG m_nTypeOfEvent = 0;
    std::string m_strDescription;

    static void Describe(zp::objectstore::Builder<CEvent>& b)
    {
        b.Field("m_dateLoggedDate", &CEvent::m_dateLoggedDate);
        b.Field("m_bIsInternal", &CEvent::m_bIsInternal);
        b.Field("m_lSourceID", &CEvent::m_lSourceID);
        b.Field("m_lUID", &CEvent::m_lUID);
        b.Field("m_nTypeOfEvent", &CEvent::m_nTypeOfEvent);
        b.Field("m_strDescription", &CEvent::m_strDescription);
        // Date ranges and newest-first walks, and the events of one element.
        b.Index(&CEvent::m_dateLoggedDate);
        b.Index(&CEvent::m_lSourceID);
    }
};

using EventList = zp::objectstore::List<zp::objectstore::Ref<CEvent>>;

class CEventCollection : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CEventCollection, zp::objectstore::Persistent)
public:
    zp::objectstore::Ref<EventList> m_pEvents; // oldest first
    LONG m_lNextUID = 0;

    static void Describe(zp::objectstore::Builder<CEventCollection>& b)
    {
        b.Field("m_pEvents", &CEventCollection::m_pEvents);
        b.Field("m_lNextUID", &CEventCollection::m_lNextUID);
    }
};

// What a keyed sender (the central server's event outbox) has had staged: the highest number of its events
// taken, stored in the transaction that stages them. A sender numbers its events in the order it sends them,
// so one of a number at or below it is a repeat.
class CEventSender : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CEventSender, zp::objectstore::Persistent)
public:
    std::string m_strSender;
    std::int64_t m_llLastRow = 0;

    static void Describe(zp::objectstore::Builder<CEventSender>& b)
    {
        b.Field("m_strSender", &CEventSender::m_strSender);
        b.Field("m_llLastRow", &CEventSender::m_llLastRow);
        b.Index(&CEventSender::m_strSender);
    }
};

// _MAINTENANCE_TYPE
enum MaintenanceType : LONG
{
    MAINTENANCE_DAYS = 0,
    MAINTENANCE_EVENTS = 1,
    MAINTENANCE_SIZE = 2,
};

class CMaintenance : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CMaintenance, zp::objectstore::Persistent)
public:
    LONG m_nChangeType = MAINTENANCE_DAYS;
    LONG m_nDaysToLive = 365;
    LONG m_nEventsToLive = 5000;
    LONG m_nSizeToLive = 1000; // units of 1,000,000 bytes
    LONG m_lReserved = 0;
    zp::objectstore::Ref<CEventCollection> m_pEventCollection;

    static void Describe(zp::objectstore::Builder<CMaintenance>& b)
    {
        b.Field("m_nChangeType", &CMaintenance::m_nChangeType);
        b.Field("m_nDaysToLive", &CMaintenance::m_nDaysToLive);
        b.Field("m_nEventsToLive", &CMaintenance::m_nEventsToLive);
        b.Field("m_nSizeToLive", &CMaintenance::m_nSizeToLive);
        b.Field("m_lReserved", &CMaintenance::m_lReserved);
        b.Field("m_pEventCollection", &CMaintenance::m_pEventCollection);
    }
};

// The display name of an event type: the text of its one flag, "" for any other value (a combination, 0).
const std::string& EventTypeDisplayName(LONG typeOfEvent);

// Root names of the event database.
inline constexpr const char* kEventCollectionRoot = "EventCollection";
inline constexpr const char* kMaintenanceRoot = "Maintenance";
inline constexpr const char* kNewEventCollectionRoot = "NewEventCollection";
inline constexpr const char* kEventListRootPrefix = "EventList";
} // namespace zp::lathmere
