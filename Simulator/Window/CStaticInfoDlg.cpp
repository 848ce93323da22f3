/*
 * Edits seven texts that m_qnb holds as plain members. Load copies them into the dialog's own
 * fields, DoDataExchange carries the fields to and from the edits, and Store assigns them back. A
 * further text needs a line in each of these steps, as well as a control id, an edit and a place
 * in the read-only list.
 */
#include "Simulator/Window/CStaticInfoDlg.h"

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
    IDC_MODEL = 1007,
    IDC_SERIAL = 1008,
    IDC_SBC_MODEL = 1009,
    IDC_SBC_FLASH = 1010,
    IDC_SBC_DRAM = 1011,
    IDC_SBC_FIRMWARE = 1012,
    IDC_SOFTWARE = 1013,
};
} // namespace

CStaticInfoDlg::CStaticInfoDlg(CBrackwaterDoc& doc, bool bOnLine, QWidget* parent)
    : CSimDialog(doc, bOnLine, parent)
{
    setWindowTitle(QStringLiteral("Static Information"));
    auto* layout = new QVBoxLayout(this);
    QGridLayout* grid = nullptr;
    layout->addWidget(sim_dlg::Group("QNB Chassis", grid));
    sim_dlg::Edit(*this, grid, 0, 0, IDC_MODEL, "Model No:");
    sim_dlg::Edit(*this, grid, 1, 0, IDC_SERIAL, "Serial No:");
    // Group points grid at the new box's layout, so the row numbers start again at 0.
    layout->addWidget(sim_dlg::Group("Single Board Computer", grid));
    sim_dlg::Edit(*this, grid, 0, 0, IDC_SBC_MODEL, "SBC Model No:");
    sim_dlg::Edit(*this, grid, 1, 0, IDC_SBC_FLASH, "SBC Flash Size:");
    sim_dlg::Edit(*this, grid, 2, 0, IDC_SBC_DRAM, "SBC DRAM Size:");
    sim_dlg::Edit(*this, grid, 3, 0, IDC_SBC_FIRMWARE, "SBC Firmware Rev:");
    sim_dlg::Edit(*this, grid, 4, 0, IDC_SOFTWARE, "Software Rev:");
    sim_dlg::OkCancel(*this, layout);
}

// Nothing is looked up that could fail, so the base class's early cancel does not arise here.
BOOL CStaticInfoDlg::Load()
{
    const CQnb& q = m_doc.m_qnb;
    m_strModel = q.m_strModel;
    m_strSerial = q.m_strSerial;
    m_strSBCModel = q.m_strSBCModel;
    m_strSBCFlashSize = q.m_strSBCFlashSize;
    m_strSBCDRAMSize = q.m_strSBCDRAMSize;
    m_strSBCFirmwareRev = q.m_strSBCFirmwareRev;
    m_strSoftwareRev = q.m_strSoftwareRev;
    return TRUE;
}

void CStaticInfoDlg::ShowState()
{
    sim_dlg::SetReadOnly(
        *this,
        {IDC_MODEL, IDC_SERIAL, IDC_SBC_MODEL, IDC_SBC_FLASH, IDC_SBC_DRAM, IDC_SBC_FIRMWARE, IDC_SOFTWARE},
        m_bOnLine);
}

void CStaticInfoDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    // The last argument is the longest text accepted, for example 15 characters for the serial
    // number. Store assigns without a check, so these limits are applied only here.
    dx.Text(IDC_MODEL, m_strModel, 40);
    dx.Text(IDC_SERIAL, m_strSerial, 15);
    dx.Text(IDC_SBC_MODEL, m_strSBCModel, 40);
    dx.Text(IDC_SBC_FLASH, m_strSBCFlashSize, 10);
    dx.Text(IDC_SBC_DRAM, m_strSBCDRAMSize, 10);
    dx.Text(IDC_SBC_FIRMWARE, m_strSBCFirmwareRev, 10);
    dx.Text(IDC_SOFTWARE, m_strSoftwareRev, 10);
}

// Runs after the whole exchange has passed, so one bad field keeps all seven texts from being
// written.
void CStaticInfoDlg::Store()
{
    CQnb& q = m_doc.m_qnb;
    q.m_strModel = m_strModel;
    q.m_strSerial = m_strSerial;
    q.m_strSBCModel = m_strSBCModel;
    q.m_strSBCFlashSize = m_strSBCFlashSize;
    q.m_strSBCDRAMSize = m_strSBCDRAMSize;
    q.m_strSBCFirmwareRev = m_strSBCFirmwareRev;
    q.m_strSoftwareRev = m_strSoftwareRev;
}
