// The client's copy of the active alarms: element UID -> the element's alarms in arrival order, and alarm id
// -> element UID. Filled and emptied only by the alarm view's notifications; GUI thread, no lock.
// Iteration order (the list's rebuild, the alarms report): ascending UID, arrival order within an element.
#pragma once

#include "Client/Aldmoor/Alarms/AlarmNode.h"

#include "Com/Types.h"

#include <map>
#include <vector>

class CAlarmTable
{
public:
    using CAlarmArray = std::vector<CAlarmNode>;

    virtual ~CAlarmTable() = default;

    // FALSE when the element already holds this alarm id (nothing changes then).
    BOOL Add(const CAlarmNode& node);
    // The removed record; an empty one when the element or the record is missing (nothing changes then).
    CAlarmNode Remove(long lAlarmId, long lUid);
    BOOL FindAlarm(long lAlarmId, long lUid, CAlarmNode** ppNode);
    long GetElementOfAlarm(long lAlarmId) const;
    // The number of elements with alarms.
    int GetCount() const { return static_cast<int>(m_elements.size()); }
    // The element's number of alarms; -1 when it has none.
    int GetAlarmCount(long lUid) const;
    // The element's alarm ids in arrival order (the caller sizes the array with GetAlarmCount).
    void GetAlarmIds(long lUid, long* pIds) const;
    long GetAckRequired(long lAlarmId, long lUid) const;
    int GetEventType(long lAlarmId, long lUid) const;
    void RenameSource(long lUid, const std::string& strName);
    // The ids of the element's threshold 1 to 4 alarms (0 where none; the later of one event wins).
    void GetThresholdAlarmIds(long lUid, long ids[4]) const;

    // The one-row-per-element list.
    BOOL HasAtMostOneAlarm(long lUid) const;
    BOOL IsMostSevere(const CAlarmNode& node) const;
    CAlarmNode GetShownAlarm(long lUid) const;
    void SetShownAlarm(long lUid, long lAlarmId);
    // Marks and gives the element's most severe alarm, the later of equals; FALSE when it has none.
    BOOL PickShownAlarm(long lUid, CAlarmNode** ppNode);

    const std::map<long, CAlarmArray>& Elements() const { return m_elements; }
    void RemoveAll()
    {
        m_elements.clear();
        m_alarms.clear();
    }

private:
    std::map<long, CAlarmArray> m_elements;
    std::map<long, long> m_alarms;
};
