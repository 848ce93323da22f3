/*
 * Keeps five report labels, each paired with a flag, and lets the user edit them in a dialog built
 * in code. The constructor creates the widgets, reads the pairs from the registry and blanks
 * labels whose flag is off; the destructor writes the pairs back. While the dialog runs its texts
 * live in m_aEdit: OnInitDialog fills that from the labels, DoDataExchange moves it to and from
 * the edits, and OnOK alone copies it back into the labels. The arrays of labels, flags and edits
 * share one index order: alarm, device, system, event, MP.
 */
#include "Client/Aldmoor/Reports/PageSetup.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Reports/ReportIds.h"
#include "Common/RegistryUtil.h"
#include "Registry/RegistryKey.h"
#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// The five labels in the order of the registry and the dialog's table.
struct PageSetupLabel
{
    const char* value;
    // A DWORD stored beside the text; when it reads as zero, the constructor drops the text that
    // was read with it.
    const char* flagValue;
    const char* caption;
    UINT nID;
};

// The index is the link: entry i goes with element i of the label and flag arrays in Load, Save
// and OnOK, and with m_aEdit[i]. Reordering the entries here alone would store one report's label
// under another's name.
const PageSetupLabel kPageSetupLabels[5] = {
    {"AlarmReportTitle", "AlarmReportTitleSet", "&Alarms Report Label:", IDC_ALARM_REPORT_LABEL},
    {"DeviceReportTitle", "DeviceReportTitleSet", "&Device Report Label:", IDC_DEVICE_REPORT_LABEL},
    {"SystemReportTitle", "SystemReportTitleSet", "&System Report Label:", IDC_SYSTEM_REPORT_LABEL},
    {"EventReportTitle", "EventReportTitleSet", "&Event Report Label:", IDC_EVENT_REPORT_LABEL},
    {"MPReportTitle", "MPReportTitleSet", "&MP Report Label:", IDC_MP_REPORT_LABEL},
};

// The dialog's table order of the edits, as indexes into kPageSetupLabels.
const int kPageSetupTabOrder[5] = {0, 2, 1, 3, 4};

// The dialog's Help button (the class library's id).
constexpr int kPageSetupHelpId = 9;
} // namespace

CPageSetup::CPageSetup(CAldmoorApp& app, QWidget* parent) : CDialog(parent), m_app(app)
{
    setObjectName("PageSetupDlg");
    setWindowTitle("Page Setup");
    auto* grid = new QGridLayout;
    QWidget* previous = nullptr;
    for (int row = 0; row < 5; ++row)
    {
        // Row 1 takes index 2, so the System edit stands second in the dialog although its entry
        // is third in the table.
        const PageSetupLabel& label = kPageSetupLabels[kPageSetupTabOrder[row]];
        auto* edit = new QLineEdit(this);
        auto* caption = new QLabel(QString::fromUtf8(label.caption), this);
        // The buddy makes the ampersand in the caption a shortcut: Alt+A moves the focus to the
        // alarm edit.
        caption->setBuddy(edit);
        grid->addWidget(caption, row, 0);
        grid->addWidget(edit, row, 1);
        // DoDataExchange names each edit by this same id, so both must take it from the table.
        SetDlgItem(static_cast<int>(label.nID), edit);
        if (previous)
            setTabOrder(previous, edit);
        previous = edit;
    }
    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    auto* help = new QPushButton("&Help", this);
    SetDlgItem(zp::ui::IDOK, ok);
    SetDlgItem(zp::ui::IDCANCEL, cancel);
    SetDlgItem(kPageSetupHelpId, help);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(help, &QPushButton::clicked, this, [this] { m_app.WinHelp(0x20000 + IDD_PAGE_SETUP); });
    // The loop has run five times, so previous is the MP edit here and Tab goes on from it to the
    // buttons.
    setTabOrder(previous, ok);
    setTabOrder(ok, cancel);
    setTabOrder(cancel, help);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(MapDialogRect(0, 0, 260, 120).size());

    // If the key cannot be opened, the members keep their defaults, empty labels and FALSE flags,
    // and the loop below changes nothing.
    Load();
    // A label is in use only with its flag.
    std::string* labels[5] = {&m_strAlarmTitle, &m_strDeviceTitle, &m_strSystemTitle, &m_strEventTitle,
                              &m_strMPTitle};
    const BOOL flags[5] = {m_bAlarmTitleSet, m_bDeviceTitleSet, m_bSystemTitleSet, m_bEventTitleSet,
                           m_bMPTitleSet};
    for (int i = 0; i < 5; ++i)
        if (!flags[i])
            labels[i]->clear();
}

CPageSetup::~CPageSetup()
{
    // Runs whether or not OK was ever pressed. A label blanked by the constructor goes back as an
    // empty text with flag 0.
    Save();
}

void CPageSetup::Load()
{
    zp::reg::CRegistryKey key;
    if (m_app.GetAppSectionKey("Settings", key) != ERROR_SUCCESS)
        return;
    std::string* labels[5] = {&m_strAlarmTitle, &m_strDeviceTitle, &m_strSystemTitle, &m_strEventTitle,
                              &m_strMPTitle};
    BOOL* flags[5] = {&m_bAlarmTitleSet, &m_bDeviceTitleSet, &m_bSystemTitleSet, &m_bEventTitleSet,
                      &m_bMPTitleSet};
    for (int i = 0; i < 5; ++i)
    {
        *labels[i] = CRegistryUtil::ReadString(key.Handle(), kPageSetupLabels[i].value);
        *flags[i] = static_cast<BOOL>(CRegistryUtil::ReadDword(key.Handle(), kPageSetupLabels[i].flagValue));
    }
}

void CPageSetup::Save()
{
    zp::reg::CRegistryKey key;
    if (m_app.GetAppSectionKey("Settings", key) != ERROR_SUCCESS)
        return;
    const std::string* labels[5] = {&m_strAlarmTitle, &m_strDeviceTitle, &m_strSystemTitle, &m_strEventTitle,
                                    &m_strMPTitle};
    const BOOL flags[5] = {m_bAlarmTitleSet, m_bDeviceTitleSet, m_bSystemTitleSet, m_bEventTitleSet,
                           m_bMPTitleSet};
    for (int i = 0; i < 5; ++i)
    {
        (void)CRegistryUtil::WriteString(key.Handle(), kPageSetupLabels[i].value, *labels[i]);
        (void)CRegistryUtil::WriteDword(key.Handle(), kPageSetupLabels[i].flagValue,
                                        static_cast<DWORD>(flags[i]));
    }
}

BOOL CPageSetup::OnInitDialog()
{
    // m_aEdit has to be filled before UpdateData(FALSE) sends it to the edits; otherwise they
    // would show the texts of an earlier run.
    CDialog::OnInitDialog();
    // The edits show the held labels each time (Cancel changed nothing).
    m_aEdit[0] = m_strAlarmTitle;
    m_aEdit[1] = m_strDeviceTitle;
    m_aEdit[2] = m_strSystemTitle;
    m_aEdit[3] = m_strEventTitle;
    m_aEdit[4] = m_strMPTitle;
    (void)UpdateData(FALSE);
    return TRUE;
}

void CPageSetup::DoDataExchange(zp::ui::CDataExchange& dx)
{
    // The exchange follows the rows on screen while m_aEdit keeps the table's indexes: the second
    // pass handles m_aEdit[2], the System text.
    for (const int i : kPageSetupTabOrder)
        dx.Text(static_cast<int>(kPageSetupLabels[i].nID), m_aEdit[i], kMaxLabel);
}

void CPageSetup::OnOK()
{
    // A refused edit keeps the dialog open with the user's text.
    if (!UpdateData(TRUE))
        return;
    // Nothing before this point has touched the labels. Each flag now follows its text: "Plant A"
    // for alarms with the other edits blank gives m_bAlarmTitleSet TRUE and the other four FALSE.
    // The registry is written later, by the destructor.
    std::string* labels[5] = {&m_strAlarmTitle, &m_strDeviceTitle, &m_strSystemTitle, &m_strEventTitle,
                              &m_strMPTitle};
    BOOL* flags[5] = {&m_bAlarmTitleSet, &m_bDeviceTitleSet, &m_bSystemTitleSet, &m_bEventTitleSet,
                      &m_bMPTitleSet};
    for (int i = 0; i < 5; ++i)
    {
        *labels[i] = m_aEdit[i];
        *flags[i] = labels[i]->empty() ? FALSE : TRUE;
    }
    EndDialog(zp::ui::IDOK);
}

std::string CPageSetup::GetAlarmReportTitle() const
{
    // The flag decides, not the text: the members are public, so a label can hold text while its
    // flag is FALSE, and the answer is then empty.
    return m_bAlarmTitleSet ? m_strAlarmTitle : std::string();
}

std::string CPageSetup::GetDeviceReportTitle() const
{
    return m_bDeviceTitleSet ? m_strDeviceTitle : std::string();
}

std::string CPageSetup::GetSystemReportTitle() const
{
    return m_bSystemTitleSet ? m_strSystemTitle : std::string();
}

std::string CPageSetup::GetEventReportTitle() const
{
    return m_bEventTitleSet ? m_strEventTitle : std::string();
}

std::string CPageSetup::GetMPReportTitle() const
{
    return m_bMPTitleSet ? m_strMPTitle : std::string();
}
