/*
 * Builds the events that the dialogs send by hand, from a list index and the values shown. Both
 * functions look the id up in a fixed table and then set priority and payload length according to
 * the event; the unit's version also tells the dialog which edits to enable. They keep no state
 * and send nothing themselves.
 */
#include "Simulator/SimDialogEvents.h"

const SimKnownEvent kUnitEventChoiceTable[kUnitEventChoices] = {
    {"CUSTOM", 0x20001},
    {"EVENT_QNB_POWERUP", 0x20001},
    {"EVENT_QNB_SHUTDOWN", 0x20002},
    {"EVENT_QNB_HW_FAILURE", 0x20003},
    {"EVENT_QNB_CFG_ERROR", 0x20004},
    {"EVENT_QNB_CFG_MODIFIED", 0x20005},
    {"EVENT_QNB_NEW_DEVICE", 0x20006},
    {"EVENT_QNB_WATCHDOG", 0x20007},
    {"EVENT_QNB_EVENT_NOTIFYMARK", 0x20008},
    {"EVENT_QNB_EVENT_DISABLE", 0x20009},
    {"EVENT_QNB_EVENT_OVERFLOW", 0x20010}, // not 0x2000A: the host knows it by this id
};

const SimKnownEvent kCardEventChoiceTable[kCardEventChoices] = {
    {"EVENT_JBN1_COM_FAILURE", 0x30001},   {"EVENT_JBN_HW_FAILURE", 0x30002},
    {"EVENT_JBN_CFG_ERROR", 0x30003},      {"EVENT_JBN_CFG_MODIFIED", 0x30004},
    {"EVENT_JBN_CALIB_REQUIRED", 0x30005},
};

SimEventChoice ChooseUnitEvent(int nIndex, std::uint32_t ulUnitUid)
{
    // Index -1 or 11 falls back to entry 0, so the table is never read out of range.
    if (nIndex < 0 || nIndex >= kUnitEventChoices)
        nIndex = 0;
    SimEventChoice choice;
    choice.event.ulSrcUID = ulUnitUid;
    choice.event.nPriority = 0;
    choice.event.uPayloadLen = 1;
    choice.event.ulEventID = kUnitEventChoiceTable[nIndex].ulEventID;
    // Tested by index and not by id, because "CUSTOM" has the same id, 0x20001, as
    // EVENT_QNB_POWERUP.
    if (nIndex == 0)
    {
        choice.bLengthEnabled = true;
        choice.nPayloadEnabled = 5;
    }
    else if (choice.event.ulEventID == 0x20006) // a new device: type, slot, slot
    {
        choice.event.uPayloadLen = 3;
        choice.nPayloadEnabled = 3;
    }
    else
        choice.nPayloadEnabled = 1;
    return choice;
}

SimEvent CardDialogEvent(int nIndex, std::uint32_t ulCardUid, std::uint32_t ulCalibTime,
                         std::uint32_t ulCalibDueTime)
{
    if (nIndex < 0 || nIndex >= kCardEventChoices)
        nIndex = 0;
    SimEvent event;
    event.ulEventID = kCardEventChoiceTable[nIndex].ulEventID;
    event.ulSrcUID = ulCardUid;
    // The only card event here with priority 0 and calibration times; the other four get priority
    // 1 and length 1.
    if (event.ulEventID == 0x30005) // calibration required: when it was calibrated and when it is due
    {
        event.nPriority = 0;
        event.uPayloadLen = 3;
        event.ulPayload[0] = ulCalibTime;
        event.ulPayload[1] = ulCalibDueTime;
    }
    else
    {
        event.nPriority = 1;
        event.uPayloadLen = 1;
    }
    return event;
}
