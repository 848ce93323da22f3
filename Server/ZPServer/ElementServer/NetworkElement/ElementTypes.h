// Element kinds, alarm severities and the result codes of the element base.
#pragma once

#include "Com/HResult.h"

enum _ELEMENTTYPE
{
    ELEMENT_YD = 0, // the system controller (not an element of the collection)
    ELEMENT_QNB = 1,
    ELEMENT_JBN = 2,
    ELEMENT_JBNPORT = 3,
    ELEMENT_NONE = 4,
    ELEMENT_ZDA = 5,
    ELEMENT_VIRTUAL_ZDA = 6,
};

enum _CALARM_TYPE
{
    ALARMS_NONE = 0,
    ALARMS_CLEARED = 1,
    ALARMS_WARNING = 2,
    ALARMS_MINOR = 3,
    ALARMS_MAJOR = 4,
    ALARMS_CRITICAL = 5,
};

// Status words of an element.
inline constexpr HRESULT ZPS_S_NOT_CONNECTED = static_cast<HRESULT>(0x44110);
// The element is reached through its parent.
inline constexpr HRESULT ZPS_S_VIA_PARENT = static_cast<HRESULT>(0x44115);
// Waiting on the parent's connection.
inline constexpr HRESULT ZPS_E_WAITING_ON_PARENT = static_cast<HRESULT>(0x80044010u);
// The hierarchy model's answer when an element has no (further) child.
inline constexpr HRESULT ZPH_E_NO_CHILD = static_cast<HRESULT>(0x80042111u);
