// The device tree's selection record: eight 32-bit words and three strings (name, model, parent model),
// copied whole. Words are numbered 1 to 8 as the tree fills them: 3 the element type (ElementType), 4 a
// state the router's rules read, 7 the firmware status of the element's control unit, 8 the element's UID.
// The tree's building of a record from a node comes with the device tree.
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

    std::string m_strName;
    std::string m_strModel;
    std::string m_strParentModel;

private:
    std::array<DWORD, 8> m_aWords{};
};

// The selection, in the order the tree gives.
using CHierarchyElementArray = std::vector<CHierarchyElement>;
