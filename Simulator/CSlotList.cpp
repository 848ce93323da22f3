/*
 * Turns the unit's slot table into display rows, one per slot in slot order. The type text and
 * image come from comparing the assigned with the detected device type, while model, device id,
 * address and routes follow the assigned type alone. Routes are looked up in the modem's table
 * with the slot number as card id.
 */
#include "Simulator/CSlotList.h"

#include "Simulator/CQnb.h"

#include <cstdint>
#include <cstdio>
#include <utility>

std::vector<SlotRow> CSlotList::Rows(const CQnb& qnb)
{
    std::vector<SlotRow> rows;
    // The second bound keeps the index inside the slot array when the unit's count is larger than
    // kMaxSlots.
    for (std::uint16_t i = 0; i < qnb.m_usNumSlots && i < CQnb::kMaxSlots; ++i)
    {
        const QnbSlot& slot = qnb.m_slots[i];
        const std::uint16_t a = slot.usDevTypeAssigned;
        const std::uint16_t d = slot.usDevTypeDetected;
        SlotRow row;
        row.strSlotNo = std::to_string(i);
        if (IsCardType(a) || IsCardType(d))
        {
            // Equality is tested first, then detection wins over assignment: JBN1 assigned with
            // JBN2 detected shows "JBN Detected", yet its model column says JBN1.
            if (a == d)
                row.strDeviceType = "JBN", row.nImage = 2;
            else if (IsCardType(d))
                row.strDeviceType = "JBN Detected", row.nImage = 3;
            else if (IsCardType(a))
                row.strDeviceType = "JBN Assigned", row.nImage = 4;
            else
                row.strDeviceType = "Error", row.nImage = 5;
        }
        else if (a == kDevSBC || d == kDevSBC)
            row.strDeviceType = "SBC", row.nImage = 1;
        else
            row.strDeviceType = "No Device", row.nImage = 0;

        switch (a)
        {
        case kDevSBC:
            row.strModelNo = qnb.m_strSBCModel;
            break;
        case kDevJBN1:
            row.strModelNo = "JBN1";
            break;
        case kDevJBN2:
            row.strModelNo = "JBN2";
            break;
        case kDevJBN3:
            row.strModelNo = "JBN3";
            break;
        default:
            row.strModelNo = "----";
            break;
        }
        // With assigned type 0 the id, address and route texts stay empty, even if a card was
        // detected.
        if (a != 0)
        {
            row.strDeviceId = std::to_string(slot.usDevId);
            if (a == kDevSBC)
                row.strVmeAddress = "N/A";
            else
            {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%x", slot.ulVMEAddr);
                row.strVmeAddress = hex;
                for (std::uint16_t port = 0; port < 8; ++port)
                    if (qnb.m_zda.FindRoute(i, port) >= 0)
                        row.strRouted += (row.strRouted.empty() ? "" : ", ") + std::to_string(port);
                if (row.strRouted.empty())
                    row.strRouted = "-- None --";
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}
