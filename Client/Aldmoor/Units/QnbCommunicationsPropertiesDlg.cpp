/*
 * Moves one unit's connection data between the members inherited from CQnbConnection and the
 * page's controls. SetComm fills the members, OnInitDialog shows them, and GetComm pulls the
 * controls back before handing the record out. m_nConnection (0 network, 1 phone, 2 serial)
 * decides which of phone and port may be enabled. SetStatus has to come before OnInitDialog, which
 * reads m_words to decide what to lock.
 */
#include "Client/Aldmoor/Units/QnbCommunicationsPropertiesDlg.h"

#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Ui/DataExchange.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

CQnbCommunicationsPropertiesDlg::CQnbCommunicationsPropertiesDlg(QWidget* parent)
    : CPropertyPage("Communications", parent)
{
    setObjectName(QString::number(IDD_QNB_COMMUNICATIONS));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    QLineEdit* ip = AddUnitEdit(this, form, IDC_COMM_IP_ADDRESS, "&IP Address:", false);
    ip->setEnabled(false);
    layout->addLayout(form);
    // The connection type, phone and port exist in the page but are never shown.
    AddUnitConnectionGroup(
        this, layout, {IDC_COMM_NETWORK, IDC_COMM_BY_PHONE, IDC_COMM_SERIAL, IDC_COMM_PHONE, IDC_COMM_PORT},
        [this](int nConnection) { OnConnection(nConnection); });
    layout->addStretch(1);
    // textEdited fires for typing but not for setText, so filling the page does not mark it
    // modified.
    connect(ip, &QLineEdit::textEdited, this, [this] { SetModified(TRUE); });
    // AddUnitConnectionGroup makes these two controls, so the lookup must follow that call.
    auto* phone = qobject_cast<QLineEdit*>(GetDlgItem(IDC_COMM_PHONE));
    auto* port = qobject_cast<QComboBox*>(GetDlgItem(IDC_COMM_PORT));
    connect(phone, &QLineEdit::textEdited, this, [this] { SetModified(TRUE); });
    connect(port, &QComboBox::activated, this, [this] { SetModified(TRUE); });
}

void CQnbCommunicationsPropertiesDlg::PullControls()
{
    // Before initialization the members still hold what SetComm stored; pulling then would replace
    // it with the contents of unfilled controls.
    if (!IsInitialized())
        return;
    (void)UpdateData(TRUE);
}

void CQnbCommunicationsPropertiesDlg::GetComm(Zephrin::Brenmarsh::QNBCOMMPROP* pComm)
{
    PullControls();
    GetConnection(pComm);
}

BOOL CQnbCommunicationsPropertiesDlg::OnInitDialog()
{
    (void)UpdateData(FALSE);
    if (auto* port = qobject_cast<QComboBox*>(GetDlgItem(IDC_COMM_PORT)))
    {
        // DoDataExchange handles the port only when saving, so it is selected here. findText gives
        // -1 for an unlisted name, which falls back to entry 0.
        const int index = port->findText(QString::fromStdString(m_strCommPort), Qt::MatchExactly);
        port->setCurrentIndex(index >= 0 ? index : 0);
    }
    EnableUnitItem(this, IDC_COMM_PHONE, m_nConnection == 1);
    EnableUnitItem(this, IDC_COMM_PORT, m_nConnection == 2);
    // Runs last so that it overrides the enabling by connection type just above.
    if (!UnitHasPrivilege(PRIV_MODIFY_NETWORK_ELEMENTS) || !m_words.UnitEditable())
        for (const int nID : {IDC_COMM_IP_ADDRESS, IDC_COMM_PHONE, IDC_COMM_PORT, IDC_COMM_NETWORK,
                              IDC_COMM_BY_PHONE, IDC_COMM_SERIAL})
            EnableUnitItem(this, nID, false);
    return TRUE;
}

void CQnbCommunicationsPropertiesDlg::OnConnection(int nConnection)
{
    // Stored at once because SetReadOnly decides from m_nConnection and does not read the radio
    // buttons.
    m_nConnection = nConnection;
    EnableUnitItem(this, IDC_COMM_PHONE, nConnection == 1);
    EnableUnitItem(this, IDC_COMM_PORT, nConnection == 2);
    SetModified(TRUE);
}

void CQnbCommunicationsPropertiesDlg::SetReadOnly(BOOL bReadOnly)
{
    const bool bEnable = bReadOnly == FALSE;
    for (const int nID : {IDC_COMM_IP_ADDRESS, IDC_COMM_NETWORK, IDC_COMM_BY_PHONE, IDC_COMM_SERIAL})
        EnableUnitItem(this, nID, bEnable);
    // Port and phone need both conditions: with bReadOnly FALSE and m_nConnection 1, the phone is
    // enabled and the port stays disabled.
    EnableUnitItem(this, IDC_COMM_PORT, bEnable && m_nConnection == 2);
    EnableUnitItem(this, IDC_COMM_PHONE, bEnable && m_nConnection == 1);
}

void CQnbCommunicationsPropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Text(IDC_COMM_IP_ADDRESS, m_strIPAddress);
    dx.Text(IDC_COMM_PHONE, m_strPhoneNumber);
    if (auto* port = qobject_cast<QComboBox*>(GetDlgItem(IDC_COMM_PORT)); port != nullptr && dx.IsSaving())
        m_strCommPort = port->currentText().toStdString();
    for (const auto& [nID, nConnection] :
         {std::pair{IDC_COMM_NETWORK, 0}, std::pair{IDC_COMM_BY_PHONE, 1}, std::pair{IDC_COMM_SERIAL, 2}})
    {
        auto* radio = qobject_cast<QRadioButton*>(GetDlgItem(nID));
        if (radio == nullptr)
            continue;
        if (dx.IsSaving())
        {
            // When no button is checked, m_nConnection keeps its earlier value.
            if (radio->isChecked())
                m_nConnection = nConnection;
        }
        else
            radio->setChecked(m_nConnection == nConnection);
    }
}
