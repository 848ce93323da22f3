/*
 * Keeps the tree's nodes in an ordered map and derives values from them without touching the tree.
 * The derived values climb parent UIDs through the same table, so an element gets its unit's
 * status only while its ancestors are still stored. Alarm counts move one at a time, and the
 * severity shown is worked out from them on request.
 */
#include "Client/Aldmoor/Tree/HierarchyTable.h"

#include <limits>

BOOL CHierarchyTable::Lookup(long lUid, CHierarchyNode*& pNode)
{
    const auto it = m_nodes.find(lUid);
    if (it == m_nodes.end())
        return FALSE;
    pNode = &it->second;
    return TRUE;
}

const CHierarchyNode* CHierarchyTable::Find(long lUid) const
{
    const auto it = m_nodes.find(lUid);
    return it == m_nodes.end() ? nullptr : &it->second;
}

void CHierarchyTable::Insert(const CHierarchyNode& node)
{
    (void)m_nodes.emplace(node.m_lUID, node);
}

void CHierarchyTable::Insert(CHierarchyNode&& node)
{
    // The key is copied out first, so it does not refer into the node being moved from. When the
    // UID is taken, try_emplace leaves the passed node unmoved.
    const long lUid = node.m_lUID;
    (void)m_nodes.try_emplace(lUid, std::move(node));
}

std::vector<long> CHierarchyTable::Uids() const
{
    std::vector<long> uids;
    uids.reserve(m_nodes.size());
    for (const auto& entry : m_nodes)
        uids.push_back(entry.first);
    return uids;
}

CHierarchyTable& GetHierarchyTable()
{
    static CHierarchyTable table;
    return table;
}

long FirmwareStatusOf(const CHierarchyTable& table, const CHierarchyNode& node)
{
    switch (node.m_lType)
    {
    case ELEMENT_QNB:
        return node.m_lFirmwareStatus;
    case ELEMENT_JBN:
    case ELEMENT_ZDA:
    case ELEMENT_VIRTUAL_ZDA:
    {
        const CHierarchyNode* unit = table.Find(node.m_lParentUID);
        return unit != nullptr ? unit->m_lFirmwareStatus : 0;
    }
    // A port is two steps below its unit, so the card is looked up first; either one missing gives
    // 0.
    case ELEMENT_JBN_PORT:
    {
        const CHierarchyNode* card = table.Find(node.m_lParentUID);
        const CHierarchyNode* unit = card != nullptr ? table.Find(card->m_lParentUID) : nullptr;
        return unit != nullptr ? unit->m_lFirmwareStatus : 0;
    }
    default:
        return 0;
    }
}

CHierarchyElement BuildHierarchyElement(const CHierarchyTable& table, const CHierarchyNode& node)
{
    CHierarchyElement element;
    element.SetAlarmSeverity(SeverityOfCounts(node.m_nOwnAlarms));
    element.SetParentUid(node.m_lParentUID);
    element.SetType(node.m_lType);
    element.SetEnabledState(node.m_lEnabledState);
    element.SetOnlineState(node.m_lOnlineState);
    element.SetBroadcastState(node.m_lBroadcastState);
    element.SetFirmwareStatus(FirmwareStatusOf(table, node));
    element.SetUid(node.m_lUID);
    element.SetName(node.m_strName);
    element.SetModel(node.m_strModel);
    element.m_lConnectedState = node.m_lConnectedState;
    element.m_lLimitsState = node.m_lLimitsState;
    if (node.m_lType == ELEMENT_JBN || node.m_lType == ELEMENT_ZDA || node.m_lType == ELEMENT_VIRTUAL_ZDA)
        if (const CHierarchyNode* parent = table.Find(node.m_lParentUID))
            element.SetParentModel(parent->m_strModel);
    return element;
}

long SeverityOfCounts(const CAlarmCounts& counts)
{
    // Scans from the most severe slot down, and slot i stands for severity i + 2: counts {3, 0, 1,
    // 0} stop at i = 2 and give 4.
    for (int i = 3; i >= 0; --i)
        if (counts[static_cast<size_t>(i)] > 0)
            return i + 2;
    return 0;
}

void ChangeAlarmCount(CAlarmCounts& counts, long lSeverity, bool bAdd)
{
    if (lSeverity < 2 || lSeverity > 5)
        return;
    // Severity 5 maps to slot 3. A count at 65535 ignores a further add instead of wrapping to 0,
    // and a count at 0 ignores a removal.
    std::uint16_t& count = counts[static_cast<size_t>(lSeverity - 2)];
    if (bAdd && count < std::numeric_limits<std::uint16_t>::max())
        ++count;
    else if (!bAdd && count > 0)
        --count;
}
