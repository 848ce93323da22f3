// The rows of the simulator's slot list, decided without a window: one row per slot of the unit with its
// device-type text and image, model, device id, VME address and the card's ports routed to the modem.
// The window shows these rows; headless, the "slots" command prints them.
#pragma once

#include <string>
#include <vector>

class CQnb;

struct SlotRow
{
    std::string strSlotNo;     // "Slot No"
    std::string strDeviceType; // "Device Type": "JBN", "JBN Detected", "JBN Assigned", "SBC", "No Device"
    int nImage = 0;            // row image: 0 no device, 1 SBC, 2 JBN, 3 detected, 4 assigned, 5 error
    std::string strModelNo;    // "Model No"
    std::string strDeviceId;   // "Device ID"
    std::string strVmeAddress; // "VME Address": lower-case hexadecimal, "N/A" for the SBC
    std::string strRouted;     // "Ports Routed to Zda": "1, 5" or "-- None --"
};

class CSlotList
{
public:
    // The rows for slots 0 to the unit's number of slots minus 1 (caller holds the model lock).
    static std::vector<SlotRow> Rows(const CQnb& qnb);
};
