// "QNB Hardware Configuration": the number of slots and hard disk 0's capacity, used and free space. The
// number of disks always shows 1 and is always read-only; everything is read-only while on line.
#pragma once

#include "Ui/Dialog.h"

#include <cstdint>

class CBrackwaterDoc;

class CQnbHardwareDlg : public zp::ui::CDialog
{
public:
    CQnbHardwareDlg(CBrackwaterDoc& doc, bool bOnLine, QWidget* parent = nullptr);

    std::uint32_t m_ulNumDisks = 1;
    std::uint32_t m_ulCapacity = 0, m_ulUsedSpace = 0, m_ulFreeSpace = 0;
    std::uint16_t m_usNumSlots = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    CBrackwaterDoc& m_doc;
    bool m_bOnLine;
};
