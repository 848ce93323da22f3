/*
 * Edits four values of the unit through copies held in the dialog. Load takes them from the model,
 * DoDataExchange moves them between the members and the controls, and Store writes them back. Load
 * and Store take no lock themselves.
 */
#include "Simulator/Window/CConfigPropertiesDlg.h"

#include "Interfaces/Device/DeviceFieldSizes.h"

#include "Simulator/CBrackwaterDoc.h"
#include "Simulator/Window/SimDialogLayout.h"

#include "Ui/DataExchange.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace
{
// These numbers tie each control made in the constructor to its member in DoDataExchange, so both
// must use the same one.
enum
{
    IDC_UID = 1018,
    IDC_LOCATION = 1019,
    IDC_LABEL = 1020,
    IDC_NOTES = 1021,
};
} // namespace

CConfigPropertiesDlg::CConfigPropertiesDlg(CBrackwaterDoc& doc, bool bOnLine, QWidget* parent)
    : CSimDialog(doc, bOnLine, parent)
{
    setWindowTitle(QStringLiteral("Configuration Properties"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    sim_dlg::DigitsEdit(*this, grid, 0, 0, IDC_UID, "UID:");
    sim_dlg::Edit(*this, grid, 1, 0, IDC_LABEL, "Label:");
    sim_dlg::Edit(*this, grid, 2, 0, IDC_LOCATION, "Location:");
    sim_dlg::MultiEdit(*this, grid, 3, 0, IDC_NOTES, "Notes:");
    sim_dlg::OkCancel(*this, layout);
}

BOOL CConfigPropertiesDlg::Load()
{
    m_ulUID = m_doc.m_qnb.m_ulUID;
    m_strLabel = m_doc.m_qnb.m_strLabel;
    m_strLocation = m_doc.m_qnb.m_strLocation;
    m_strNotes = m_doc.m_qnb.m_strNotes;
    return TRUE;
}

// Read-only rather than disabled, so all four values stay visible on line.
void CConfigPropertiesDlg::ShowState()
{
    sim_dlg::SetReadOnly(*this, {IDC_UID, IDC_LABEL, IDC_LOCATION, IDC_NOTES}, m_bOnLine);
}

// The text limits are the device interface's field sizes, so the entries are held to what those
// fields can carry.
void CConfigPropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Value(IDC_UID, m_ulUID);
    dx.Text(IDC_LABEL, m_strLabel, zp::device::kLabelField);
    dx.Text(IDC_LOCATION, m_strLocation, zp::device::kLocationField);
    dx.Text(IDC_NOTES, m_strNotes, zp::device::kNotesField);
}

void CConfigPropertiesDlg::Store()
{
    m_doc.m_qnb.m_strLabel = m_strLabel;
    m_doc.m_qnb.m_strLocation = m_strLocation;
    m_doc.m_qnb.m_strNotes = m_strNotes;
    m_doc.m_qnb.m_ulUID = m_ulUID;
}
