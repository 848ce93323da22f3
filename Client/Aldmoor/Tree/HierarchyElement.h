// The device tree's selection record: eight 32-bit words and three strings (name, model, parent model),
// copied whole. Words are numbered 1 to 8 as the tree fills them: 1 the highest severity of the element's
// own alarms (5 critical .. 2 warning, 0 none), 2 the parent's UID (the system node: its own), 3 the
// element type (ElementType), 4 the enabled state, 5 the online state, 6 the broadcast state, 7 the
// firmware status of the element's control unit, 8 the element's UID. The tree builds a record from a node
// of its table (Tree/HierarchyTable.h, BuildHierarchyElement). The connected and limits states travel
// beside the words for the icon question only (CCommandRouter::GetImageIndex); a selection never reads
// them.
#pragma once

#include "Com/Types.h"

#include <array>
#include <string>
#include <vector>

// The element types of word 3.
enum ElementType : DWORD
{
    ELEMENT_SYSTEM = 0,
    ELEMENT_QNB = 1,
    ELEMENT_JBN = 2,
    ELEMENT_JBN_PORT = 3,
    ELEMENT_ZDA = 5,
    ELEMENT_VIRTUAL_ZDA = 6,
};

class CHierarchyElement
{
public:
    CHierarchyElement() = default;
    CHierarchyElement(const CHierarchyElement&) = default;
    CHierarchyElement& operator=(const CHierarchyElement&) = default;
    virtual ~CHierarchyElement() = default;

    // Word n (1 to 8); 0 outside.
    DWORD GetWord(int n) const { return n >= 1 && n <= 8 ? m_aWords[static_cast<size_t>(n - 1)] : 0; }
    void SetWord(int n, DWORD value)
    {
        if (n >= 1 && n <= 8)
            m_aWords[static_cast<size_t>(n - 1)] = value;
    }
    DWORD GetType() const { return GetWord(3); }
    DWORD GetState() const { return GetWord(4); }
    DWORD GetFirmwareStatus() const { return GetWord(7); }
    DWORD GetUid() const { return GetWord(8); }

    // The words by name, signed as the tree keeps them.
    long GetAlarmSeverity() const { return static_cast<long>(GetWord(1)); }
    long GetParentUid() const { return static_cast<long>(GetWord(2)); }
    long GetEnabledState() const { return static_cast<long>(GetWord(4)); }
    long GetOnlineState() const { return static_cast<long>(GetWord(5)); }
    long GetBroadcastState() const { return static_cast<long>(GetWord(6)); }
    void SetAlarmSeverity(long v) { SetWord(1, static_cast<DWORD>(v)); }
    void SetParentUid(long v) { SetWord(2, static_cast<DWORD>(v)); }
    void SetType(long v) { SetWord(3, static_cast<DWORD>(v)); }
    void SetEnabledState(long v) { SetWord(4, static_cast<DWORD>(v)); }
    void SetOnlineState(long v) { SetWord(5, static_cast<DWORD>(v)); }
    void SetBroadcastState(long v) { SetWord(6, static_cast<DWORD>(v)); }
    void SetFirmwareStatus(long v) { SetWord(7, static_cast<DWORD>(v)); }
    void SetUid(long v) { SetWord(8, static_cast<DWORD>(v)); }

    std::string GetName() const { return m_strName; }
    std::string GetModel() const { return m_strModel; }
    std::string GetParentModel() const { return m_strParentModel; }
    void SetName(const std::string& name) { m_strName = name; }
    void SetModel(const std::string& model) { m_strModel = model; }
    void SetParentModel(const std::string& model) { m_strParentModel = model; }

    // For the icon question only.
    long m_lConnectedState = 0;
    long m_lLimitsState = 0;

    std::string m_strName;
    std::string m_strModel;
    std::string m_strParentModel;

private:
    std::array<DWORD, 8> m_aWords{};
};

// The selection, in the order the tree gives.
using CHierarchyElementArray = std::vector<CHierarchyElement>;
