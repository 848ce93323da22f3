/*
 * Edits the system-wide broadcast defaults through the edit-calls object that the constructor
 * obtains. Opening reads the record with its version; each change of a list goes straight into
 * that record, while the notes are fetched from the control only on OK. OK then writes a copy
 * under the version read, and a version conflict is put to the user before anything is
 * overwritten.
 */
#include "Client/Aldmoor/Modems/BroadcastDefaultPropertiesDlg.h"

#include "Client/Aldmoor/Modems/ModemCalls.h"
#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ModemStrings.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibRecords.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// The answer to a versioned write when the default was changed since it was read; Save turns it
// into a question.
constexpr HRESULT kBroadcastDefaultChanged = static_cast<HRESULT>(0x80044021);
// Both tables run parallel to the list items added in the constructor, so order and length must
// stay equal: index 1 is "5 - 55" and stop 55.
constexpr short kBroadcastDefaultStops[] = {45, 55, 65};
constexpr unsigned kBroadcastDefaultDwells[] = {100, 400};
} // namespace

CBroadcastDefaultPropertiesDlg::CBroadcastDefaultPropertiesDlg(QWidget* parent)
    : CDialog(parent), m_pRecord(std::make_unique<Zephrin::Brenmarsh::BROADCASTPROP>())
{
    AddModemStrings();
    HRESULT hr = S_OK;
    m_pEdit = MakeZdaBroadcastEditCalls(hr);
    // A success without an object also counts as failure and is thrown as E_NOINTERFACE, so a
    // constructed dialog has a non-null m_pEdit.
    if (FAILED(hr) || !m_pEdit)
        throw static_cast<long>(FAILED(hr) ? hr : E_NOINTERFACE);
    setObjectName(QString::number(IDD_BROADCAST_DEFAULT));
    setWindowTitle("Default Broadcast Properties");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* range = new QComboBox(this);
    range->setObjectName(QString::number(IDC_DEFAULT_RANGE));
    range->addItems({"5 - 45", "5 - 55", "5 - 65"});
    SetDlgItem(IDC_DEFAULT_RANGE, range);
    form->addRow("&Frequency Range (MHz):", range);
    auto* dwell = new QComboBox(this);
    dwell->setObjectName(QString::number(IDC_DEFAULT_DWELL));
    dwell->addItems({"100", "400"});
    SetDlgItem(IDC_DEFAULT_DWELL, dwell);
    form->addRow("&Dwell Time (uS):", dwell);
    auto* notes = new QLineEdit(this);
    notes->setObjectName(QString::number(IDC_DEFAULT_NOTES));
    SetDlgItem(IDC_DEFAULT_NOTES, notes);
    form->addRow("&Notes:", notes);
    layout->addLayout(form);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setObjectName(QString::number(zp::ui::IDOK));
    box->button(QDialogButtonBox::Cancel)->setObjectName(QString::number(zp::ui::IDCANCEL));
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(box, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    // Connected only after the lists are filled: adding the first items selects index 0 and emits
    // the signal, which would mark the dialog modified and put 45 and 100 into the record.
    connect(range, &QComboBox::currentIndexChanged, this, [this] { OnChange(); });
    connect(dwell, &QComboBox::currentIndexChanged, this, [this] { OnChange(); });
    connect(notes, &QLineEdit::textChanged, this, [this] { OnChange(); });
}

CBroadcastDefaultPropertiesDlg::~CBroadcastDefaultPropertiesDlg() = default;

BOOL CBroadcastDefaultPropertiesDlg::OnInitDialog()
{
    // 1.
    const HRESULT hr = m_pEdit->GetDefaultBroadcast(GetSecurityToken(), m_ulVersion, *m_pRecord);
    if (FAILED(hr))
    {
        // 3.
        ReportServerError(hr);
        EndDialog(zp::ui::IDCANCEL);
        return TRUE;
    }
    // 2.
    m_nRangeIndex = -1;
    // Only the stop frequency picks the entry: 55 gives index 1, while 50 matches nothing and
    // leaves -1, no selection.
    for (int i = 0; i < 3; ++i)
        if (m_pRecord->stopFreq == kBroadcastDefaultStops[i])
            m_nRangeIndex = i;
    m_nDwellIndex = -1;
    for (int i = 0; i < 2; ++i)
        if (static_cast<unsigned>(m_pRecord->dwellTime) == kBroadcastDefaultDwells[i])
            m_nDwellIndex = i;
    m_strNotes = m_pRecord->notes;
    // Filling the controls emits their change signals; the flag makes OnChange ignore them, so
    // that values merely loaded are not taken for the user's edit.
    m_bLoading = true;
    (void)UpdateData(FALSE);
    m_bLoading = false;
    m_bModified = FALSE;
    return TRUE;
}

void CBroadcastDefaultPropertiesDlg::OnChange()
{
    if (m_bLoading)
        return;
    m_bModified = TRUE;
    // Both controls must have been registered with SetDlgItem, since the pointers are used without
    // a null test.
    auto* range = qobject_cast<QComboBox*>(GetDlgItem(IDC_DEFAULT_RANGE));
    auto* dwell = qobject_cast<QComboBox*>(GetDlgItem(IDC_DEFAULT_DWELL));
    m_nRangeIndex = range->currentIndex();
    m_nDwellIndex = dwell->currentIndex();
    // A list without a selection leaves its values as read.
    if (m_nDwellIndex >= 0 && m_nDwellIndex < 2)
        m_pRecord->dwellTime = static_cast<int>(kBroadcastDefaultDwells[m_nDwellIndex]);
    if (m_nRangeIndex >= 0 && m_nRangeIndex < 3)
    {
        // The lists offer only ranges that begin at 5, so choosing one also replaces a different
        // start frequency read from the server.
        m_pRecord->startFreq = 5;
        m_pRecord->stopFreq = kBroadcastDefaultStops[m_nRangeIndex];
    }
}

void CBroadcastDefaultPropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Index(IDC_DEFAULT_RANGE, m_nRangeIndex);
    dx.Index(IDC_DEFAULT_DWELL, m_nDwellIndex);
    dx.Text(IDC_DEFAULT_NOTES, m_strNotes, kMaxNotes);
}

// Works on a copy, so a refused write leaves m_pRecord without the new notes. m_strNotes must be
// current, which OnOK ensures with UpdateData(TRUE).
BOOL CBroadcastDefaultPropertiesDlg::Save()
{
    zp::ui::CWaitCursor wait;
    // 1.
    Zephrin::Brenmarsh::BROADCASTPROP record = *m_pRecord;
    record.notes = m_strNotes;
    // 2.
    const long token = GetSecurityToken();
    HRESULT hr = m_pEdit->VerifyAndSetDefaultBroadcast(token, m_ulVersion, record);
    // 3.
    if (hr == kBroadcastDefaultChanged)
    {
        // No is the default button, so pressing Enter keeps the other user's values.
        if (zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_ZDA_DEFAULT_ALTERED),
                                 zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION | zp::ui::MB_DEFBUTTON2) !=
            zp::ui::IDYES)
            return TRUE;
        // This write carries no version and therefore replaces the other user's default.
        hr = m_pEdit->SetDefaultBroadcast(token, record);
    }
    // 4.
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return FALSE;
    }
    *m_pRecord = record;
    return TRUE;
}

// Without a modification nothing is sent and the dialog simply closes.
void CBroadcastDefaultPropertiesDlg::OnOK()
{
    // Notes longer than 40 characters are refused here (their message shown), the dialog stays.
    if (!UpdateData(TRUE))
        return;
    // Mended: a refused write keeps the dialog and the input instead of losing the change.
    if (m_bModified)
    {
        if (!Save())
            return;
        m_bModified = FALSE;
    }
    EndDialog(zp::ui::IDOK);
}
