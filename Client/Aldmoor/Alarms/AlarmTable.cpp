/*
 * Keeps the active alarms in two maps: the records grouped by element, and an index from alarm id
 * to element. Add and Remove maintain both, and a lookup uses the map that fits its key. The last
 * methods serve a list with one row per element: a mark in the record says which alarm is shown,
 * PickShownAlarm and SetShownAlarm move it, and GetShownAlarm reads it. An element has an entry
 * only while it has alarms.
 */
#include "Client/Aldmoor/Alarms/AlarmTable.h"

#include <algorithm>

namespace
{
// The range must stay four wide, since GetThresholdAlarmIds uses the distance from the first as an
// index into four ids.
constexpr int kThresholdEventFirst = 25; // EVENT_PORT_LIMIT_VIOLATION_THRESH_1
constexpr int kThresholdEventLast = 28;  // ..._THRESH_4
} // namespace

BOOL CAlarmTable::Add(const CAlarmNode& node)
{
    // emplace leaves an existing entry alone, so an id already known keeps the element it was
    // first added under.
    m_alarms.emplace(node.m_lAlarmId, node.m_lUID);
    auto it = m_elements.find(node.m_lUID);
    if (it == m_elements.end())
    {
        m_elements[node.m_lUID].push_back(node);
        return TRUE;
    }
    for (const CAlarmNode& existing : it->second)
        if (existing.m_lAlarmId == node.m_lAlarmId)
            return FALSE;
    it->second.push_back(node);
    return TRUE;
}

CAlarmNode CAlarmTable::Remove(long lAlarmId, long lUid)
{
    // The id's entry goes only with its record: a removal naming another element (or an id the element
    // does not hold) leaves the alarm findable by id, as every record's id must stay in the map.
    auto it = m_elements.find(lUid);
    if (it == m_elements.end())
        return {};
    CAlarmArray& alarms = it->second;
    const auto found =
        std::find_if(alarms.begin(), alarms.end(),
                     [lAlarmId](const CAlarmNode& node) { return node.m_lAlarmId == lAlarmId; });
    if (found == alarms.end())
        return {};
    // Copied before the erase, which destroys the record that found points to.
    CAlarmNode removed = *found;
    alarms.erase(found);
    const auto id = m_alarms.find(lAlarmId);
    if (id != m_alarms.end() && id->second == lUid)
        m_alarms.erase(id);
    // Dropping the empty entry keeps GetCount to elements with alarms and lets GetAlarmCount
    // answer -1.
    if (alarms.empty())
        m_elements.erase(it);
    return removed;
}

BOOL CAlarmTable::FindAlarm(long lAlarmId, long lUid, CAlarmNode** ppNode)
{
    auto it = m_elements.find(lUid);
    if (it == m_elements.end())
        return FALSE;
    CAlarmNode* found = nullptr;
    for (CAlarmNode& node : it->second)
        if (node.m_lAlarmId == lAlarmId)
            found = &node;
    if (found == nullptr)
        return FALSE;
    // The pointer leads into the element's vector, so it holds only until an alarm is added to or
    // removed from that element.
    if (ppNode != nullptr)
        *ppNode = found;
    return TRUE;
}

long CAlarmTable::GetElementOfAlarm(long lAlarmId) const
{
    const auto it = m_alarms.find(lAlarmId);
    // An unknown id gives 0.
    return it != m_alarms.end() ? it->second : 0;
}

int CAlarmTable::GetAlarmCount(long lUid) const
{
    const auto it = m_elements.find(lUid);
    return it != m_elements.end() ? static_cast<int>(it->second.size()) : -1;
}

void CAlarmTable::GetAlarmIds(long lUid, long* pIds) const
{
    const auto it = m_elements.find(lUid);
    if (it == m_elements.end())
        return;
    for (const CAlarmNode& node : it->second)
        *pIds++ = node.m_lAlarmId;
}

long CAlarmTable::GetAckRequired(long lAlarmId, long lUid) const
{
    CAlarmNode* node = nullptr;
    // FindAlarm is not const because it hands out a writable record; here the record is only read.
    return const_cast<CAlarmTable*>(this)->FindAlarm(lAlarmId, lUid, &node) ? node->m_lAckRequired : 0;
}

int CAlarmTable::GetEventType(long lAlarmId, long lUid) const
{
    CAlarmNode* node = nullptr;
    return const_cast<CAlarmTable*>(this)->FindAlarm(lAlarmId, lUid, &node) ? node->m_nEvent : 0;
}

void CAlarmTable::RenameSource(long lUid, const std::string& strName)
{
    auto it = m_elements.find(lUid);
    if (it == m_elements.end())
        return;
    for (CAlarmNode& node : it->second)
        node.m_strSource = strName;
}

void CAlarmTable::GetThresholdAlarmIds(long lUid, long ids[4]) const
{
    // Cleared first, so even an unknown element leaves four zeros.
    std::fill(ids, ids + 4, 0L);
    const auto it = m_elements.find(lUid);
    if (it == m_elements.end())
        return;
    // Event 27 goes to ids[2], the third threshold.
    for (const CAlarmNode& node : it->second)
        if (node.m_nEvent >= kThresholdEventFirst && node.m_nEvent <= kThresholdEventLast)
            ids[node.m_nEvent - kThresholdEventFirst] = node.m_lAlarmId;
}

BOOL CAlarmTable::HasAtMostOneAlarm(long lUid) const
{
    const auto it = m_elements.find(lUid);
    // An element without alarms gives FALSE, not TRUE.
    return it != m_elements.end() && it->second.size() < 2 ? TRUE : FALSE;
}

BOOL CAlarmTable::IsMostSevere(const CAlarmNode& node) const
{
    const auto it = m_elements.find(node.m_lUID);
    if (it == m_elements.end())
        return TRUE;
    // Only a strictly higher type beats the node, so equals both count as most severe.
    for (const CAlarmNode& other : it->second)
        if (other.m_nCurrentType > node.m_nCurrentType)
            return FALSE;
    return TRUE;
}

CAlarmNode CAlarmTable::GetShownAlarm(long lUid) const
{
    CAlarmNode shown;
    const auto it = m_elements.find(lUid);
    if (it != m_elements.end())
        for (const CAlarmNode& node : it->second)
            if (node.m_bShown != 0)
                shown = node;
    return shown;
}

void CAlarmTable::SetShownAlarm(long lUid, long lAlarmId)
{
    auto it = m_elements.find(lUid);
    if (it == m_elements.end())
        return;
    // An id the element does not hold clears every mark.
    for (CAlarmNode& node : it->second)
        node.m_bShown = node.m_lAlarmId == lAlarmId ? 1 : 0;
}

BOOL CAlarmTable::PickShownAlarm(long lUid, CAlarmNode** ppNode)
{
    auto it = m_elements.find(lUid);
    if (it == m_elements.end() || it->second.empty())
        return FALSE;
    int nMax = 0;
    CAlarmNode* chosen = nullptr;
    // The >= lets the later of equals win. Types 2, 4, 4 mark all three in turn and leave the
    // third as chosen; the loop below then clears the other two.
    for (CAlarmNode& node : it->second)
        if (node.m_nCurrentType >= nMax)
        {
            nMax = node.m_nCurrentType;
            node.m_bShown = 1;
            chosen = &node;
        }
    if (chosen == nullptr)
        return FALSE;
    for (CAlarmNode& node : it->second)
        if (node.m_lAlarmId != chosen->m_lAlarmId)
            node.m_bShown = 0;
    if (ppNode != nullptr)
        *ppNode = chosen;
    return TRUE;
}
