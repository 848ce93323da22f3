/*
 * Edits the slot count and the figures of hard disk 0 through the load, exchange and store steps
 * that the base class runs. Load reads both from m_qnb, and Store writes them back in two separate
 * calls. The disk count is set on load and is not written back.
 */
#include "Simulator/Window/CQnbHardwareDlg.h"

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
    IDC_NUM_DISKS = 1038,
    IDC_CAPACITY = 1039,
    IDC_USED = 1040,
    IDC_FREE = 1041,
    IDC_NUM_SLOTS = 1043,
};
} // namespace

CQnbHardwareDlg::CQnbHardwareDlg(CBrackwaterDoc& doc, bool bOnLine, QWidget* parent)
    : CSimDialog(doc, bOnLine, parent)
{
    setWindowTitle(QStringLiteral("QNB Hardware Configuration"));
    auto* layout = new QVBoxLayout(this);
    QGridLayout* grid = nullptr;
    layout->addWidget(sim_dlg::Group("Hard Disks", grid));
    sim_dlg::DigitsEdit(*this, grid, 0, 0, IDC_NUM_DISKS, "Number of Hard Disks:");
    sim_dlg::DigitsEdit(*this, grid, 1, 0, IDC_CAPACITY, "Total Capacity:");
    sim_dlg::DigitsEdit(*this, grid, 2, 0, IDC_USED, "Used Space:");
    sim_dlg::DigitsEdit(*this, grid, 3, 0, IDC_FREE, "Free Space:");
    layout->addWidget(sim_dlg::Group("VME Backplane", grid));
    sim_dlg::DigitsEdit(*this, grid, 0, 0, IDC_NUM_SLOTS, "Number of Slots:");
    sim_dlg::OkCancel(*this, layout);
}

BOOL CQnbHardwareDlg::Load()
{
    m_usNumSlots = m_doc.m_qnb.m_usNumSlots;
    QnbHardDisk disk;
    // If disk 0 cannot be read, the three sizes keep their initial zero and the dialog still
    // opens.
    if (SUCCEEDED(m_doc.m_qnb.GetHardDiskInfo(0, disk)))
    {
        m_ulCapacity = disk.ulCapacity;
        m_ulUsedSpace = disk.ulUsedSpace;
        m_ulFreeSpace = disk.ulFreeSpace;
    }
    m_ulNumDisks = 1;
    return TRUE;
}

void CQnbHardwareDlg::ShowState()
{
    sim_dlg::SetReadOnly(*this, {IDC_NUM_DISKS}, true);
    sim_dlg::SetReadOnly(*this, {IDC_CAPACITY, IDC_USED, IDC_FREE, IDC_NUM_SLOTS}, m_bOnLine);
}

void CQnbHardwareDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Value(IDC_NUM_DISKS, m_ulNumDisks);
    // The three sizes are independent entries; none is computed from the others.
    dx.Value(IDC_CAPACITY, m_ulCapacity);
    dx.Value(IDC_USED, m_ulUsedSpace);
    dx.Value(IDC_FREE, m_ulFreeSpace);
    // The unit has room for 16 slots; a larger number would be refused without a word.
    dx.Value(IDC_NUM_SLOTS, m_usNumSlots, 0, CQnb::kMaxSlots);
}

// QnbHardDisk is filled by position in the order used, free, capacity, which differs from the
// order on screen. Swapping two of them would still compile.
void CQnbHardwareDlg::Store()
{
    // Both refuse only values out of range: the field check above keeps the slots in range, disk 0 exists.
    (void)m_doc.m_qnb.SetNumSlots(m_usNumSlots);
    (void)m_doc.m_qnb.SetHardDiskInfo(0, QnbHardDisk{m_ulUsedSpace, m_ulFreeSpace, m_ulCapacity});
}
