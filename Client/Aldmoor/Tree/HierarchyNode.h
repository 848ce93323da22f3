// One element of the device tree as the client keeps it (the hierarchy table's value): the hierarchy
// model's label, states and parent, the model text the central server reports for units and cards, the
// firmware status of a control unit, and the alarm counts the alarm view raises and lowers. A plain record;
// GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class QTreeWidgetItem;

// The count arrays' order: [0] warning, [1] minor, [2] major, [3] critical (severities 2 to 5).
using CAlarmCounts = std::array<std::uint16_t, 4>;

class CHierarchyNode
{
public:
    virtual ~CHierarchyNode() = default;

    std::string m_strName;
    // The parent's label when this node was added; "N/A" (string 46124) for the system node.
    std::string m_strParentName;
    // The item that shows the element; null once the item went with a deleted ancestor (the node then
    // waits for its own deletion and no item work is done for it).
    QTreeWidgetItem* m_hItem = nullptr;
    long m_lUID = 0;
    long m_lParentUID = 0;
    long m_lType = 0;
    CAlarmCounts m_nOwnAlarms{};
    CAlarmCounts m_nTotalAlarms{};
    long m_lOnlineState = 0;
    long m_lConnectedState = 0;
    long m_lEnabledState = 0;
    long m_lLimitsState = 0;
    long m_lBroadcastState = 0;
    std::string m_strModel;
    long m_lFirmwareStatus = 0;
};
