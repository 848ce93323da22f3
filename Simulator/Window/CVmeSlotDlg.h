// "VME Slot Configuration": one slot's number, state, detected and assigned device, device id, VME address
// and status. The device lists show types 0, 1, 2, 6, 8 at positions 0 to 4.
#pragma once

#include "Simulator/Window/CSimDialog.h"

#include <cstdint>

class CVmeSlotDlg : public CSimDialog
{
public:
    CVmeSlotDlg(CBrackwaterDoc& doc, std::uint16_t usSlot, QWidget* parent = nullptr);

    // Device type to list position and back; a type the list does not have shows no entry and is kept.
    static int TypeToPosition(std::uint16_t usType);
    static std::uint16_t PositionToType(int nPosition, std::uint16_t usKeep);

    std::uint32_t m_uSlotNo = 0;
    bool m_bState = false;
    int m_nDetected = 0, m_nAssigned = 0; // list positions
    std::uint16_t m_usDevId = 0;
    std::uint32_t m_ulVMEAddr = 0;
    int m_nStatus = 0;

protected:
    BOOL Load() override;
    void Store() override;
    void ShowState() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    std::uint16_t m_usSlot;
};
