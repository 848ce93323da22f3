/*
 * Lets the user edit one port's broadcast band, dwell time and note, and writes them back without
 * silently overwriting another user's change. OnInitDialog loads the record with its edit token,
 * OnChange marks the dialog as modified and puts the combo choices into the record, and OnOK
 * stores it against that token. The port's UID and name must be set before the dialog opens, since
 * OnInitDialog uses both. m_bResult tells whether a write succeeded; the dialog code IDOK alone
 * does not.
 */
#include "Client/Aldmoor/Ports/BroadcastPropertiesDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Ports/PortIds.h"
#include "Client/Aldmoor/Ports/PortStrings.h"
#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ReportServerError.h"
#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace
{
constexpr HRESULT kBroadcastNotBroadcasting = static_cast<HRESULT>(0x80044319);
constexpr HRESULT kBroadcastNoCommunication = static_cast<HRESULT>(0x80044401);
constexpr HRESULT kBroadcastChangedByOther = static_cast<HRESULT>(0x80044021);
constexpr DWORD kBroadcastHelpBase = 0x20000;
constexpr int kBroadcastMaxNotes = 40;

// The lists' rows: the band's stop frequency and the dwell time of each index.
constexpr short kBroadcastStopFreqs[] = {45, 55, 65};
// The rows of both tables must stay in the order of the items Build puts into the combos, because
// the combo index is used directly as the table index.
constexpr unsigned long kBroadcastDwells[] = {100, 400};

std::string BroadcastText(UINT id)
{
    return zp::ui::LoadResString(id);
}
} // namespace

// Without a connection there is nothing to edit, so construction fails with the HRESULT thrown as
// a long, and a handler must catch that type. E_FAIL replaces a success code that came with a null
// pointer.
CBroadcastPropertiesDlg::CBroadcastPropertiesDlg(QWidget* parent) : CDialog(parent)
{
    HRESULT hr = E_FAIL;
    m_calls = MakeRemoteBroadcastCalls(hr);
    if (!m_calls)
        throw static_cast<long>(FAILED(hr) ? hr : E_FAIL);
    Build();
}

// Takes ownership of a ready interface and makes no connection, so a scripted one can stand in for
// the server. It must not be null, as OnInitDialog uses it untested.
CBroadcastPropertiesDlg::CBroadcastPropertiesDlg(std::unique_ptr<IBroadcastEditCalls> calls, QWidget* parent)
    : CDialog(parent), m_calls(std::move(calls))
{
    Build();
}

CBroadcastPropertiesDlg::~CBroadcastPropertiesDlg() = default;

void CBroadcastPropertiesDlg::Build()
{
    AddPortStrings();
    setObjectName("BroadcastPropertiesDlg");
    // The %1 is a placeholder that OnInitDialog replaces with the port's name.
    setWindowTitle("Broadcast Properties - %1");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pFreq = new QComboBox(this);
    m_pFreq->addItems({"5 - 45", "5 - 55", "5 - 65"});
    m_pDwell = new QComboBox(this);
    m_pDwell->addItems({"100", "400"});
    m_pNotes = new QLineEdit(this);
    m_pStarted = new QLineEdit(this);
    m_pStarted->setReadOnly(true);
    const std::pair<const char*, QWidget*> rows[] = {{"&Frequency Range (MHz):", m_pFreq},
                                                     {"&Dwell Time (uS):", m_pDwell},
                                                     {"&Notes:", m_pNotes},
                                                     {"&Started:", m_pStarted}};
    for (const auto& [text, control] : rows)
    {
        auto* label = new QLabel(QString::fromUtf8(text), this);
        // The buddy makes the mnemonic in the label's text move the focus to its control.
        label->setBuddy(control);
        form->addRow(label, control);
    }
    // The ids registered here are the ones DoDataExchange uses to reach the controls.
    SetDlgItem(IDC_BROADCAST_FREQ_RANGE, m_pFreq);
    SetDlgItem(IDC_BROADCAST_DWELL, m_pDwell);
    SetDlgItem(IDC_BROADCAST_NOTES, m_pNotes);
    SetDlgItem(IDC_BROADCAST_STARTED, m_pStarted);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    auto* help = new QPushButton("&Help", this);
    SetDlgItem(zp::ui::IDOK, ok);
    SetDlgItem(zp::ui::IDCANCEL, cancel);
    SetDlgItem(IDC_BROADCAST_HELP, help);
    for (QPushButton* b : {ok, cancel, help})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(help, &QPushButton::clicked, this, [this] { OnHelp(); });
    // Qt emits activated and textEdited for the user's actions, not for values set by code, so
    // filling the controls does not in itself count as a change.
    connect(m_pFreq, &QComboBox::activated, this, [this](int) { OnChange(); });
    connect(m_pDwell, &QComboBox::activated, this, [this](int) { OnChange(); });
    connect(m_pNotes, &QLineEdit::textEdited, this, [this](const QString&) { OnChange(); });
    const QRect size = MapDialogRect(0, 0, 210, 100);
    resize(size.width(), size.height());
}

// Looks for an exact match: 55 gives 1, while 50 gives -1, which leaves the combo without a
// selection instead of showing a band the port does not have.
int CBroadcastPropertiesDlg::FreqIndexOf(short stopFreq)
{
    for (int i = 0; i < static_cast<int>(std::size(kBroadcastStopFreqs)); ++i)
        if (kBroadcastStopFreqs[i] == stopFreq)
            return i;
    return -1;
}

int CBroadcastPropertiesDlg::DwellIndexOf(unsigned long dwellTime)
{
    for (int i = 0; i < static_cast<int>(std::size(kBroadcastDwells)); ++i)
        if (kBroadcastDwells[i] == dwellTime)
            return i;
    return -1;
}

// An index outside its table leaves that part of the record alone. Indexes 2 and -1 set the band
// to 5 to 65 MHz and keep the stored dwell time, so a value the lists do not offer survives an
// edit of the note.
void CBroadcastPropertiesDlg::ApplyIndexes(int nFreqIndex, int nDwellIndex, CBroadcastRecord& record)
{
    if (nFreqIndex >= 0 && nFreqIndex < static_cast<int>(std::size(kBroadcastStopFreqs)))
    {
        record.startFreq = 5;
        record.stopFreq = kBroadcastStopFreqs[nFreqIndex];
    }
    if (nDwellIndex >= 0 && nDwellIndex < static_cast<int>(std::size(kBroadcastDwells)))
        record.dwellTime = kBroadcastDwells[nDwellIndex];
}

// The started time is exchanged with the rest, but its control is read-only and OnOK does not copy
// m_strStarted back into the record.
void CBroadcastPropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Index(IDC_BROADCAST_DWELL, m_nDwellIndex);
    dx.Index(IDC_BROADCAST_FREQ_RANGE, m_nFreqIndex);
    dx.Text(IDC_BROADCAST_NOTES, m_strNotes, kBroadcastMaxNotes);
    dx.Text(IDC_BROADCAST_STARTED, m_strStarted);
}

BOOL CBroadcastPropertiesDlg::OnInitDialog()
{
    setWindowTitle(QString::fromStdString(FormatMessageText(windowTitle().toStdString(), {m_strPortName})));
    // The token received here stands for the state the user is about to edit; OnOK sends it back
    // so that the server can detect a store made in between.
    const HRESULT hr = m_calls->GetBroadcastProperties(GetSecurityToken(), m_lPortUid, m_editToken, m_record);
    if (FAILED(hr))
    {
        if (hr == kBroadcastNotBroadcasting)
            zp::ui::UiMessageBox(this, BroadcastText(IDS_PORT_NOT_BROADCASTING) + "\n", zp::ui::MB_OK);
        else
            ReportServerError(hr);
        // Without a record there is nothing to show, so the dialog ends with 0, a code different
        // from the IDOK of the other exits here.
        EndDialog(0);
        return TRUE;
    }
    m_nFreqIndex = FreqIndexOf(m_record.stopFreq);
    m_nDwellIndex = DwellIndexOf(m_record.dwellTime);
    m_strStarted = UnitLocalDateTime(m_record.startDate);
    m_strNotes = m_record.notes;
    // OnChange returns at once while this flag is set, so filling the controls can neither mark
    // the dialog as modified nor write half-filled values into the record.
    m_bLoading = true;
    UpdateData(FALSE);
    m_bLoading = false;
    m_bModified = false;
    return TRUE;
}

void CBroadcastPropertiesDlg::OnChange()
{
    if (m_bLoading)
        return;
    m_bModified = true;
    // A note past its limit is refused at OK; the combos' choices go into the record at once.
    (void)UpdateData(TRUE);
    ApplyIndexes(m_nFreqIndex, m_nDwellIndex, m_record);
}

// Ends the dialog in three cases: nothing was changed, the user gave up the change after a
// conflict, or the write succeeded. A failed exchange or a refused write leaves it open.
void CBroadcastPropertiesDlg::OnOK()
{
    // An untouched dialog closes without calling the server, so it cannot run into a conflict over
    // values the user did not edit.
    if (!m_bModified)
    {
        EndDialog(zp::ui::IDOK);
        return;
    }
    if (!UpdateData(TRUE))
        return;
    zp::ui::CWaitCursor wait;
    // The loaded record with the chosen band and dwell; an empty combo keeps what was stored.
    ApplyIndexes(m_nFreqIndex, m_nDwellIndex, m_record);
    m_record.notes = m_strNotes;
    const long lToken = GetSecurityToken();
    HRESULT hr = m_calls->VerifyAndSetBroadcastProperties(lToken, m_lPortUid, m_editToken, m_record);
    if (hr == kBroadcastChangedByOther)
    {
        // No is the default button, so pressing Enter without reading does not overwrite the other
        // user's entry.
        const int answer = zp::ui::UiMessageBox(this, BroadcastText(IDS_PORT_ALTERED_ANOTHER_USER),
                                                zp::ui::MB_YESNO | zp::ui::MB_DEFBUTTON2);
        if (answer != zp::ui::IDYES)
        {
            // No drops the change by the user's choice.
            EndDialog(zp::ui::IDOK);
            return;
        }
        // Stores without the token, since the user has just agreed to overwrite. The whole record
        // is sent, so the other user's values are replaced even in fields this user left alone.
        hr = m_calls->SetBroadcastProperties(lToken, m_lPortUid, m_record);
    }
    if (SUCCEEDED(hr))
    {
        m_bResult = TRUE;
        EndDialog(zp::ui::IDOK);
        return;
    }
    // A refused write keeps the dialog and the user's input, so it can be tried again or cancelled.
    if (hr == kBroadcastNoCommunication)
    {
        char text[256];
        // snprintf cuts the message to the buffer and still terminates it. The UID is printed in
        // hexadecimal, so 4660 appears as 1234.
        std::snprintf(text, sizeof text, "%s Port ID = %x\n",
                      BroadcastText(IDS_PORT_NO_COMMUNICATION).c_str(), static_cast<unsigned>(m_lPortUid));
        zp::ui::UiMessageBox(this, text, zp::ui::MB_OK);
    }
    else if (hr == kBroadcastNotBroadcasting)
        zp::ui::UiMessageBox(this, BroadcastText(IDS_PORT_NOT_BROADCASTING) + "\n", zp::ui::MB_OK);
    else
        ReportServerError(hr);
}

void CBroadcastPropertiesDlg::OnHelp()
{
    // Help does nothing when there is no application object, as can happen if the dialog runs
    // outside the client.
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        app->WinHelp(kBroadcastHelpBase + IDD_BROADCAST_PROPERTIES);
}
