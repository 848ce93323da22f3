/*
 * Shows and changes the event server's rule for discarding events, and purges events on request.
 * The rules are numbered 0 for days, 1 for event count and 2 for size, and that number serves as
 * radio index, as m_nChangeType and as the type sent to the server. The constructor connects,
 * OnInitDialog reads the current values, and the choice handlers record changes in the members
 * only. SetParameters writes them, called from OnApply or StoreOnOk, while a purge takes effect at
 * once.
 */
#include "Client/Aldmoor/Admin/AdminDatabaseDlg.h"

#include "Client/Aldmoor/Admin/AdminIds.h"
#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/CallError.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ReportServerError.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "LATHMERELib.h"

#include <Ice/Proxy.h>

#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace L = Zephrin::Lathmere;

namespace
{
// The size table: label, megabytes, valid; the empty invalid entry ends it.
struct DatabaseSizeEntry
{
    const char* label;
    int nMegabytes;
    bool bValid;
};
// Must stay in ascending order, so that the first size FillSizeCombo adds is the smallest one
// allowed. A gigabyte counts as 1000 megabytes here.
constexpr DatabaseSizeEntry kDatabaseSizes[6] = {
    {"100MB", 100, true}, {"250MB", 250, true}, {"500MB", 500, true},
    {"1GB", 1000, true},  {"2GB", 2000, true},  {"", 0, false},
};
// Indexed by combo position, so both tables must match the addItems calls in the constructor: item
// 2, "3 months", is 90 days.
constexpr int kDaysByItem[5] = {7, 30, 90, 180, 365};
constexpr int kEventsByItem[4] = {100, 500, 1000, 5000};

// The unchecked cast makes no remote call and verifies nothing; it relies on the constructor
// having asked for "ILogEvent".
std::shared_ptr<L::ILogEventPrx> LogEventOf(const std::shared_ptr<Ice::ObjectPrx>& itf)
{
    return Ice::uncheckedCast<L::ILogEventPrx>(itf);
}
} // namespace

CAdminDatabaseDlg::CAdminDatabaseDlg() : CPropertyPage("Events")
{
    setObjectName(QString::number(IDD_ADMIN_DATABASE));
    auto* layout = new QVBoxLayout(this);
    auto* rules = new QGridLayout;
    const char* radioTexts[3] = {"Always discard events &older than:", "&Limit events to a total of:",
                                 "&Set the maximum disk usage to:"};
    const int radioIds[3] = {IDC_RULE_DAYS, IDC_RULE_EVENTS, IDC_RULE_SIZE};
    m_pDaysCombo = new QComboBox(this);
    m_pEventsCombo = new QComboBox(this);
    m_pSizeCombo = new QComboBox(this);
    QComboBox* combos[3] = {m_pDaysCombo, m_pEventsCombo, m_pSizeCombo};
    const int comboIds[3] = {IDC_DAYS_COMBO, IDC_EVENTS_COMBO, IDC_SIZE_COMBO};
    for (int i = 0; i < 3; ++i)
    {
        m_pRadios[i] = new QRadioButton(QString::fromUtf8(radioTexts[i]), this);
        m_pRadios[i]->setObjectName(QString::number(radioIds[i]));
        SetDlgItem(radioIds[i], m_pRadios[i]);
        combos[i]->setObjectName(QString::number(comboIds[i]));
        SetDlgItem(comboIds[i], combos[i]);
        rules->addWidget(m_pRadios[i], i, 0);
        rules->addWidget(combos[i], i, 1);
        // clicked fires for the user's action but not for setChecked, so ShowRule can set the
        // radios without marking the page modified.
        connect(m_pRadios[i], &QAbstractButton::clicked, this, [this, i] { OnRule(i); });
    }
    m_pDaysCombo->addItems({"1 week", "1 month", "3 months", "6 months", "1 year"});
    m_pEventsCombo->addItems({"100 events", "500 events", "1000 events", "5000 events"});
    // Qt selects the first item when an empty combo is filled; -1 clears that, so no value is
    // shown before the server's is known.
    m_pDaysCombo->setCurrentIndex(-1);
    m_pEventsCombo->setCurrentIndex(-1);
    // activated, unlike currentIndexChanged, is not emitted when code sets the index, so
    // displaying loaded values does not count as a change.
    connect(m_pDaysCombo, &QComboBox::activated, this, &CAdminDatabaseDlg::OnDaysChosen);
    connect(m_pEventsCombo, &QComboBox::activated, this, &CAdminDatabaseDlg::OnEventsChosen);
    connect(m_pSizeCombo, &QComboBox::activated, this, &CAdminDatabaseDlg::OnSizeChosen);
    auto* ruleBox = new QGroupBox(this);
    ruleBox->setLayout(rules);
    layout->addWidget(ruleBox);
    auto* purgeRow = new QHBoxLayout;
    m_pPurge = new QPushButton("&Purge", this);
    m_pPurge->setObjectName(QString::number(IDC_PURGE));
    m_pPurge->setAutoDefault(false);
    SetDlgItem(IDC_PURGE, m_pPurge);
    connect(m_pPurge, &QPushButton::clicked, this, &CAdminDatabaseDlg::OnPurge);
    purgeRow->addWidget(m_pPurge);
    purgeRow->addWidget(new QLabel("Press this button to delete ALL existing events.", this), 1);
    layout->addLayout(purgeRow);
    layout->addStretch(1);

    zp::remote::RemoteQI qi{"ILogEvent", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_LogEvent, GetServerName(), 1, &qi, &object);
    if (SUCCEEDED(hr))
        hr = qi.hr;
    // The page still opens without a connection; m_pLogEvent stays null, and that is tested before
    // each later use.
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(nullptr, FormatMessageText(admin_text::kNoEventServer, {AdminHResultText(hr)}),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    m_object = object;
    m_pLogEvent = qi.itf;
    (void)ZPInterfaceHelper::SetProxyBlanket(m_pLogEvent, GetClientAuthInfo());
    (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), GetClientAuthInfo());
    m_dwPingCookie = RegisterPingInterface("IZephrinPingES", object.get());
    m_bPinged = true;
}

CAdminDatabaseDlg::~CAdminDatabaseDlg()
{
    if (m_bPinged)
        UnregisterPingInterface(m_dwPingCookie);
    m_pLogEvent.reset();
    m_object.reset();
}

BOOL CAdminDatabaseDlg::OnInitDialog()
{
    zp::ui::CWaitCursor wait;
    m_nDaysToLive = 0;
    m_nEventsToLive = 0;
    CLoginSession* session = GetLoginSession();
    m_pPurge->setEnabled(session != nullptr && session->HasPrivilege(PRIV_ADMINISTER));
    ShowRule();
    // Once a page has lost the server, this one makes no call of its own and leaves the rule as it
    // stands.
    if (!AdminServerState(this))
        return TRUE;
    if (m_pLogEvent)
    {
        int nType = 0, nDays = 0, nEvents = 0, nSize = 0, nCode = 0;
        const int token = static_cast<int>(GetSecurityToken());
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                return LogEventOf(m_pLogEvent)
                    ->GetDatabaseMaintenanceParameters(token, nType, nDays, nEvents, nSize, nCode);
            });
        if (FAILED(hr))
        {
            ReportServerError(hr);
            return TRUE;
        }
        if (nCode != 0)
        {
            ClearAdminServerState(this);
            ShowCallError(nCode, AdminErrorCaller(this));
            return TRUE;
        }
        // Copied only after a successful read. A failed one leaves m_nChangeType alone, and
        // OnApply and StoreOnOk decide by it whether there is a rule to write.
        m_nChangeType = nType;
        m_nDaysToLive = nDays;
        m_nEventsToLive = nEvents;
        m_nSizeToLive = nSize;
        FillSizeCombo();
        switch (m_nChangeType)
        {
        case 0:
            SelectDaysItem();
            m_pEventsCombo->setEnabled(false);
            m_pSizeCombo->setEnabled(false);
            break;
        case 1:
            SelectEventsItem();
            m_pDaysCombo->setEnabled(false);
            m_pSizeCombo->setEnabled(false);
            break;
        case 2:
            // Item 0 is the smallest size offered that is not below the stored limit: a limit of
            // 300 shows "500MB". Above 2000 the list is empty and nothing is selected.
            m_pSizeCombo->setCurrentIndex(m_pSizeCombo->count() > 0 ? 0 : -1);
            m_pDaysCombo->setEnabled(false);
            m_pEventsCombo->setEnabled(false);
            break;
        default:
            break;
        }
    }
    else
    {
        for (QComboBox* combo : {m_pDaysCombo, m_pEventsCombo, m_pSizeCombo})
            combo->setCurrentIndex(-1);
        m_pDaysCombo->setEnabled(false);
        m_pEventsCombo->setEnabled(false);
        m_pRadios[0]->setEnabled(false);
        m_pRadios[1]->setEnabled(false);
        m_pPurge->setEnabled(false);
    }
    ShowRule();
    return TRUE;
}

// Auto-exclusive radios refuse to have the checked one cleared, so the grouping is switched off
// while the states are set and restored afterwards. With an m_nChangeType outside 0 to 2, all
// three end up unchecked.
void CAdminDatabaseDlg::ShowRule()
{
    // The radio group shows the rule; none while it is unknown.
    for (int i = 0; i < 3; ++i)
        m_pRadios[i]->setAutoExclusive(false);
    for (int i = 0; i < 3; ++i)
        m_pRadios[i]->setChecked(m_nChangeType == i);
    for (int i = 0; i < 3; ++i)
        m_pRadios[i]->setAutoExclusive(true);
}

// Offers only sizes at or above the current limit: with 500 the list is 500MB, 1GB and 2GB.
// Positions therefore shift with the limit, so each item carries its megabytes as data. The
// selection is left empty for the caller to set.
void CAdminDatabaseDlg::FillSizeCombo()
{
    m_pSizeCombo->clear();
    for (const DatabaseSizeEntry& entry : kDatabaseSizes)
    {
        if (!entry.bValid)
            break;
        if (entry.nMegabytes >= m_nSizeToLive)
            m_pSizeCombo->addItem(QString::fromUtf8(entry.label), entry.nMegabytes);
    }
    m_pSizeCombo->setCurrentIndex(-1);
}

// Turns the stored days into a combo position: 90 matches at i = 2 and selects "3 months". Only
// the display changes, not m_nDaysToLive.
void CAdminDatabaseDlg::SelectDaysItem()
{
    int nItem = 4; // anything else shows "1 year"
    for (int i = 0; i < 4; ++i)
        if (kDaysByItem[i] == m_nDaysToLive)
            nItem = i;
    m_pDaysCombo->setCurrentIndex(nItem);
}

void CAdminDatabaseDlg::SelectEventsItem()
{
    int nItem = 3; // anything else shows "5000 events"
    for (int i = 0; i < 3; ++i)
        if (kEventsByItem[i] == m_nEventsToLive)
            nItem = i;
    m_pEventsCombo->setCurrentIndex(nItem);
}

// Switches to another rule and enables only its combo, showing the value already held for it. The
// values of the other two rules stay in their members, so switching back brings them up again.
void CAdminDatabaseDlg::OnRule(int nRule)
{
    // StoreOnOk tests this flag; SetModified informs the property page separately.
    m_bModified = TRUE;
    SetModified(TRUE);
    m_nChangeType = nRule;
    m_pDaysCombo->setEnabled(nRule == 0);
    m_pEventsCombo->setEnabled(nRule == 1);
    m_pSizeCombo->setEnabled(nRule == 2);
    if (nRule == 0)
        SelectDaysItem();
    else if (nRule == 1)
        SelectEventsItem();
    else
        m_pSizeCombo->setCurrentIndex(m_pSizeCombo->findData(m_nSizeToLive));
}

void CAdminDatabaseDlg::OnDaysChosen(int nIndex)
{
    m_bModified = TRUE;
    SetModified(TRUE);
    m_nChangeType = 0;
    if (nIndex >= 0 && nIndex < 5)
        m_nDaysToLive = kDaysByItem[nIndex];
}

void CAdminDatabaseDlg::OnEventsChosen(int nIndex)
{
    m_bModified = TRUE;
    SetModified(TRUE);
    m_nChangeType = 1;
    // The table covers the first three items, and anything else becomes 5000, the value of the
    // last item.
    m_nEventsToLive = nIndex >= 0 && nIndex < 3 ? kEventsByItem[nIndex] : 5000;
}

void CAdminDatabaseDlg::OnSizeChosen(int nIndex)
{
    m_bModified = TRUE;
    SetModified(TRUE);
    m_nChangeType = 2;
    if (nIndex < 0)
        return;
    const int nChosen = m_pSizeCombo->itemData(nIndex).toInt();
    // Compares with the last choice, not with the server's value: going from 500 to 1000 shows the
    // note, going back to 500 does not. The list is not refilled here, so a smaller size stays
    // available until Apply succeeds.
    if (nChosen > m_nSizeToLive)
        zp::ui::UiMessageBox(this, admin_text::kSizeIncrease, zp::ui::MB_OK | zp::ui::MB_ICONINFORMATION);
    m_nSizeToLive = nChosen;
}

// Sends the rule number with all three values, whichever rule is active. Returns the server's
// code, or -1 after a failed call that has already been reported, which is why callers show a
// message only for positive results. m_pLogEvent must not be null.
int CAdminDatabaseDlg::SetParameters()
{
    int nCode = 0;
    const int token = static_cast<int>(GetSecurityToken());
    const HRESULT hr = zp::remote::Modal(
        [&]
        {
            return LogEventOf(m_pLogEvent)
                ->SetDatabaseMaintenanceParameters(token, m_nChangeType, m_nDaysToLive, m_nEventsToLive,
                                                   m_nSizeToLive, nCode);
        });
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return -1;
    }
    return nCode;
}

BOOL CAdminDatabaseDlg::OnApply()
{
    // A rule never read (its read failed) is not written back: the server would keep the unknown type and
    // stop its daily maintenance.
    if (m_pLogEvent && m_nChangeType >= 0)
    {
        const int nCode = SetParameters();
        if (nCode > 0)
        {
            ClearAdminServerState(this);
            ShowCallError(nCode, AdminErrorCaller(this));
        }
        else if (nCode == 0)
        {
            // Cleared only on success: after a failed write the flag stays set, and StoreOnOk will
            // try again.
            m_bModified = FALSE;
            if (m_nChangeType == 2)
            {
                // The new limit becomes the lower bound of the list, so after applying 1000 only
                // 1GB and 2GB remain and the first is selected.
                FillSizeCombo();
                m_pSizeCombo->setCurrentIndex(m_pSizeCombo->count() > 0 ? 0 : -1);
            }
        }
    }
    // The base result is returned however the write went.
    return CPropertyPage::OnApply();
}

// Writes only if something changed since the last successful write. Unlike OnApply, it passes no
// caller window for the message and leaves the sheet's server state and the controls alone.
void CAdminDatabaseDlg::StoreOnOk()
{
    if (!m_bModified || !m_pLogEvent || m_nChangeType < 0)
        return;
    const int nCode = SetParameters();
    if (nCode > 0)
        ShowCallError(nCode, nullptr);
    else if (nCode == 0)
        m_bModified = FALSE;
}

void CAdminDatabaseDlg::OnPurge()
{
    if (zp::ui::UiMessageBox(this, admin_text::kPurgeQuestion, zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION) !=
        zp::ui::IDYES)
        return;
    // Needed although OnInitDialog disables Purge without a connection: it can return early,
    // before reaching that branch.
    if (!m_pLogEvent)
        return;
    int nCode = 0;
    const int token = static_cast<int>(GetSecurityToken());
    const HRESULT hr =
        zp::remote::Modal([&] { return LogEventOf(m_pLogEvent)->PurgeDatabase(token, nCode); });
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return;
    }
    // A refusal clears the sheet's server state as in OnApply, while a failed call above is only
    // reported.
    if (nCode != 0)
    {
        ClearAdminServerState(this);
        ShowCallError(nCode, AdminErrorCaller(this));
    }
}
