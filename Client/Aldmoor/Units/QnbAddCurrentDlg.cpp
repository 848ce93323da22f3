/*
 * Takes an IP address and, on Next, either adds a unit or saves an existing record. The sheet sets
 * m_bCurrentConnection before the page opens, and that flag picks the path: with it, Next calls
 * the sheet's AddUnit until one add succeeds and UpdateComm from then on; without it, Next calls
 * Save. m_bAdded remembers the successful add and also locks the address. SetSheet has to come
 * first, since no unit can be added without a sheet.
 */
#include "Client/Aldmoor/Units/QnbAddCurrentDlg.h"

#include "Client/Aldmoor/Units/QnbAddPropertySheetDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitPageCommon.h"
#include "Client/Aldmoor/Units/UnitRules.h"
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Ui/DataExchange.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CQnbAddCurrentDlg::CQnbAddCurrentDlg(QWidget* parent) : CPropertyPage("New QNB: Current Connection", parent)
{
    AddUnitStrings();
    setObjectName(QString::number(IDD_QNB_ADD_CURRENT));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        "Enter the following information for the Headend Controller as it is connected now.", this);
    intro->setObjectName(QString::number(IDC_ADD_INTRO));
    intro->setWordWrap(true);
    // Registered under its id so that OnInitDialog can find the label again and swap its text.
    SetDlgItem(IDC_ADD_INTRO, intro);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    (void)AddUnitEdit(this, form, IDC_ADD_IP_ADDRESS, "&IP Address:", false);
    layout->addLayout(form);
    // The connection type, phone and port are in the resource but never shown.
    AddUnitConnectionGroup(this, layout,
                           {IDC_ADD_NETWORK, IDC_ADD_BY_PHONE, IDC_ADD_SERIAL, IDC_ADD_PHONE, IDC_ADD_PORT},
                           [this](int nConnection) { OnConnection(nConnection); });
    layout->addStretch(1);
}

// With m_bCurrentConnection set the page starts afresh: nothing added and connection 0. Otherwise
// the introduction is replaced and the connection values already in the members stay.
BOOL CQnbAddCurrentDlg::OnInitDialog()
{
    if (auto* port = qobject_cast<QComboBox*>(GetDlgItem(IDC_ADD_PORT)))
        port->setCurrentIndex(0);
    if (m_bCurrentConnection)
    {
        m_bAdded = FALSE;
        m_nConnection = 0;
        if (GetSheet() != nullptr)
            GetSheet()->SetWizardButtons(zp::ui::PSWIZB_NEXT);
        (void)UpdateData(FALSE);
    }
    else if (auto* intro = qobject_cast<QLabel*>(GetDlgItem(IDC_ADD_INTRO)))
        intro->setText(QString::fromStdString(zp::ui::LoadResString(IDS_QNB_FUTURE_CONNECTION)));
    return TRUE;
}

// Connection 1 opens the phone number and 2 the port; with 0, the starting value, both are
// disabled.
void CQnbAddCurrentDlg::EnableConnectionControls()
{
    if (QWidget* phone = GetDlgItem(IDC_ADD_PHONE))
        phone->setEnabled(m_nConnection == 1);
    if (QWidget* port = GetDlgItem(IDC_ADD_PORT))
        port->setEnabled(m_nConnection == 2);
}

BOOL CQnbAddCurrentDlg::OnSetActive()
{
    EnableConnectionControls();
    if (m_bCurrentConnection)
    {
        if (GetSheet() != nullptr)
            GetSheet()->SetWizardButtons(zp::ui::PSWIZB_NEXT);
    }
    else if (auto* port = qobject_cast<QComboBox*>(GetDlgItem(IDC_ADD_PORT)))
        port->setCurrentIndex(
            std::max(0, port->findText(QString::fromStdString(m_strCommPort), Qt::MatchExactly)));
    // The unit cannot be re-addressed once it was added.
    if (auto* ip = qobject_cast<QLineEdit*>(GetDlgItem(IDC_ADD_IP_ADDRESS)))
        ip->setReadOnly(m_bAdded != FALSE);
    return TRUE;
}

void CQnbAddCurrentDlg::OnConnection(int nConnection)
{
    m_nConnection = nConnection;
    EnableConnectionControls();
    SetModified(TRUE);
}

// Returns -2 to stay on this page and -1 to move on. The port name is stored before the sheet is
// called, because AddUnit and UpdateComm fetch the connection through GetComm.
int CQnbAddCurrentDlg::OnWizardNext()
{
    // 1 to 3.
    if (!UpdateData(TRUE))
        return -2;
    // CheckQnbAddress answers with the string id of the message to show; 0 means the address
    // passed.
    if (const UINT message = CheckQnbAddress(m_strIPAddress); message != 0)
    {
        zp::ui::UiMessageBox(this, zp::ui::LoadResString(message),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return -2;
    }
    // 4.
    if (auto* port = qobject_cast<QComboBox*>(GetDlgItem(IDC_ADD_PORT)))
        m_strCommPort = port->currentText().toStdString();
    if (m_bCurrentConnection)
    {
        // 5.
        if (m_bAdded)
        {
            zp::ui::CWaitCursor wait;
            if (m_pSheet != nullptr)
                m_pSheet->UpdateComm();
        }
        else if (m_pSheet == nullptr || !m_pSheet->AddUnit())
            return -2;
        // Reached only after a successful add or update, so a refused add leaves the following
        // Next to call AddUnit again.
        m_bAdded = TRUE;
        if (GetSheet() != nullptr)
            GetSheet()->SetWizardButtons(zp::ui::PSWIZB_BACK | zp::ui::PSWIZB_NEXT);
        return -1;
    }
    // 6.
    if (m_pSheet != nullptr)
    {
        zp::ui::CWaitCursor wait;
        (void)m_pSheet->Save();
    }
    return -1;
}

// The port and the connection type are not exchanged here: OnWizardNext reads the port from its
// list and OnConnection stores the type.
void CQnbAddCurrentDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Text(IDC_ADD_IP_ADDRESS, m_strIPAddress);
    dx.Text(IDC_ADD_PHONE, m_strPhoneNumber);
}
