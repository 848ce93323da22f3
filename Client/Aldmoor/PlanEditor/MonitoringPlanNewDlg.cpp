/*
 * Asks for the start, stop and step of a frequency series and stays open until CheckPlanSeries
 * accepts them. The caller's band and measurement count must be set before the dialog runs, since
 * OnInitDialog turns the band into the limits of the spin edits. From then on m_values is the
 * shared state: it is written to the edits at the start, read back on OK, judged, and shown again.
 * An accepted series ends the dialog with IDOK, and the caller fetches it with GetValues.
 */
#include "Client/Aldmoor/PlanEditor/MonitoringPlanNewDlg.h"

#include "Client/Aldmoor/PlanEditor/PlanEditorContext.h"
#include "Client/Aldmoor/PlanEditor/PlanEditorIds.h"
#include "Client/Aldmoor/PlanEditor/PlanSpinEdit.h"
#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CMonitoringPlanNewDlg::CMonitoringPlanNewDlg(QWidget* parent)
    : CDialog(parent), m_pStart(new CPlanSpinEdit(this)), m_pStop(new CPlanSpinEdit(this)),
      m_pStep(new CPlanSpinEdit(this))
{
    // OnOK loads its refusal text by string id, so the strings have to be in the table before the
    // user can press OK.
    AddPlanEditorStrings();
    setWindowTitle("New Measurement Series");
    SetDlgItem(IDC_SERIES_START, m_pStart->Edit());
    SetDlgItem(IDC_SERIES_START_SPIN, m_pStart->Spin());
    SetDlgItem(IDC_SERIES_STOP, m_pStop->Edit());
    SetDlgItem(IDC_SERIES_STOP_SPIN, m_pStop->Spin());
    SetDlgItem(IDC_SERIES_STEP, m_pStep->Edit());
    SetDlgItem(IDC_SERIES_STEP_SPIN, m_pStep->Spin());
    auto* form = new QFormLayout;
    form->addRow("&Start Frequency (MHz):", m_pStart);
    form->addRow("Sto&p Frequency (MHz):", m_pStop);
    form->addRow("Step Si&ze (MHz):", m_pStep);
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    auto* help = new QPushButton("Help", this);
    ok->setDefault(true);
    SetDlgItem(zp::ui::IDOK, ok);
    SetDlgItem(zp::ui::IDCANCEL, cancel);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(help, &QPushButton::clicked, this,
            [] { PlanEditorHelp(kPlanHelpDialogBase + IDD_PLAN_NEW_SERIES); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

CMonitoringPlanNewDlg::~CMonitoringPlanNewDlg() = default;

// Overwrites start and stop but leaves the step alone. A caller with its own start and stop must
// therefore call SetValues after this, not before.
void CMonitoringPlanNewDlg::SetFreqRange(double dMin, double dMax)
{
    m_dMinFreq = dMin;
    m_dMaxFreq = dMax;
    m_values.start = dMin;
    m_values.stop = dMax;
}

BOOL CMonitoringPlanNewDlg::OnInitDialog()
{
    m_pStart->SetStepping(m_dMinFreq, m_dMaxFreq, 0.005, 3);
    m_pStop->SetStepping(m_dMinFreq, m_dMaxFreq, 0.005, 3);
    // The step runs from one 0.005 raster unit up to the width of the band: a band of 10 to 50 MHz
    // allows at most 40.
    m_pStep->SetStepping(0.005, m_dMaxFreq - m_dMinFreq, 0.005, 3);
    UpdateData(FALSE);
    return TRUE;
}

// Writing to the edits bypasses dx so that PlanEditorNumber fixes the format: 47.5 appears as
// "47.500". On the way back only the step has limits here; start and stop are judged against the
// band by CheckPlanSeries.
void CMonitoringPlanNewDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    if (!dx.IsSaving())
    {
        m_pStart->Edit()->setText(QString::fromStdString(PlanEditorNumber(m_values.start, 3)));
        m_pStop->Edit()->setText(QString::fromStdString(PlanEditorNumber(m_values.stop, 3)));
        m_pStep->Edit()->setText(QString::fromStdString(PlanEditorNumber(m_values.step, 3)));
        return;
    }
    dx.Value(IDC_SERIES_START, m_values.start);
    dx.Value(IDC_SERIES_STOP, m_values.stop);
    dx.Value(IDC_SERIES_STEP, m_values.step, 0.005, 60.0);
}

void CMonitoringPlanNewDlg::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    // The result is the string id of the refusal, or 0 when the series is accepted.
    const UINT nRefusal = CheckPlanSeries(m_values, m_nPresent, m_dMinFreq, m_dMaxFreq);
    // Runs before the refusal is looked at, so the edits show m_values in the three-decimal form
    // in either case: a typed 50.1 comes back as 50.100.
    UpdateData(FALSE);
    if (nRefusal != 0)
    {
        (void)zp::ui::UiMessageBox(this, zp::ui::LoadResString(nRefusal), zp::ui::MB_OK);
        return;
    }
    EndDialog(zp::ui::IDOK);
}
