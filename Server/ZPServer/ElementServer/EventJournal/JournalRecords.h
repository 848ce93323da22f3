// The rows of the event journal in the central database: one CJournalEvent per unit event that the sink
// stored before it was acknowledged, and one CJournalUnit per unit with the last numbered event taken, so
// that a unit's resend of an event whose acknowledgement it never saw is known again.
#pragma once

#include "ObjectStore/PersistentClass.h"

#include <cstdint>

namespace zp::server
{
class CJournalEvent : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CJournalEvent, zp::objectstore::Persistent)
public:
    std::int64_t m_llEntry = 0;   // the journal's order, from 1, never reused
    std::int64_t m_llUnitUID = 0; // the control unit whose channel brought the event
    std::int64_t m_llSeqNum = -1; // the unit's sequence number; -1 for the driver's own offline event
    std::int64_t m_llEventID = 0;
    std::int64_t m_llSrcUID = 0;
    std::int64_t m_llPriority = 0;
    std::int64_t m_llTime = 0;
    std::int64_t m_llPayloadLen = 0;
    std::int64_t m_llPayload0 = 0;
    std::int64_t m_llPayload1 = 0;
    std::int64_t m_llPayload2 = 0;
    std::int64_t m_llPayload3 = 0;
    std::int64_t m_llPayload4 = 0;

    template <class B> static void Describe(B& b)
    {
        b.Field("m_llEntry", &CJournalEvent::m_llEntry);
        b.Index(&CJournalEvent::m_llEntry);
        b.Field("m_llUnitUID", &CJournalEvent::m_llUnitUID);
        b.Field("m_llSeqNum", &CJournalEvent::m_llSeqNum);
        b.Field("m_llEventID", &CJournalEvent::m_llEventID);
        b.Field("m_llSrcUID", &CJournalEvent::m_llSrcUID);
        b.Field("m_llPriority", &CJournalEvent::m_llPriority);
        b.Field("m_llTime", &CJournalEvent::m_llTime);
        b.Field("m_llPayloadLen", &CJournalEvent::m_llPayloadLen);
        b.Field("m_llPayload0", &CJournalEvent::m_llPayload0);
        b.Field("m_llPayload1", &CJournalEvent::m_llPayload1);
        b.Field("m_llPayload2", &CJournalEvent::m_llPayload2);
        b.Field("m_llPayload3", &CJournalEvent::m_llPayload3);
        b.Field("m_llPayload4", &CJournalEvent::m_llPayload4);
    }
};

class CJournalUnit : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CJournalUnit, zp::objectstore::Persistent)
public:
    std::int64_t m_llUnitUID = 0;
    std::int64_t m_llLastSeqNum = -1; // the last numbered event taken (stored, or known as a resend)
    std::int64_t m_llLastDigest = 0;  // and what it said, so that a unit counting from 1 again is told apart

    template <class B> static void Describe(B& b)
    {
        b.Field("m_llUnitUID", &CJournalUnit::m_llUnitUID);
        b.Index(&CJournalUnit::m_llUnitUID);
        b.Field("m_llLastSeqNum", &CJournalUnit::m_llLastSeqNum);
        b.Field("m_llLastDigest", &CJournalUnit::m_llLastDigest);
    }
};
} // namespace zp::server
