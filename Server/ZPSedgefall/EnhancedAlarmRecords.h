// The stored enhanced alarms: one CEnhAlarmElement per threshold-violation record a card gave for a port
// alarm, and the CEnhAlarmCollection (value of the root "EnhancedAlarmRootCollection") with the list of
// records in the order they were stored, oldest first. The card's records are stored field by field; the
// 250 points are one column of their raw bytes (the object store's layout of a long array).
#pragma once

#include "Interfaces/Drivers/JBN1ConfigLib.h"

#include "ObjectStore/List.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/RecordLayout.h"
#include "ObjectStore/Ref.h"

template <> struct zp::objectstore::RecordTraits<JBN1MonPlanRevStc>
{
    static constexpr const char* kName = "JBN1MonPlanRevStc";
    static void Describe(Builder<JBN1MonPlanRevStc>& b)
    {
        b.Field("uMajorRevNo", &JBN1MonPlanRevStc::uMajorRevNo);
        b.Field("uMinorRevNo", &JBN1MonPlanRevStc::uMinorRevNo);
    }
};

template <> struct zp::objectstore::RecordTraits<JBN1TSStc>
{
    static constexpr const char* kName = "JBN1TSStc";
    static void Describe(Builder<JBN1TSStc>& b)
    {
        b.Field("ulStartTime", &JBN1TSStc::ulStartTime);
        b.Field("ulStopTime", &JBN1TSStc::ulStopTime);
        b.Field("usIndex", &JBN1TSStc::usIndex);
        b.Field("usNumScans", &JBN1TSStc::usNumScans);
    }
};

namespace zp::sedgefall
{
inline constexpr const char* kEnhancedAlarmRoot = "EnhancedAlarmRootCollection";

class CEnhAlarmElement : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CEnhAlarmElement, zp::objectstore::Persistent)
public:
    JBN1MonPlanRevStc m_monPlanRev{};
    JBN1TSStc m_jbn1Thresh{};
    JBN1TSPointStc m_points[kJBN1MaxMeasurements]{};
    ULONG m_nwUID = 0;
    ULONG m_alarmID = 0;
    USHORT m_numPoints = 0;

    static void Describe(zp::objectstore::Builder<CEnhAlarmElement>& b)
    {
        b.Field("m_monPlanRev", &CEnhAlarmElement::m_monPlanRev);
        b.Field("m_jbn1Thresh", &CEnhAlarmElement::m_jbn1Thresh);
        b.Field("m_points", &CEnhAlarmElement::m_points);
        b.Field("m_nwUID", &CEnhAlarmElement::m_nwUID);
        b.Field("m_alarmID", &CEnhAlarmElement::m_alarmID);
        b.Field("m_numPoints", &CEnhAlarmElement::m_numPoints);
        // Lookups by port (every list) and by alarm id (what to fetch, one record's data, a deletion).
        b.Index(&CEnhAlarmElement::m_nwUID).Index(&CEnhAlarmElement::m_alarmID);
    }
};

using EnhAlarmList = zp::objectstore::List<zp::objectstore::Ref<CEnhAlarmElement>>;

class CEnhAlarmCollection : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CEnhAlarmCollection, zp::objectstore::Persistent)
public:
    zp::objectstore::Ref<EnhAlarmList> m_elements;

    static void Describe(zp::objectstore::Builder<CEnhAlarmCollection>& b)
    {
        b.Field("m_elements", &CEnhAlarmCollection::m_elements);
    }
};
} // namespace zp::sedgefall
