// The client's one table of the elements the device tree shows, keyed by element UID in ascending order.
// The device tree (HierarchyFormView) is its only writer; the device pages, the locate dialogs, the plan
// functions and the alarm view read it. Also the rules that work on its nodes without a tree: a selection
// record from a node, the firmware status of an element's control unit, the alarm counts and the severity
// they show. GUI thread only.
#pragma once

#include "Client/Aldmoor/Tree/HierarchyElement.h"
#include "Client/Aldmoor/Tree/HierarchyNode.h"
#include "Com/Types.h"

#include <map>
#include <vector>

class CHierarchyTable
{
public:
    using Map = std::map<long, CHierarchyNode>;

    virtual ~CHierarchyTable() = default;

    // TRUE and the stored node (updated in place by the caller; valid until the UID is erased).
    BOOL Lookup(long lUid, CHierarchyNode*& pNode);
    const CHierarchyNode* Find(long lUid) const;
    BOOL Contains(long lUid) const { return m_nodes.count(lUid) != 0 ? TRUE : FALSE; }
    // A UID already present keeps its first node; the new one is dropped.
    void Insert(const CHierarchyNode& node);
    void Insert(CHierarchyNode&& node);
    void Erase(long lUid) { m_nodes.erase(lUid); }
    int GetCount() const { return static_cast<int>(m_nodes.size()); }
    // Ascending UID order.
    Map::const_iterator begin() const { return m_nodes.begin(); }
    Map::const_iterator end() const { return m_nodes.end(); }
    const Map& Nodes() const { return m_nodes; }
    // The UIDs now held, for walks during which a server call may change the table.
    std::vector<long> Uids() const;
    void Clear() { m_nodes.clear(); }

private:
    Map m_nodes;
};

// The table of the program.
CHierarchyTable& GetHierarchyTable();

// The firmware status of the element's control unit: the unit's own for a unit, the parent's for cards
// and modems, the card's parent's for a port; 0 for the system node and when an ancestor is missing.
long FirmwareStatusOf(const CHierarchyTable& table, const CHierarchyNode& node);
// A selection record: the node's words and strings, the severity of its own alarms, its unit's firmware
// status and, for cards and modems, the parent unit's model.
CHierarchyElement BuildHierarchyElement(const CHierarchyTable& table, const CHierarchyNode& node);

// The severity a count array shows: 5 when a critical alarm is counted, else 4, 3, 2, else 0.
long SeverityOfCounts(const CAlarmCounts& counts);
// One alarm more (bAdd) or fewer of the severity on the counts: severities outside 2 to 5 change nothing,
// and no count goes below 0 or beyond its 16 bits.
void ChangeAlarmCount(CAlarmCounts& counts, long lSeverity, bool bAdd);
