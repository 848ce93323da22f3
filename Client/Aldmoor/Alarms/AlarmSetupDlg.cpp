/*
 * Shows and edits the alarm behavior of events by device kind, with an IAlarmSetupCalls object
 * doing the server work. RunAlarmSetup builds the dialog, whose constructor connects the kinds;
 * OnInitDialog then reads the addresses and setups into m_setups and keeps a raw copy in
 * m_readSetups. The selection handlers first save the notification checks to the entry shown
 * before, then show the new one through ShowEntry, so edits stay in memory. Apply turns them back
 * into server values with ServerForm and writes them kind by kind. The flags m_bUpdating and
 * m_bFilling keep changes made by code from counting as the user's.
 */
#include "Client/Aldmoor/Alarms/AlarmSetupDlg.h"

#include "Client/Aldmoor/Alarms/AlarmStrings.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Common/FormatMessageText.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace
{
constexpr HRESULT kSetupNoAccess = static_cast<HRESULT>(0x80044005);
constexpr HRESULT kSetupLoggedOff = static_cast<HRESULT>(0x80044009);
// Apply answers this code with a question instead of an error, and a Yes writes again without the
// version check.
constexpr HRESULT kSetupChangedByOther = static_cast<HRESULT>(0x80044021);
constexpr long kAlarmSetupPrivilege = 512;
// With IDD_ALARM_SETUP at 148 (0x94) the sum is 0x20094.
constexpr DWORD kSetupHelpContext = 0x20000 + IDD_ALARM_SETUP;
// Counted in QString characters, not in bytes of the std::string form; it bounds both typing and
// the names read from the server.
constexpr int kMaxThresholdName = 20;

// The cast to unsigned prints the bit pattern, such as 0x80044005, where the signed HRESULT would
// be a negative number. The longest result is ten characters, well within the buffer.
std::string AlarmSetupHr(HRESULT hr)
{
    char text[32];
    std::snprintf(text, sizeof text, "%#x", static_cast<unsigned>(hr));
    return text;
}

void AlarmSetupMessage(QWidget* parent, const std::string& text)
{
    zp::ui::UiMessageBox(parent, text, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
}
} // namespace

// The number of setup entries a kind has, used both for the request and for the size of m_setups.
// It must match the number of names LoadEventNames gives the kind, because a list row is used as
// an index into the setups without a further range check. System and JBN take the default of 5.
int AlarmSetupSize(int nKind)
{
    switch (nKind)
    {
    case ALARM_SETUP_QNB:
    case ALARM_SETUP_PORT:
        return 8;
    case ALARM_SETUP_ZDA:
        return 2;
    default:
        return 5;
    }
}

// --- the notification list ---

CAlarmNotifyCheckListBox::CAlarmNotifyCheckListBox(QWidget* parent) : CCheckListBoxEx(parent)
{
    // Qt sends itemChanged for changes made by code too, so m_bFilling must be set around them;
    // otherwise merely showing an entry would mark it as edited.
    connect(this, &QListWidget::itemChanged, this,
            [this](QListWidgetItem*)
            {
                if (!m_bFilling)
                    m_bModified = TRUE;
            });
    connect(this, &CCheckListBoxEx::checkChange, this, [this](int, UINT) { m_bModified = TRUE; });
}

void CAlarmNotifyCheckListBox::focusOutEvent(QFocusEvent* event)
{
    CCheckListBoxEx::focusOutEvent(event);
    if (m_onKillFocus)
        m_onKillFocus();
}

// Asks for the list with room for 100 addresses and repeats with the room the server names, so a
// list of 250 takes a second call with nSize 250. The list stays empty whenever FALSE is returned,
// and a result other than ALARM_CALL_OK from a successful call gives FALSE with no message.
BOOL CAlarmNotifyCheckListBox::FillFromServer(IAlarmSetupCalls& calls)
{
    ClearAll();
    HRESULT hr = calls.OpenAddressList();
    if (FAILED(hr))
    {
        AlarmSetupMessage(this, zp::ui::LoadResString(IDS_ALARM_NOTIFY_NO_CREATE));
        return FALSE;
    }
    int nSize = 100;
    std::vector<CAlarmAddress> addresses;
    int nRequired = 0;
    int nResult = ALARM_CALL_OK;
    for (;;)
    {
        hr = calls.GetFullAddressList(nSize, addresses, nRequired, nResult);
        // A list that grew past the room offered is asked again with the room it needs (never less).
        if (SUCCEEDED(hr) && nResult == ALARM_CALL_BUFFER_TOO_SMALL && nRequired > nSize)
        {
            nSize = nRequired;
            continue;
        }
        break;
    }
    // Done before the results are looked at, so an opened list is closed on the failure paths as
    // well.
    calls.CloseAddressList();
    if (FAILED(hr))
    {
        AlarmSetupMessage(
            this, FormatMessageText(zp::ui::LoadResString(IDS_ALARM_NOTIFY_NO_LIST), {AlarmSetupHr(hr)}));
        return FALSE;
    }
    if (nResult != ALARM_CALL_OK)
        return FALSE;
    m_bFilling = true;
    for (const CAlarmAddress& address : addresses)
    {
        const int nIndex = AddString(address.strLabel);
        // The id travels with the row under Qt::UserRole, and the lookups compare this id, not the
        // label. Setting it raises itemChanged, hence m_bFilling around the loop.
        item(nIndex)->setData(Qt::UserRole, QString::fromStdString(address.strUserName));
    }
    m_bFilling = false;
    return TRUE;
}

// Checks the first row with this id without marking the list as modified. An id that is not listed
// changes nothing and gives FALSE.
BOOL CAlarmNotifyCheckListBox::CheckAddress(const std::string& strId)
{
    const QString id = QString::fromStdString(strId);
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(Qt::UserRole).toString() == id)
        {
            m_bFilling = true;
            SetCheck(i, 1);
            m_bFilling = false;
            return TRUE;
        }
    return FALSE;
}

BOOL CAlarmNotifyCheckListBox::ContainsAddress(const std::string& strId) const
{
    const QString id = QString::fromStdString(strId);
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(Qt::UserRole).toString() == id)
            return TRUE;
    return FALSE;
}

int CAlarmNotifyCheckListBox::GetCheckedCount() const
{
    int n = 0;
    for (int i = 0; i < count(); ++i)
        n += GetCheck(i) != 0 ? 1 : 0;
    return n;
}

std::vector<std::string> CAlarmNotifyCheckListBox::GetCheckedAddresses() const
{
    std::vector<std::string> ids;
    for (int i = 0; i < count(); ++i)
        if (GetCheck(i) != 0)
            ids.push_back(item(i)->data(Qt::UserRole).toString().toStdString());
    return ids;
}

// Clears the modified mark along with the checks, so unsaved checks must be taken over with
// StoreNotifySelection before this is called.
void CAlarmNotifyCheckListBox::UncheckAll()
{
    m_bFilling = true;
    for (int i = 0; i < count(); ++i)
        SetCheck(i, 0);
    m_bFilling = false;
    m_bModified = FALSE;
}

void CAlarmNotifyCheckListBox::ClearAll()
{
    m_bFilling = true;
    clear();
    m_bFilling = false;
    m_bModified = FALSE;
}

// --- the dialog ---

CAlarmSetup::CAlarmSetup(QWidget* parent, std::unique_ptr<IAlarmSetupCalls> calls)
    : CDialog(parent), m_calls(std::move(calls))
{
    AddAlarmStrings();
    setObjectName("AlarmSetup");
    setWindowTitle("Alarm Setup");

    m_cbType = new QComboBox(this);
    m_lbEvents = new QListWidget(this);
    m_btnLogEvent = new QCheckBox("&Log Event", this);
    m_cbAlarm = new QComboBox(this);
    m_lbNotify = new CAlarmNotifyCheckListBox(this);
    m_lbNotify->SetDlgCtrlID(IDC_ALARM_SETUP_NOTIFY);
    m_group = new QGroupBox(this);
    m_alarmLabel = new QLabel("&Alarm:", m_group);
    m_alarmLabel->setBuddy(m_cbAlarm);
    m_notifyLabel = new QLabel("Noti&fy:", m_group);
    m_notifyLabel->setBuddy(m_lbNotify);
    SetDlgItem(IDC_ALARM_SETUP_TYPE, m_cbType);
    SetDlgItem(IDC_ALARM_SETUP_EVENTS, m_lbEvents);
    SetDlgItem(IDC_ALARM_SETUP_LOG, m_btnLogEvent);
    SetDlgItem(IDC_ALARM_SETUP_ALARM, m_cbAlarm);
    SetDlgItem(IDC_ALARM_SETUP_NOTIFY, m_lbNotify);
    SetDlgItem(IDC_ALARM_SETUP_NOTIFY_LABEL, m_notifyLabel);
    SetDlgItem(IDC_ALARM_SETUP_ALARM_LABEL, m_alarmLabel);
    SetDlgItem(IDC_ALARM_SETUP_GROUP, m_group);

    auto* left = new QVBoxLayout;
    auto* typeLabel = new QLabel("&Type:", this);
    typeLabel->setBuddy(m_cbType);
    auto* eventsLabel = new QLabel("Alarm Trigger E&vent:", this);
    eventsLabel->setBuddy(m_lbEvents);
    left->addWidget(typeLabel);
    left->addWidget(m_cbType);
    left->addWidget(eventsLabel);
    left->addWidget(m_lbEvents, 1);

    auto* groupLayout = new QVBoxLayout(m_group);
    groupLayout->addWidget(m_btnLogEvent);
    groupLayout->addWidget(m_alarmLabel);
    groupLayout->addWidget(m_cbAlarm);
    groupLayout->addWidget(m_notifyLabel);
    groupLayout->addWidget(m_lbNotify, 1);

    auto* thresholds = new QGroupBox("Threshold Names", this);
    auto* thresholdGrid = new QGridLayout(thresholds);
    const int ids[4] = {IDC_ALARM_SETUP_THRESHOLD1, IDC_ALARM_SETUP_THRESHOLD2, IDC_ALARM_SETUP_THRESHOLD3,
                        IDC_ALARM_SETUP_THRESHOLD4};
    for (int i = 0; i < 4; ++i)
    {
        auto* edit = new QLineEdit(thresholds);
        edit->setMaxLength(kMaxThresholdName);
        auto* label = new QLabel(QString("Threshold &%1:").arg(i + 1), thresholds);
        label->setBuddy(edit);
        // Two names to a row, each a label and an edit: i = 1 goes to row 0, columns 2 and 3, and
        // i = 2 to row 1, columns 0 and 1.
        thresholdGrid->addWidget(label, i / 2, (i % 2) * 2);
        thresholdGrid->addWidget(edit, i / 2, (i % 2) * 2 + 1);
        m_editThreshold[static_cast<size_t>(i)] = edit;
        SetDlgItem(ids[i], edit);
    }

    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    auto* help = new QPushButton("Help", this);
    SetDlgItem(zp::ui::IDOK, ok);
    SetDlgItem(zp::ui::IDCANCEL, cancel);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(help, &QPushButton::clicked, this,
            []
            {
                if (CAldmoorApp* app = CAldmoorApp::Instance())
                    app->WinHelp(kSetupHelpContext);
            });
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    buttons->addStretch(1);

    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addWidget(m_group, 1);
    top->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(thresholds);
    const QRect size = MapDialogRect(0, 0, 330, 230);
    resize(size.width(), size.height());

    // This signal and currentRowChanged also fire when code fills or moves the selection, so both
    // handlers are held back by m_bUpdating.
    connect(m_cbType, &QComboBox::currentIndexChanged, this,
            [this](int)
            {
                if (!m_bUpdating)
                    OnSelChangeType();
            });
    connect(m_lbEvents, &QListWidget::currentRowChanged, this,
            [this](int)
            {
                if (!m_bUpdating)
                    OnSelChangeEvent();
            });
    // The signals activated and clicked come from the user's action alone, so ShowEntry can set
    // the combo and the box without storing anything; no flag is needed here.
    connect(m_cbAlarm, &QComboBox::activated, this, [this](int) { OnSelChangeAlarm(); });
    connect(m_btnLogEvent, &QCheckBox::clicked, this, [this](bool) { OnLogEvent(); });
    m_lbNotify->m_onKillFocus = [this] { StoreNotifySelection(); };

    zp::ui::CWaitCursor wait;
    LoadEventNames();
    m_bConnected = TRUE;
    for (const int nKind :
         {ALARM_SETUP_SYSTEM, ALARM_SETUP_QNB, ALARM_SETUP_JBN, ALARM_SETUP_PORT, ALARM_SETUP_ZDA})
    {
        const HRESULT hr = m_calls->Connect(nKind);
        if (FAILED(hr))
        {
            const std::string code = AlarmSetupHr(hr);
            // The message belongs to the parent because this dialog is not on screen yet. The
            // first failure ends the loop, and RunAlarmSetup then drops the dialog.
            AlarmSetupMessage(parent,
                              FormatMessageText(zp::ui::LoadResString(IDS_ALARM_SERVER_NO_RESPONSE), {code}));
            m_bConnected = FALSE;
            break;
        }
    }
}

CAlarmSetup::~CAlarmSetup() = default;

// Fills the event names so that a name's position is its setup index. A new event therefore needs
// its name at the matching place and a size change in AlarmSetupSize.
void CAlarmSetup::LoadEventNames()
{
    const auto s = [](UINT nID) { return zp::ui::LoadResString(nID); };
    std::array<std::string, 4> violations;
    CAldmoorApp* app = CAldmoorApp::Instance();
    // Each threshold name is chosen on its own: the application's if it has one, else the default
    // text. The defaults are found by adding i, so the four string ids must be consecutive.
    for (UINT i = 0; i < 4; ++i)
        violations[i] = app != nullptr && !app->GetThresholdViolationNames()[i].empty()
                            ? app->GetThresholdViolationNames()[i]
                            : s(IDS_ALARM_EV_THRESHOLD_1 + i);
    // The empty third name keeps the place of index 2, so that the service login stays at 3 and
    // cleared at 4; OnSelChangeType leaves it out of the list.
    m_strEvents[ALARM_SETUP_SYSTEM] = {s(IDS_ALARM_EV_ACKNOWLEDGED), s(IDS_ALARM_EV_SERVER_REBOOT),
                                       std::string(), s(IDS_ALARM_EV_SERVICE_LOGIN), s(IDS_ALARM_EV_CLEARED)};
    m_strEvents[ALARM_SETUP_QNB] = {s(IDS_ALARM_EV_CONFIG_MODIFIED), s(IDS_ALARM_EV_HARDWARE_FAILURE),
                                    s(IDS_ALARM_EV_CONFIG_ERROR),    s(IDS_ALARM_EV_ONLINE),
                                    s(IDS_ALARM_EV_OFFLINE),         s(IDS_ALARM_EV_NEW_DEVICE),
                                    s(IDS_ALARM_EV_FAN_FAILURE),     s(IDS_ALARM_EV_HEALTH)};
    m_strEvents[ALARM_SETUP_ZDA] = {s(IDS_ALARM_EV_CONFIG_MODIFIED), s(IDS_ALARM_EV_COMM_FAILURE)};
    m_strEvents[ALARM_SETUP_JBN] = {s(IDS_ALARM_EV_CONFIG_MODIFIED), s(IDS_ALARM_EV_HARDWARE_FAILURE),
                                    s(IDS_ALARM_EV_CONFIG_ERROR), s(IDS_ALARM_EV_COMM_FAILURE),
                                    s(IDS_ALARM_EV_CALIBRATION)};
    m_strEvents[ALARM_SETUP_PORT] = {s(IDS_ALARM_EV_CONFIG_MODIFIED),
                                     s(IDS_ALARM_EV_THRESHOLD_ENABLED),
                                     violations[0],
                                     violations[1],
                                     violations[2],
                                     violations[3],
                                     s(IDS_ALARM_EV_INTERVAL),
                                     s(IDS_ALARM_EV_OVERRANGE)};
}

// Maps the combo's order to the kind constants, so the order here must follow TypeIndex and the
// order in which OnInitDialog adds the type names. Positions out of range give the port kind.
int CAlarmSetup::KindOfType(int nType)
{
    static constexpr int kinds[5] = {ALARM_SETUP_SYSTEM, ALARM_SETUP_QNB, ALARM_SETUP_ZDA, ALARM_SETUP_JBN,
                                     ALARM_SETUP_PORT};
    return nType >= 0 && nType < 5 ? kinds[nType] : ALARM_SETUP_PORT;
}

// The system list skips entry 2, so its rows 0, 1, 2, 3 stand for entries 0, 1, 3, 4. For other
// types the row is the index, and a negative row becomes 0; there is no upper limit.
int CAlarmSetup::SetupIndex(int nType, int nPosition)
{
    if (nType == TYPE_SYSTEM)
    {
        static constexpr int entries[4] = {0, 1, 3, 4};
        return nPosition >= 0 && nPosition < 4 ? entries[nPosition] : 0;
    }
    return nPosition < 0 ? 0 : nPosition;
}

int CAlarmSetup::CurrentType() const
{
    return m_cbType->currentIndex() < 0 ? TYPE_PORT : m_cbType->currentIndex();
}

int CAlarmSetup::CurrentPosition() const
{
    return m_lbEvents->currentRow() < 0 ? 0 : m_lbEvents->currentRow();
}

// Reads everything the dialog shows. The address list comes before the setups because their ids
// are checked against it. A setup that cannot be read ends the dialog, while a missing address
// list or missing threshold names leave it open.
BOOL CAlarmSetup::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!m_bConnected)
    {
        AlarmSetupMessage(this, zp::ui::LoadResString(IDS_ALARM_NO_SETUP_CONNECT));
        EndDialog(0);
        return TRUE;
    }
    m_bCanEdit = m_calls->HasPrivilege(kAlarmSetupPrivilege) ? TRUE : FALSE;
    // OK stays off until the setups are in, since the server calls pump messages and an early OK
    // could write half-read data.
    GetDlgItem(zp::ui::IDOK)->setEnabled(false);
    m_bAddressListRead = m_lbNotify->FillFromServer(*m_calls);
    if (!m_bAddressListRead)
        m_lbNotify->setEnabled(false);

    // Without the flag, filling the type combo would run OnSelChangeType while m_setups is still
    // empty, and ShowEntry would index past its end.
    m_bUpdating = true;
    for (const UINT nID : {IDS_ALARM_TYPE_SYSTEM, IDS_ALARM_TYPE_QNB, IDS_ALARM_TYPE_MODEM,
                           IDS_ALARM_TYPE_JBN, IDS_ALARM_TYPE_PORT})
        m_cbType->addItem(QString::fromStdString(zp::ui::LoadResString(nID)));
    m_cbType->setCurrentIndex(TYPE_PORT);
    m_group->setTitle(QString::fromStdString(zp::ui::LoadResString(IDS_ALARM_ALARM_BEHAVIOR)));
    for (const std::string& name : m_strEvents[ALARM_SETUP_PORT])
        m_lbEvents->addItem(QString::fromStdString(name));
    m_lbEvents->setCurrentRow(0);
    for (const UINT nID : {IDS_ALARM_LEVEL_NONE, IDS_ALARM_LEVEL_WARNING, IDS_ALARM_LEVEL_MINOR,
                           IDS_ALARM_LEVEL_MAJOR, IDS_ALARM_LEVEL_CRITICAL})
        m_cbAlarm->addItem(QString::fromStdString(zp::ui::LoadResString(nID)));
    m_bUpdating = false;

    for (const int nKind :
         {ALARM_SETUP_SYSTEM, ALARM_SETUP_QNB, ALARM_SETUP_ZDA, ALARM_SETUP_JBN, ALARM_SETUP_PORT})
    {
        CAlarmSetupArray& setups = m_setups[static_cast<size_t>(nKind)];
        setups.assign(static_cast<size_t>(AlarmSetupSize(nKind)), CAlarmSetupRecord{});
        const HRESULT hr = m_calls->GetAlarmSetup(nKind, AlarmSetupSize(nKind),
                                                  m_lEditVersion[static_cast<size_t>(nKind)], setups);
        if (FAILED(hr))
        {
            ShowSetupError(hr);
            EndDialog(0);
            return TRUE;
        }
        // Brings the array back to the fixed size whatever the call left in it, because ShowEntry
        // and the handlers index it unchecked.
        setups.resize(static_cast<size_t>(AlarmSetupSize(nKind)));
        // Copied before the severities are converted below, so ServerForm can compare against the
        // raw server values.
        m_readSetups[static_cast<size_t>(nKind)] = setups;
    }
    // System is left out: its severity and addresses are not shown, so its records stay in server
    // form and ServerForm returns them unchanged.
    for (const int nKind : {ALARM_SETUP_QNB, ALARM_SETUP_ZDA, ALARM_SETUP_JBN, ALARM_SETUP_PORT})
        for (CAlarmSetupRecord& record : m_setups[static_cast<size_t>(nKind)])
        {
            // Server values 0 and 1 stay, and higher ones drop by one: 2 becomes 1 and 5 becomes
            // 4, which is the combo's last row.
            record.alarm = ToComboIndex(record.alarm);
            // Ids the address list no longer has go, unless the list could not be read: then every id
            // stays, and is written back as it was.
            if (m_bAddressListRead)
                std::erase_if(record.notify,
                              [this](const std::string& id) { return !m_lbNotify->ContainsAddress(id); });
        }

    m_nShownKind = ALARM_SETUP_PORT;
    m_nShownIndex = 0;
    ShowEntry(ALARM_SETUP_PORT, 0, true);
    GetDlgItem(zp::ui::IDOK)->setEnabled(true);
    m_bModified = FALSE;
    // These controls stay off when the selection changes, because ApplyEnableRules returns at once
    // without the privilege.
    if (!m_bCanEdit)
    {
        m_lbNotify->setEnabled(false);
        m_btnLogEvent->setEnabled(false);
        m_cbAlarm->setEnabled(false);
        for (QLineEdit* edit : m_editThreshold)
            edit->setReadOnly(true);
    }
    if (!m_bAddressListRead || !m_bCanEdit)
        m_lbNotify->setStyleSheet("QListWidget { background: palette(button); }");
    LoadThresholdNames();
    m_bInitialized = true;
    return TRUE;
}

// A failure is only reported; the dialog goes on with the edits empty. The modified marks are
// cleared after filling because Apply uses them to decide whether the names are written.
void CAlarmSetup::LoadThresholdNames()
{
    std::array<std::string, 4> names;
    const HRESULT hr = m_calls->GetThresholdNames(names);
    if (FAILED(hr))
    {
        char text[160];
        std::snprintf(text, sizeof text, "%s-%x\n",
                      zp::ui::LoadResString(IDS_ALARM_NO_THRESHOLD_NAMES).c_str(), static_cast<unsigned>(hr));
        AlarmSetupMessage(this, text);
        return;
    }
    m_strThreshold = names;
    for (size_t i = 0; i < 4; ++i)
    {
        m_editThreshold[i]->setText(QString::fromStdString(names[i]).left(kMaxThresholdName));
        m_editThreshold[i]->setModified(false);
    }
}

// Puts one entry into the controls. nKind and nIndex must be valid, as neither is checked. Without
// bSeverityAndNotify, the system's case, m_nShownKind and m_nShownIndex keep naming the entry
// whose checks the hidden list still holds.
void CAlarmSetup::ShowEntry(int nKind, int nIndex, bool bSeverityAndNotify)
{
    const CAlarmSetupRecord& record = m_setups[static_cast<size_t>(nKind)][static_cast<size_t>(nIndex)];
    m_btnLogEvent->setChecked(record.logEvent != 0);
    if (!bSeverityAndNotify)
        return;
    m_cbAlarm->setCurrentIndex(static_cast<int>(record.alarm));
    m_lbNotify->UncheckAll();
    // Ids not in the list are passed over here but remain in the record, which is what preserves
    // them when the address list could not be read.
    for (const std::string& id : record.notify)
        (void)m_lbNotify->CheckAddress(id);
    m_nShownKind = nKind;
    m_nShownIndex = nIndex;
}

// Switches the log box and severity combo by the fixed tables. For QNB, indexes 2 and 7 are
// locked; for JBN, index 2. Other types allow both controls for every entry.
void CAlarmSetup::ApplyEnableRules(int nType, int nPosition)
{
    if (!m_bCanEdit)
        return;
    const int nIndex = SetupIndex(nType, nPosition);
    switch (nType)
    {
    case TYPE_QNB:
        m_btnLogEvent->setEnabled(m_bEditableQNB[static_cast<size_t>(nIndex)] != 0);
        m_cbAlarm->setEnabled(m_bEditableQNB[static_cast<size_t>(nIndex)] != 0);
        break;
    case TYPE_JBN:
        // JBN entry 0 has its log box locked while its severity can still be changed, though
        // OnSelChangeAlarm does not let it become None.
        m_btnLogEvent->setEnabled(nIndex != 0 && m_bEditableJBN[static_cast<size_t>(nIndex)] != 0);
        m_cbAlarm->setEnabled(m_bEditableJBN[static_cast<size_t>(nIndex)] != 0);
        break;
    default:
        m_btnLogEvent->setEnabled(true);
        m_cbAlarm->setEnabled(true);
        break;
    }
}

void CAlarmSetup::OnSelChangeType()
{
    // Checks made in the list still go to the entry they were made for.
    StoreNotifySelection();
    const int nType = CurrentType();
    const int nKind = KindOfType(nType);
    const bool bSystem = nType == TYPE_SYSTEM;
    for (QWidget* control : {static_cast<QWidget*>(m_lbNotify), static_cast<QWidget*>(m_cbAlarm),
                             static_cast<QWidget*>(m_notifyLabel), static_cast<QWidget*>(m_alarmLabel)})
        control->setVisible(!bSystem);
    m_group->setTitle(QString::fromStdString(
        zp::ui::LoadResString(bSystem ? IDS_ALARM_EVENT_BEHAVIOR : IDS_ALARM_ALARM_BEHAVIOR)));
    // Clearing and refilling moves the current row, which would run OnSelChangeEvent partway
    // through; the new entry is shown once, below.
    m_bUpdating = true;
    m_lbEvents->clear();
    for (size_t i = 0; i < m_strEvents[static_cast<size_t>(nKind)].size(); ++i)
        if (!(bSystem && i == 2)) // the system's entry 2 is not offered
            m_lbEvents->addItem(QString::fromStdString(m_strEvents[static_cast<size_t>(nKind)][i]));
    m_lbEvents->setCurrentRow(0);
    m_bUpdating = false;
    if (!bSystem)
        m_lbNotify->UncheckAll();
    ShowEntry(nKind, 0, !bSystem);
    ApplyEnableRules(nType, 0);
}

// By now the list already points at the new row, so the checks are stored under m_nShownKind and
// m_nShownIndex, not under the current position.
void CAlarmSetup::OnSelChangeEvent()
{
    StoreNotifySelection();
    const int nType = CurrentType();
    const int nPosition = CurrentPosition();
    ShowEntry(KindOfType(nType), SetupIndex(nType, nPosition), nType != TYPE_SYSTEM);
    ApplyEnableRules(nType, nPosition);
}

// Clearing the written mark makes the next OK send this kind again, even if an earlier, partly
// refused OK had already stored it.
void CAlarmSetup::MarkKindChanged(int nKind)
{
    m_bModified = TRUE;
    m_bWritten[static_cast<size_t>(nKind)] = false;
}

void CAlarmSetup::OnSelChangeAlarm()
{
    const int nType = CurrentType();
    if (nType == TYPE_SYSTEM)
        return;
    const int nKind = KindOfType(nType);
    const int nIndex = SetupIndex(nType, CurrentPosition());
    long index = m_cbAlarm->currentIndex();
    if (nType == TYPE_JBN && nIndex == 0 && index == 0)
    {
        AlarmSetupMessage(this, zp::ui::LoadResString(IDS_ALARM_NOT_NONE));
        index = 1;
        // Setting the index from code does not raise activated, so this does not come back into
        // the handler; the value 1 is stored just below.
        m_cbAlarm->setCurrentIndex(1);
    }
    m_setups[static_cast<size_t>(nKind)][static_cast<size_t>(nIndex)].alarm = index;
    MarkKindChanged(nKind);
}

void CAlarmSetup::OnLogEvent()
{
    const int nType = CurrentType();
    const int nKind = KindOfType(nType);
    const int nIndex = SetupIndex(nType, CurrentPosition());
    m_setups[static_cast<size_t>(nKind)][static_cast<size_t>(nIndex)].logEvent =
        m_btnLogEvent->isChecked() ? 1 : 0;
    MarkKindChanged(nKind);
}

// Moves the list's checks into the entry they were made for. It runs on loss of focus, before a
// selection change and in Apply; a second call finds the list unmodified and does nothing.
void CAlarmSetup::StoreNotifySelection()
{
    if (!m_lbNotify->IsModified())
        return;
    if (m_nShownKind != ALARM_SETUP_SYSTEM)
    {
        m_setups[static_cast<size_t>(m_nShownKind)][static_cast<size_t>(m_nShownIndex)].notify =
            m_lbNotify->GetCheckedAddresses();
        MarkKindChanged(m_nShownKind);
    }
    m_bModified = TRUE;
    // The list's marks are now the entry's.
    const std::vector<std::string> checked = m_lbNotify->GetCheckedAddresses();
    // UncheckAll is what resets the list's modified mark, so the checks are taken off and put back
    // to leave the same picture, now unmodified.
    m_lbNotify->UncheckAll();
    for (const std::string& id : checked)
        (void)m_lbNotify->CheckAddress(id);
}

// Returns a copy with combo indexes turned into server values; m_setups itself keeps the indexes,
// so the dialog can stay open after a refused write. If 3 was read and shown as 2, choosing index
// 4 sends 5, while leaving it at 2 sends 3.
CAlarmSetupArray CAlarmSetup::ServerForm(int nKind) const
{
    CAlarmSetupArray setups = m_setups[static_cast<size_t>(nKind)];
    if (nKind == ALARM_SETUP_SYSTEM)
        return setups;
    const CAlarmSetupArray& read = m_readSetups[static_cast<size_t>(nKind)];
    for (size_t i = 0; i < setups.size(); ++i)
    {
        // A severity shown as read goes back as read (a stored 1, shown "Warning", stays 1).
        if (i < read.size() && setups[i].alarm == ToComboIndex(read[i].alarm))
            setups[i].alarm = read[i].alarm;
        else
            setups[i].alarm = ToServerValue(setups[i].alarm);
    }
    return setups;
}

void CAlarmSetup::ShowSetupError(HRESULT hr)
{
    if (hr == kSetupLoggedOff)
        AlarmSetupMessage(this, zp::ui::LoadResString(IDS_ALARM_LOGGED_OFF));
    else if (hr == kSetupNoAccess)
        AlarmSetupMessage(this, zp::ui::LoadResString(IDS_ALARM_NO_ACCESS));
    else
        AlarmSetupMessage(
            this, FormatMessageText(zp::ui::LoadResString(IDS_ALARM_NO_SETUP_READ), {AlarmSetupHr(hr)}));
}

// Once anything was changed, every kind not yet marked as written is sent, not just the changed
// one. A failure stops at once and leaves the earlier kinds marked, so if the third write fails,
// the next OK starts again at the third unless the user has changed one of the first two.
BOOL CAlarmSetup::Apply()
{
    StoreNotifySelection();
    if (m_bModified)
        for (const int nKind :
             {ALARM_SETUP_QNB, ALARM_SETUP_ZDA, ALARM_SETUP_JBN, ALARM_SETUP_PORT, ALARM_SETUP_SYSTEM})
        {
            if (m_bWritten[static_cast<size_t>(nKind)])
                continue;
            const CAlarmSetupArray setups = ServerForm(nKind);
            HRESULT hr =
                m_calls->VerifyAndSetAlarmSetup(nKind, m_lEditVersion[static_cast<size_t>(nKind)], setups);
            if (hr == kSetupChangedByOther)
            {
                if (zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_ALARM_SETUP_OVERWRITE),
                                         zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION) != zp::ui::IDYES)
                {
                    // No: this kind keeps what the other user stored.
                    m_bWritten[static_cast<size_t>(nKind)] = true;
                    continue;
                }
                hr = m_calls->SetAlarmSetup(nKind, setups);
            }
            if (FAILED(hr))
            {
                ShowSetupError(hr);
                return FALSE;
            }
            m_bWritten[static_cast<size_t>(nKind)] = true;
        }
    bool bNamesModified = false;
    for (QLineEdit* edit : m_editThreshold)
        bNamesModified = bNamesModified || edit->isModified();
    // The four names go in one call, so a change to one sends all of them.
    if (bNamesModified && !m_bNamesWritten)
    {
        std::array<std::string, 4> names;
        for (size_t i = 0; i < 4; ++i)
            names[i] = m_editThreshold[i]->text().toStdString();
        const HRESULT hr = m_calls->PutThresholdNames(names);
        if (FAILED(hr))
        {
            char text[160];
            std::snprintf(text, sizeof text, "%s-0x%x\n",
                          zp::ui::LoadResString(IDS_ALARM_NO_SAVE_THRESHOLD_NAMES).c_str(),
                          static_cast<unsigned>(hr));
            AlarmSetupMessage(this, text);
            return FALSE;
        }
        m_bNamesWritten = true;
    }
    return TRUE;
}

// Enter can trigger OK while the focus is still in a field or the list. Moving it lets the list's
// focus handler store the checks; Apply stores them itself as well. The dialog closes only if
// Apply succeeds.
void CAlarmSetup::OnOK()
{
    if (QWidget* ok = GetDlgItem(zp::ui::IDOK))
        ok->setFocus();
    if (Apply())
        EndDialog(zp::ui::IDOK);
}

// An empty factory means the application's own calls. The dialog takes the calls over and is
// destroyed on return, whether or not it was shown.
void RunAlarmSetup(QWidget* parent, const std::function<std::unique_ptr<IAlarmSetupCalls>()>& factory)
{
    std::unique_ptr<IAlarmSetupCalls> calls = factory ? factory() : MakeApplicationAlarmSetupCalls();
    std::unique_ptr<CAlarmSetup> dialog;
    {
        // The block ends the wait cursor before DoModal, so it does not stay on while the user
        // works in the dialog.
        zp::ui::CWaitCursor wait;
        dialog = std::make_unique<CAlarmSetup>(parent, std::move(calls));
    }
    if (!dialog->Connected())
        return;
    (void)dialog->DoModal();
}
