/*
 * Shows a plan's history and lets the user change its five requires-clear flags. The public
 * members carry the data: the caller fills them before the dialog runs, OnInitDialog copies them
 * to the controls, and OnOK copies them back before ending with IDOK. The time of the last change
 * stays outside this exchange; it is formatted once at the start and never read back. In read-only
 * mode the flags are shown but OK and the check boxes are disabled.
 */
#include "Client/Aldmoor/PlanEditor/MonitoringPlanOptionsDlg.h"

#include "Client/Aldmoor/PlanEditor/PlanEditorContext.h"
#include "Client/Aldmoor/PlanEditor/PlanEditorIds.h"
#include "Common/ZPDateTime.h"
#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CMonitoringPlanOptionsDlg::CMonitoringPlanOptionsDlg(QWidget* parent) : CDialog(parent)
{
    setWindowTitle("Options");
    auto* history = new QGroupBox("History", this);
    auto* form = new QFormLayout(history);
    // Each edit is registered under its id, which is how the exchange and OnInitDialog find it.
    // std::pair turns the label into a const char*, so labels of different lengths can share one
    // braced list.
    for (const auto& [id, text] : {std::pair{IDC_OPTIONS_CREATED_BY, "&Created By:"},
                                   std::pair{IDC_OPTIONS_LAST_CHANGED, "Last C&hanged:"},
                                   std::pair{IDC_OPTIONS_LAST_CHANGED_BY, "Last Changed B&y:"}})
    {
        auto* edit = new QLineEdit(history);
        edit->setReadOnly(true);
        SetDlgItem(id, edit);
        form->addRow(text, edit);
    }
    auto* clear = new QGroupBox("Requires Clear ", this);
    auto* boxes = new QVBoxLayout(clear);
    // The four numbered texts are provisional: OnInitDialog replaces them with the threshold names
    // in use. The interval box keeps the text given here.
    for (const auto& [id, text] :
         {std::pair{IDC_OPTIONS_CLEAR_1, "Threshold 1"}, std::pair{IDC_OPTIONS_CLEAR_2, "Threshold 2"},
          std::pair{IDC_OPTIONS_CLEAR_3, "Threshold 3"}, std::pair{IDC_OPTIONS_CLEAR_4, "Threshold 4"},
          std::pair{IDC_OPTIONS_CLEAR_INTERVAL, "&Interval Threshold"}})
    {
        auto* box = new QCheckBox(text, clear);
        SetDlgItem(id, box);
        boxes->addWidget(box);
    }
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    auto* help = new QPushButton("Help", this);
    ok->setDefault(true);
    SetDlgItem(zp::ui::IDOK, ok);
    SetDlgItem(zp::ui::IDCANCEL, cancel);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(help, &QPushButton::clicked, this,
            [] { PlanEditorHelp(kPlanHelpDialogBase + IDD_PLAN_OPTIONS); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(history);
    layout->addWidget(clear);
    layout->addLayout(buttons);
}

CMonitoringPlanOptionsDlg::~CMonitoringPlanOptionsDlg() = default;

BOOL CMonitoringPlanOptionsDlg::OnInitDialog()
{
    UpdateData(FALSE);
    std::string changed;
    // A time of 0 means that the plan has no last change, and the field then stays empty rather
    // than showing the start of the epoch.
    if (m_lastChanged != 0)
    {
        CZPDateTime when;
        when.SetFromTimeT(&m_lastChanged);
        std::string date, time;
        // Both formatters must return 0, their success value. If either fails the field stays
        // empty, so a date without its time is not shown.
        if (when.FormatDate(date, &when, TRUE, TRUE) == 0 && when.FormatTime(time, &when, TRUE, TRUE) == 0)
            changed = date + "  " + time;
    }
    static_cast<QLineEdit*>(GetDlgItem(IDC_OPTIONS_LAST_CHANGED))->setText(QString::fromStdString(changed));
    // Cancel and Help are left out of this list and stay usable, so a read-only dialog can still
    // be closed.
    if (m_bReadOnly)
        for (int id : {zp::ui::IDOK, IDC_OPTIONS_CLEAR_1, IDC_OPTIONS_CLEAR_2, IDC_OPTIONS_CLEAR_3,
                       IDC_OPTIONS_CLEAR_4, IDC_OPTIONS_CLEAR_INTERVAL})
            GetDlgItem(id)->setEnabled(false);
    const auto names = PlanEditorThresholdNames();
    // The ids are not consecutive, so this table ties each name to its box: names[1] goes to
    // IDC_OPTIONS_CLEAR_2, which is 1284 and not 1283.
    const int ids[4] = {IDC_OPTIONS_CLEAR_1, IDC_OPTIONS_CLEAR_2, IDC_OPTIONS_CLEAR_3, IDC_OPTIONS_CLEAR_4};
    for (int k = 0; k < 4; ++k)
        static_cast<QCheckBox*>(GetDlgItem(ids[k]))
            ->setText(QString::fromStdString(names[static_cast<size_t>(k)]));
    return TRUE;
}

// A failed exchange leaves the dialog open. The caller may read the flags after IDOK because they
// were copied from the boxes before EndDialog.
void CMonitoringPlanOptionsDlg::OnOK()
{
    if (UpdateData(TRUE))
        EndDialog(zp::ui::IDOK);
}

// Serves both directions, filling the controls or the members as UpdateData asks. Each line binds
// one control to one member, so the order, with threshold 4 ahead of 3, has no effect.
void CMonitoringPlanOptionsDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Text(IDC_OPTIONS_LAST_CHANGED_BY, m_strLastChangedBy);
    dx.Check(IDC_OPTIONS_CLEAR_INTERVAL, m_bClearInterval);
    dx.Check(IDC_OPTIONS_CLEAR_1, m_bClear1);
    dx.Check(IDC_OPTIONS_CLEAR_2, m_bClear2);
    dx.Check(IDC_OPTIONS_CLEAR_4, m_bClear4);
    dx.Check(IDC_OPTIONS_CLEAR_3, m_bClear3);
    dx.Text(IDC_OPTIONS_CREATED_BY, m_strCreatedBy);
}
