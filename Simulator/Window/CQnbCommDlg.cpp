/*
 * Edits the unit's addresses and watchdog interval through member fields that stand between the
 * controls and the model. Load fills the fields from m_qnb, DoDataExchange moves them to and from
 * the controls, and Store hands them back to the unit. The base class decides when each step runs
 * and holds the model lock around Load and Store. The phone entry number has both an edit and a
 * spin box: the edit is the one read back, and the spin box only feeds it.
 */
#include "Simulator/Window/CQnbCommDlg.h"

#include "Simulator/CBrackwaterDoc.h"
#include "Simulator/Window/SimDialogLayout.h"

#include "Ui/DataExchange.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace
{
enum
{
    IDC_PHONE_NO = 1026,
    IDC_PHONE_IP = 1027,
    IDC_NETWORK_IP = 1028,
    IDC_SC_PHONE_ID = 1029,
    IDC_SC_PHONE_SPIN = 1030,
    IDC_SC_PHONE_NO = 1031,
    IDC_SC_PHONE_IP = 1032,
    IDC_SC_NETWORK = 1033,
    IDC_WATCHDOG_ENABLED = 1034,
    IDC_WATCHDOG_INTERVAL = 1035,
    IDC_SC_GATEWAY = 1148,
};
// What the unit's fixed fields hold (a terminator takes the last place).
constexpr int kPhoneChars = static_cast<int>(CQnb::kPhoneField) - 1;
constexpr int kAddrChars = static_cast<int>(CQnb::kAddrField) - 1;
} // namespace

CQnbCommDlg::CQnbCommDlg(CBrackwaterDoc& doc, bool bOnLine, QWidget* parent)
    : CSimDialog(doc, bOnLine, parent)
{
    setWindowTitle(QStringLiteral("QNB Communications"));
    auto* layout = new QVBoxLayout(this);
    QGridLayout* grid = nullptr;
    layout->addWidget(sim_dlg::Group("QNB", grid));
    sim_dlg::Edit(*this, grid, 0, 0, IDC_PHONE_NO, "Phone No:");
    sim_dlg::Edit(*this, grid, 1, 0, IDC_PHONE_IP, "Phone IP Address:");
    sim_dlg::Edit(*this, grid, 2, 0, IDC_NETWORK_IP, "Network IP Address:");
    layout->addWidget(sim_dlg::Group("System Controller", grid));
    QLineEdit* id = sim_dlg::DigitsEdit(*this, grid, 0, 0, IDC_SC_PHONE_ID, "SC Phone ID:");
    auto* spin = new QSpinBox;
    // The same range as the check on the edit in DoDataExchange; the two have to change together.
    spin->setRange(0, 16);
    sim_dlg::AddControl(*this, IDC_SC_PHONE_SPIN, spin);
    grid->addWidget(spin, 0, 2);
    // The spin control is the edit's buddy: it writes its position into the edit.
    connect(spin, &QSpinBox::valueChanged, id, [id](int value) { id->setText(QString::number(value)); });
    sim_dlg::Edit(*this, grid, 1, 0, IDC_SC_PHONE_NO, "SC Phone No:");
    sim_dlg::Edit(*this, grid, 2, 0, IDC_SC_PHONE_IP, "SC Phone IP Address:");
    sim_dlg::Edit(*this, grid, 3, 0, IDC_SC_NETWORK, "SC Network Address:");
    sim_dlg::Edit(*this, grid, 4, 0, IDC_SC_GATEWAY, "SC Gateway:");
    layout->addWidget(sim_dlg::Group("Watchdog", grid));
    sim_dlg::Check(*this, grid, 0, 0, IDC_WATCHDOG_ENABLED, "Enabled");
    sim_dlg::DigitsEdit(*this, grid, 1, 0, IDC_WATCHDOG_INTERVAL, "Interval (sec):");
    sim_dlg::OkCancel(*this, layout);
}

BOOL CQnbCommDlg::Load()
{
    const CQnb& q = m_doc.m_qnb;
    m_strPhoneNo = q.m_strPhoneNumber;
    m_strPhoneIPAddr = q.m_strPhoneIPAddr;
    m_strNetworkIPAddr = q.m_strNetworkIPAddr;
    m_strSCNetworkAddr = q.m_strSCNetworkIPAddr;
    m_strSCGateway = q.m_strSCGatewayIPAddr;
    m_ulWatchdogInterval = q.m_ulWatchDogInterval;
    // The dialog opens on entry 0, so the id shown matches the number and address read below.
    m_uSCPhoneID = 0;
    QnbScPhone entry;
    // If the entry cannot be read, both texts keep their initial empty value and the dialog still
    // opens.
    if (SUCCEEDED(q.GetSCPhoneAddr(0, entry)))
    {
        m_strSCPhoneNo = entry.strNumber;
        m_strSCPhoneIPAddr = entry.strIPAddr;
    }
    return TRUE;
}

void CQnbCommDlg::ShowState()
{
    sim_dlg::SetReadOnly(*this,
                         {IDC_PHONE_NO, IDC_PHONE_IP, IDC_NETWORK_IP, IDC_SC_PHONE_ID, IDC_SC_PHONE_NO,
                          IDC_SC_PHONE_IP, IDC_SC_NETWORK, IDC_SC_GATEWAY, IDC_WATCHDOG_INTERVAL},
                         m_bOnLine);
    // Disabled as well, because setText also works on a read-only edit: an active spin box could
    // still change the id while on line.
    GetDlgItem(IDC_SC_PHONE_SPIN)->setEnabled(!m_bOnLine);
}

void CQnbCommDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Text(IDC_PHONE_NO, m_strPhoneNo, kPhoneChars);
    dx.Text(IDC_PHONE_IP, m_strPhoneIPAddr, kAddrChars);
    dx.Text(IDC_NETWORK_IP, m_strNetworkIPAddr, kAddrChars);
    // The id can be typed as well as spun, so the range is checked here too: 16 passes, 17 does
    // not.
    dx.Value(IDC_SC_PHONE_ID, m_uSCPhoneID, 0, 16);
    dx.Text(IDC_SC_PHONE_NO, m_strSCPhoneNo, kPhoneChars);
    dx.Text(IDC_SC_PHONE_IP, m_strSCPhoneIPAddr, kAddrChars);
    dx.Text(IDC_SC_NETWORK, m_strSCNetworkAddr, kAddrChars);
    dx.Text(IDC_SC_GATEWAY, m_strSCGateway, 20);
    dx.Check(IDC_WATCHDOG_ENABLED, m_bWatchdogEnabled);
    dx.Value(IDC_WATCHDOG_INTERVAL, m_ulWatchdogInterval);
    // Only needed when showing. When saving, the edit already holds the number, whether it was
    // typed or came from the spin box.
    if (!dx.IsSaving())
        if (auto* spin = qobject_cast<QSpinBox*>(GetDlgItem(IDC_SC_PHONE_SPIN)))
        {
            // Keeps setValue from emitting valueChanged, which would write the id into the edit a
            // second time.
            const QSignalBlocker quiet(spin);
            spin->setValue(static_cast<int>(m_uSCPhoneID));
        }
}

void CQnbCommDlg::Store()
{
    CQnb& q = m_doc.m_qnb;
    // The interval is assigned directly, while the addresses go through the unit's Put calls.
    q.m_ulWatchDogInterval = m_ulWatchdogInterval;
    q.PutPhoneAddr(m_strPhoneNo, m_strPhoneIPAddr);
    q.PutNetworkIPAddr(m_strNetworkIPAddr);
    q.PutSCGatewayIPAddr(m_strSCGateway);
    q.PutSCNetworkIPAddr(m_strSCNetworkAddr);
    // Refuses only an entry number out of range, which the spin box does not offer.
    (void)q.PutSCPhoneAddr(m_uSCPhoneID, m_strSCPhoneNo, m_strSCPhoneIPAddr);
}
