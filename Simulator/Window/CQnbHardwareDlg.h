// "QNB Hardware Configuration": the number of slots and hard disk 0's capacity, used and free space. The
// number of disks always shows 1 and is always read-only; everything is read-only while on line.
#pragma once

#include "Simulator/Window/CSimDialog.h"

#include <cstdint>

class CQnbHardwareDlg : public CSimDialog
{
public:
    CQnbHardwareDlg(CBrackwaterDoc& doc, bool bOnLine, QWidget* parent = nullptr);

    std::uint32_t m_ulNumDisks = 1;
    std::uint32_t m_ulCapacity = 0, m_ulUsedSpace = 0, m_ulFreeSpace = 0;
    std::uint16_t m_usNumSlots = 0;

protected:
    BOOL Load() override;
    void Store() override;
    void ShowState() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;
};
