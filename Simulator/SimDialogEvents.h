// The events the simulator's dialogs send by hand, decided without a window: the unit's known events of
// the event-control dialog with what choosing one of them fills in, and the five card events of the card
// dialog.
#pragma once

#include "Simulator/CEventManager.h"

#include <cstdint>

struct SimKnownEvent
{
    const char* szName;
    std::uint32_t ulEventID;
};

// "Event Select:" of the event-control dialog: "CUSTOM", then the unit's ten events in id order.
inline constexpr int kUnitEventChoices = 11;
extern const SimKnownEvent kUnitEventChoiceTable[kUnitEventChoices];

// What choosing an entry of "Event Select:" puts into the event-control dialog.
struct SimEventChoice
{
    SimEvent event;              // id, source (the unit's UID), priority 0, length, payload all 0
    bool bLengthEnabled = false; // the "Length:" edit
    int nPayloadEnabled = 0;     // payload edits 1 to n enabled, the others disabled
};
// nIndex outside the table: the "CUSTOM" entry.
SimEventChoice ChooseUnitEvent(int nIndex, std::uint32_t ulUnitUid);

// "Event Select:" of the card dialog.
inline constexpr int kCardEventChoices = 5;
extern const SimKnownEvent kCardEventChoiceTable[kCardEventChoices];
// The card event of entry nIndex from the card UID shown; the calibration event carries the two
// calibration times. nIndex outside the table: the first entry.
SimEvent CardDialogEvent(int nIndex, std::uint32_t ulCardUid, std::uint32_t ulCalibTime,
                         std::uint32_t ulCalibDueTime);
