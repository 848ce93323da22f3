/*
 * Shows one alarm's details in read-only fields and starts the performance history from them. The
 * caller fills the public members first; OnInitDialog then moves them into the fields through
 * DoDataExchange and decides whether View is available. OnView works from the same members and
 * from the calls object, which the dialog uses but does not own, so it must live at least as long
 * as the dialog.
 */
#include "Client/Aldmoor/Alarms/AlarmDetailsDlg.h"

#include "Client/Aldmoor/Alarms/AlarmCommandCalls.h"
#include "Client/Aldmoor/Alarms/AlarmStrings.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/PerformanceHistoryLaunch.h"
#include "Common/ClientSession.h"
#include "Ui/DataExchange.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
constexpr const char* kDetailsPortManagerText = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";
// The help topic is derived from the dialog's number: 0x20000 + 104 gives 0x20068.
constexpr DWORD kDetailsHelpContext = 0x20000 + IDD_ALARM_DETAILS;
} // namespace

CAlarmDetailsDlg::CAlarmDetailsDlg(QWidget* parent, IAlarmCommandCalls* calls)
    : CDialog(parent), m_calls(calls)
{
    // Comes before any text is loaded; OnView needs one of these strings for its message.
    AddAlarmStrings();
    setObjectName("AlarmDetailsDlg");
    setWindowTitle("Alarm Properties");
    auto* grid = new QGridLayout;
    // Builds one labelled row. SetDlgItem registers the edit field under its id, which is how
    // DoDataExchange finds it; the buddy makes the label's Alt key lead to the field.
    const auto addField = [this, grid](int nRow, const char* label, int nID)
    {
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(true);
        auto* text = new QLabel(QString::fromUtf8(label), this);
        text->setBuddy(edit);
        grid->addWidget(text, nRow, 0);
        grid->addWidget(edit, nRow, 1);
        SetDlgItem(nID, edit);
    };
    addField(0, "&Source:", IDC_ALARM_DETAILS_SOURCE);
    addField(1, "&Event:", IDC_ALARM_DETAILS_EVENT);
    addField(2, "&Highest Severity:", IDC_ALARM_DETAILS_HIGHEST);
    addField(3, "&ID Number:", IDC_ALARM_DETAILS_ID);

    auto* history = new QGroupBox("Performance History", this);
    auto* historyRow = new QHBoxLayout(history);
    auto* creation = new QLineEdit(history);
    creation->setReadOnly(true);
    auto* creationLabel = new QLabel("C&reation:", history);
    creationLabel->setBuddy(creation);
    m_pView = new QPushButton("&View", history);
    historyRow->addWidget(creationLabel);
    historyRow->addWidget(creation, 1);
    historyRow->addWidget(m_pView);
    SetDlgItem(IDC_ALARM_DETAILS_CREATION, creation);
    SetDlgItem(IDC_ALARM_DETAILS_VIEW, m_pView);
    connect(m_pView, &QPushButton::clicked, this, [this] { OnView(); });

    auto* close = new QPushButton("Close", this);
    close->setDefault(true);
    SetDlgItem(zp::ui::IDOK, close);
    connect(close, &QPushButton::clicked, this, [this] { OnOK(); });
    auto* help = new QPushButton("Help", this);
    // The application is looked up at the click, so without one the button does nothing.
    connect(help, &QPushButton::clicked, this,
            []
            {
                if (CAldmoorApp* app = CAldmoorApp::Instance())
                    app->WinHelp(kDetailsHelpContext);
            });
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(close);
    buttons->addWidget(help);
    buttons->addStretch(1);

    auto* left = new QVBoxLayout;
    left->addLayout(grid);
    left->addWidget(history);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
    // The size is given in dialog units and converted to pixels, so it follows the font.
    const QRect size = MapDialogRect(0, 0, 352, 106);
    resize(size.width(), size.height());
}

// Pairs each field with its member, for both directions of the exchange. The ids must be those the
// constructor registered.
void CAlarmDetailsDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Text(IDC_ALARM_DETAILS_CREATION, m_strCreation);
    dx.Text(IDC_ALARM_DETAILS_EVENT, m_strEvent);
    dx.Text(IDC_ALARM_DETAILS_HIGHEST, m_strHighest);
    dx.Text(IDC_ALARM_DETAILS_SOURCE, m_strSource);
    dx.Text(IDC_ALARM_DETAILS_ID, m_strId);
}

BOOL CAlarmDetailsDlg::OnInitDialog()
{
    // The base class comes first, then the members go into the fields. View needs an event with a
    // history, a calls object and the privilege 64, the value the alarm view tests for the same
    // command; the null test must stand before the question.
    CDialog::OnInitDialog();
    (void)UpdateData(FALSE);
    m_pView->setEnabled(IsAlarmViolationEvent(m_strEvent) && m_calls != nullptr && m_calls->HasPrivilege(64));
    return TRUE;
}

// Starts the history for the period the caller stored in the members. The privilege is not asked
// again here: the button's state carries that rule.
void CAlarmDetailsDlg::OnView()
{
    if (m_calls == nullptr)
        return;
    zp::ui::CWaitCursor wait;
    PerformanceHistoryLaunch launch;
    launch.lUID = m_lUID;
    launch.strServerClassId = kDetailsPortManagerText;
    launch.strServer = GetServerName();
    launch.lToken = GetSecurityToken();
    launch.strLabel = m_strSource;
    launch.bWithDates = true;
    launch.dtStart = m_AlarmTime.m_dtValue.m_dt;
    launch.dtStop = m_EndTime.m_dtValue.m_dt;
    // Without an application the units and threshold names keep the launch structure's own
    // defaults, and the viewer is still started.
    if (CAldmoorApp* app = CAldmoorApp::Instance())
    {
        launch.nUnits = static_cast<short>(app->m_units.GetUnits());
        launch.thresholdNames = app->GetThresholdNames();
    }
    (void)m_calls->GetJbnFreqRange(m_lUID, launch.dStartFreq, launch.dStopFreq);
    if (!m_calls->LaunchHistory(launch))
        zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_ALARM_NO_PHV_DISPATCH),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
}
