// Editable also while on line. Store writes the slot as shown, past PutSlotInfo's VME defaults, and posts no
// refill: the slot view refills itself after OK.
#include "Simulator/Window/CVmeSlotDlg.h"

#include "Simulator/CBrackwaterDoc.h"
#include "Simulator/Window/SimDialogLayout.h"

#include "Ui/DataExchange.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace
{
enum
{
    IDC_SLOT_NO = 1086,
    IDC_DETECTED = 1087,
    IDC_DEVICE_ID = 1088,
    IDC_ADDRESS = 1089,
    IDC_ASSIGNED = 1091,
    IDC_STATE = 1146,
    IDC_STATUS = 1147,
};
// The index is the list position, so the order must match the device names given to both drop
// lists in the constructor. The two conversions below also count on exactly five entries.
constexpr std::uint16_t kTypesByPosition[] = {kDevNone, kDevSBC, kDevJBN1, kDevJBN2, kDevJBN3};
} // namespace

int CVmeSlotDlg::TypeToPosition(std::uint16_t usType)
{
    for (int i = 0; i < 5; ++i)
        if (kTypesByPosition[i] == usType)
            return i;
    // Stands for no selection in the list; PositionToType turns it back into the type to keep.
    return -1;
}

// usKeep is the type the slot already has. Position 2 gives kDevJBN1, while -1 or 5 gives usKeep
// unchanged.
std::uint16_t CVmeSlotDlg::PositionToType(int nPosition, std::uint16_t usKeep)
{
    return nPosition >= 0 && nPosition < 5 ? kTypesByPosition[nPosition] : usKeep;
}

CVmeSlotDlg::CVmeSlotDlg(CBrackwaterDoc& doc, std::uint16_t usSlot, QWidget* parent)
    : CSimDialog(doc, false, parent), m_usSlot(usSlot)
{
    setWindowTitle(QStringLiteral("VME Slot Configuration"));
    auto* layout = new QVBoxLayout(this);
    QGridLayout* grid = nullptr;
    layout->addWidget(sim_dlg::Group("Slot Info", grid));
    sim_dlg::DigitsEdit(*this, grid, 0, 0, IDC_SLOT_NO, "Slot No:");
    sim_dlg::Check(*this, grid, 1, 0, IDC_STATE, "State");
    sim_dlg::DigitsEdit(*this, grid, 2, 0, IDC_ADDRESS, "Address:");
    sim_dlg::DropList(*this, grid, 3, 0, IDC_STATUS, "Status:", {"OK", "Comm Error", "Config Error"});
    layout->addWidget(sim_dlg::Group("Device", grid));
    sim_dlg::DropList(*this, grid, 0, 0, IDC_DETECTED,
                      "Detected:", {"No Device", "SBC", "JBN1", "JBN2", "JBN3"});
    sim_dlg::DropList(*this, grid, 1, 0, IDC_ASSIGNED,
                      "Assigned:", {"No Device", "SBC", "JBN1", "JBN2", "JBN3"});
    sim_dlg::DigitsEdit(*this, grid, 2, 0, IDC_DEVICE_ID, "Device ID:");
    sim_dlg::OkCancel(*this, layout);
}

BOOL CVmeSlotDlg::Load()
{
    QnbSlot slot;
    // A slot the unit cannot supply ends the dialog before it shows anything.
    if (FAILED(m_doc.m_qnb.GetSlotInfo(m_usSlot, slot)))
        return FALSE;
    m_uSlotNo = m_usSlot;
    m_bState = slot.usState == 1;
    // Statuses 0 to 2 serve directly as list positions. A status of 3 becomes -1, which shows no
    // entry and makes Store leave the stored status alone.
    m_nStatus = slot.usStatus <= 2 ? slot.usStatus : -1;
    m_ulVMEAddr = slot.ulVMEAddr;
    m_usDevId = slot.usDevId;
    m_nDetected = TypeToPosition(slot.usDevTypeDetected);
    m_nAssigned = TypeToPosition(slot.usDevTypeAssigned);
    return TRUE;
}

void CVmeSlotDlg::ShowState()
{
    sim_dlg::SetReadOnly(*this, {IDC_SLOT_NO, IDC_DEVICE_ID}, true);
}

void CVmeSlotDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Value(IDC_SLOT_NO, m_uSlotNo, 0, 25);
    dx.Check(IDC_STATE, m_bState);
    dx.Index(IDC_DETECTED, m_nDetected);
    dx.Index(IDC_ASSIGNED, m_nAssigned);
    dx.Value(IDC_DEVICE_ID, m_usDevId, 0, 24);
    dx.Value(IDC_ADDRESS, m_ulVMEAddr);
    dx.Index(IDC_STATUS, m_nStatus);
}

void CVmeSlotDlg::Store()
{
    QnbSlot slot;
    // Reads the slot afresh, so a type or status without a list entry keeps its current value
    // rather than the one from opening. It also confirms that m_usSlot is still accepted before it
    // is used as an index below.
    if (FAILED(m_doc.m_qnb.GetSlotInfo(m_usSlot, slot)))
        return;
    slot.uSlotNo = m_uSlotNo;
    slot.usDevTypeAssigned = PositionToType(m_nAssigned, slot.usDevTypeAssigned);
    slot.usDevTypeDetected = PositionToType(m_nDetected, slot.usDevTypeDetected);
    slot.usDevId = m_usDevId;
    slot.usState = m_bState ? 1 : 0;
    if (m_nStatus >= 0)
        slot.usStatus = static_cast<std::uint16_t>(m_nStatus);
    slot.ulVMEAddr = m_ulVMEAddr;
    // m_usSlot, the slot the dialog was opened for, picks the entry; m_uSlotNo is only data inside
    // it.
    m_doc.m_qnb.m_slots[m_usSlot] = slot;
}
