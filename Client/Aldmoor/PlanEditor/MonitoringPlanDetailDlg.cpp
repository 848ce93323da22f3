/*
 * Edits one measurement of a monitoring plan: its frequency, dwell, detector and bandwidths, plus
 * four thresholds and an interval threshold that share one area behind tabs. Values pass through
 * stages: Load reads the measurement into m_work, UpdateData(TRUE) checks the controls into
 * m_params and m_tabLimit or m_tabArch, CommitTab moves the tab's values into m_work, and OnOK or
 * Step writes m_work to the measurement. Only the visible tab has its values in controls, so it
 * must be committed before another tab or measurement is loaded. Levels are kept in dBmV in m_work
 * and in the display unit in the controls and tab buffers.
 */
#include "Client/Aldmoor/PlanEditor/MonitoringPlanDetailDlg.h"

#include "Client/Aldmoor/PlanEditor/PlanEditorContext.h"
#include "Client/Aldmoor/PlanEditor/PlanEditorIds.h"
#include "Client/Aldmoor/PlanEditor/PlanSpinEdit.h"
#include "Client/Aldmoor/Plans/MonitoringPlan.h"
#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include <cmath>

namespace
{
QComboBox* DetailCombo(QWidget* parent, std::initializer_list<const char*> texts)
{
    auto* combo = new QComboBox(parent);
    for (const char* t : texts)
        combo->addItem(t);
    return combo;
}

void DetailSetText(CPlanSpinEdit* edit, const std::string& text)
{
    edit->Edit()->setText(QString::fromStdString(text));
}

// The level as the edit shows it, read back: an untouched edit gives the stored level again.
double DetailShownLevel(double level)
{
    // If the text cannot be parsed, the level comes back unrounded. DoDataExchange and CommitTab
    // both go through this function, so their results can be compared exactly.
    double shown = 0.0;
    return zp::ui::ParseReal(PlanEditorNumber(level, 2), shown) ? shown : level;
}
} // namespace

// Creates the controls, registers them under their ids and lays them out. The ids matter:
// DoDataExchange reads the fields by id and not through these pointers. OK, the step buttons and
// the tabs get their handlers later in OnInitDialog; only Cancel is connected here.
void CPlanMeasurementControls::Build(zp::ui::CDialog* dialog, double dMinFreq, double dMaxFreq,
                                     const CUnitsOfMeasure& units)
{
    freq = new CPlanSpinEdit(dialog);
    // A step of 0.005 MHz is 5 kHz, which is why the frequency needs three decimals.
    freq->SetStepping(dMinFreq, dMaxFreq, 0.005, 3);
    dwell = new CPlanSpinEdit(dialog);
    dwell->SetStepping(0, 100000, 1, 0);
    // The order of the entries is part of the stored data. The detector is saved as its index, and
    // RBW and VBW as index plus one, so inserting or reordering entries would change the meaning
    // of existing plans.
    detector = DetailCombo(dialog, {"Minimum", "Maximum"});
    rbw = DetailCombo(dialog, {"1000", "300", "30"});
    vbw = DetailCombo(dialog, {"1000", "300", "100", "30", "10"});
    tabs = new QTabBar(dialog);
    const auto names = PlanEditorThresholdNames();
    for (const std::string& n : names)
        tabs->addTab(QString::fromStdString(n));
    tabs->addTab("Interval Threshold");
    enable = new QCheckBox("&Enable", dialog);
    // The result of the range call is dropped here; DoDataExchange asks again and leaves the level
    // edits unread when it returns false.
    double lo = 0.0, hi = 0.0;
    (void)PlanLevelRange(units.GetUnits(), lo, hi);
    // The threshold fields are children of this widget, so ShowInterval can swap the whole set by
    // hiding one parent.
    thresholdGroup = new QWidget(dialog);
    // Index 0 is below and 1 above, stored unchanged as relationalOp; the interval trigger further
    // down uses the same order.
    trigger = DetailCombo(thresholdGroup, {"Below", "Above"});
    level = new CPlanSpinEdit(thresholdGroup);
    level->SetStepping(lo, hi, 0.25, 2);
    z = new CPlanSpinEdit(thresholdGroup);
    x = new CPlanSpinEdit(thresholdGroup);
    y = new CPlanSpinEdit(thresholdGroup);
    // The limits 0 to 1000 are repeated in DoDataExchange, which does the actual check on saving;
    // change both together.
    for (CPlanSpinEdit* e : {z, x, y})
        e->SetStepping(0, 1000, 1, 0);
    levelUnit = new QLabel(QString::fromStdString(units.GetUnitsText()), thresholdGroup);
    auto* tg = new QGridLayout(thresholdGroup);
    tg->addWidget(new QLabel("Trigger when level is:", thresholdGroup), 0, 0);
    tg->addWidget(trigger, 0, 1);
    tg->addWidget(level, 0, 2);
    tg->addWidget(levelUnit, 0, 3);
    tg->addWidget(new QLabel("AND", thresholdGroup), 1, 0);
    tg->addWidget(new QLabel("The level is exceeded:", thresholdGroup), 2, 0);
    tg->addWidget(z, 2, 1);
    tg->addWidget(new QLabel("in a row, OR", thresholdGroup), 2, 2);
    tg->addWidget(x, 3, 1);
    tg->addWidget(new QLabel("out of", thresholdGroup), 3, 2);
    tg->addWidget(y, 3, 3);
    intervalGroup = new QWidget(dialog);
    // The index is stored unchanged as statId: 0 average, 1 maximum, 2 minimum.
    statistic = DetailCombo(intervalGroup, {"Average", "Max", "Min"});
    archTrigger = DetailCombo(intervalGroup, {"Below", "Above"});
    archLevel = new CPlanSpinEdit(intervalGroup);
    archLevel->SetStepping(lo, hi, 0.25, 2);
    archUnit = new QLabel(QString::fromStdString(units.GetUnitsText()), intervalGroup);
    auto* ig = new QGridLayout(intervalGroup);
    ig->addWidget(new QLabel("Trigger when the:", intervalGroup), 0, 0);
    ig->addWidget(statistic, 0, 1);
    ig->addWidget(new QLabel("over the interval is:", intervalGroup), 1, 0);
    ig->addWidget(archTrigger, 1, 1);
    ig->addWidget(archLevel, 1, 2);
    ig->addWidget(archUnit, 1, 3);
    prev = new QPushButton("&<<", dialog);
    next = new QPushButton("&>>", dialog);
    ok = new QPushButton("OK", dialog);
    auto* cancel = new QPushButton("Cancel", dialog);
    ok->setDefault(true);

    // A spin edit is registered as two items, the edit and its spin buttons, each under its own
    // id.
    const std::pair<int, QWidget*> ids[] = {
        {IDC_MEAS_FREQ, freq->Edit()},
        {IDC_MEAS_FREQ_SPIN, freq->Spin()},
        {IDC_MEAS_DWELL, dwell->Edit()},
        {IDC_MEAS_DWELL_SPIN, dwell->Spin()},
        {IDC_MEAS_DETECTOR, detector},
        {IDC_MEAS_RBW, rbw},
        {IDC_MEAS_VBW, vbw},
        {IDC_MEAS_TABS, tabs},
        {IDC_MEAS_ENABLE, enable},
        {IDC_MEAS_TRIGGER, trigger},
        {IDC_MEAS_LEVEL, level->Edit()},
        {IDC_MEAS_LEVEL_SPIN, level->Spin()},
        {IDC_MEAS_Z, z->Edit()},
        {IDC_MEAS_Z_SPIN, z->Spin()},
        {IDC_MEAS_X, x->Edit()},
        {IDC_MEAS_X_SPIN, x->Spin()},
        {IDC_MEAS_Y, y->Edit()},
        {IDC_MEAS_Y_SPIN, y->Spin()},
        {IDC_MEAS_STATISTIC, statistic},
        {IDC_MEAS_ARCH_TRIGGER, archTrigger},
        {IDC_MEAS_ARCH_LEVEL, archLevel->Edit()},
        {IDC_MEAS_ARCH_LEVEL_SPIN, archLevel->Spin()},
        {IDC_MEAS_LEVEL_UNIT, levelUnit},
        {IDC_MEAS_ARCH_UNIT, archUnit},
        {IDC_MEAS_PREV, prev},
        {IDC_MEAS_NEXT, next},
        {zp::ui::IDOK, ok},
        {zp::ui::IDCANCEL, cancel},
    };
    for (const auto& [id, w] : ids)
        dialog->SetDlgItem(id, w);

    auto* top = new QGridLayout;
    top->addWidget(new QLabel("Frequency (MHz):", dialog), 0, 0);
    top->addWidget(freq, 0, 1);
    top->addWidget(new QLabel("Dwell (us):", dialog), 1, 0);
    top->addWidget(dwell, 1, 1);
    top->addWidget(new QLabel("Detector:", dialog), 0, 2);
    top->addWidget(detector, 0, 3);
    top->addWidget(new QLabel("RBW (kHz):", dialog), 1, 2);
    top->addWidget(rbw, 1, 3);
    top->addWidget(new QLabel("VBW (kHz):", dialog), 2, 2);
    top->addWidget(vbw, 2, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(prev);
    buttons->addWidget(next);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(top);
    layout->addWidget(tabs);
    layout->addWidget(enable);
    layout->addWidget(thresholdGroup);
    layout->addWidget(intervalGroup);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Matches the first tab, which is the current one after the tabs are added; LoadTab sets the
    // visibility again for each tab it loads.
    ShowInterval(false);
}

void CPlanMeasurementControls::ShowInterval(bool bInterval)
{
    thresholdGroup->setVisible(!bInterval);
    intervalGroup->setVisible(bInterval);
}

CMonitoringPlanDetailDlg::CMonitoringPlanDetailDlg(QWidget* parent) : CDialog(parent)
{
    // The duplicate message shown by OnOK and Step is looked up in the string table by id, so the
    // strings are added before either can run.
    AddPlanEditorStrings();
    setWindowTitle("Measurement Configuration");
}

CMonitoringPlanDetailDlg::~CMonitoringPlanDetailDlg() = default;

// Build has to come first, since everything after it uses the controls. The tabs are connected
// only after Build has added them, so the change of current tab that Qt signals for the first one
// does not reach ChangeTab. The measurement is chosen before Load, which reads from it.
BOOL CMonitoringPlanDetailDlg::OnInitDialog()
{
    m_units = PlanEditorUnits();
    m_c.Build(this, m_dMinFreq, m_dMaxFreq, m_units);
    connect(m_c.ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_c.prev, &QPushButton::clicked, this, [this] { Step(-1); });
    connect(m_c.next, &QPushButton::clicked, this, [this] { Step(1); });
    connect(m_c.tabs, &QTabBar::currentChanged, this,
            [this](int nTab)
            {
                if (nTab == m_nTab)
                    return;
                // The tab bar has already moved when this signal arrives. If the entered values
                // are refused, it is put back to m_nTab, with signals blocked so that the return
                // does not count as another change.
                if (!ChangeTab(nTab))
                {
                    const QSignalBlocker block(m_c.tabs);
                    m_c.tabs->setCurrentIndex(m_nTab);
                }
            });
    // m_nItem is a position in m_listSlots and not a slot of the plan: with slots 4, 7 and 9, item
    // 1 edits slot 7.
    if (m_nMode == MODE_EDIT && m_pPlan && m_nItem >= 0 && m_nItem < static_cast<int>(m_listSlots.size()))
        m_pMeasurement = &m_pPlan->GetAt(m_listSlots[static_cast<size_t>(m_nItem)]);
    if (m_nMode != MODE_EDIT)
    {
        m_c.prev->hide();
        m_c.next->hide();
    }
    // The frequency is also skipped on reading in this mode, so it keeps the value from Load.
    if (m_nMode == MODE_DEFAULT)
        m_c.freq->setEnabled(false);
    UpdateStepButtons();
    Load();
    return TRUE;
}

void CMonitoringPlanDetailDlg::UpdateStepButtons()
{
    if (m_nMode != MODE_EDIT)
        return;
    // With three listed slots and item 2, prev is enabled and next is not, because 3 < 3 fails.
    m_c.prev->setEnabled(m_nItem > 0);
    m_c.next->setEnabled(m_nItem + 1 < static_cast<int>(m_listSlots.size()));
}

// Refreshes m_work from the measurement if there is one; otherwise m_work is shown as it stands.
// m_params starts as a copy, so that m_work.params keeps the loaded frequency for the duplicate
// check while the user edits. m_nTab is left alone, so the same tab stays open after a step.
void CMonitoringPlanDetailDlg::Load()
{
    if (m_pMeasurement)
        m_work = ReadPlanMeasurement(*m_pMeasurement);
    m_params = m_work.params;
    DetailSetText(m_c.freq, PlanEditorNumber(m_params.frequency, 3));
    DetailSetText(m_c.dwell, std::to_string(m_params.dwell));
    m_c.detector->setCurrentIndex(static_cast<int>(m_params.detMode));
    // Stored bandwidth codes start at 1 and combo indexes at 0: code 2 selects index 1, "300", and
    // saving adds the 1 again.
    m_c.rbw->setCurrentIndex(static_cast<int>(m_params.rbw - 1));
    m_c.vbw->setCurrentIndex(static_cast<int>(m_params.vbw - 1));
    LoadTab();
}

// Fills the controls of the current tab from m_work. The level is converted in a local copy, so
// that merely showing a tab does not alter the stored dBmV value.
void CMonitoringPlanDetailDlg::LoadTab()
{
    const bool bInterval = m_nTab == 4;
    m_c.ShowInterval(bInterval);
    if (!bInterval)
    {
        const PlanLimitValues& l = m_work.limits[m_nTab];
        double level = l.level;
        m_units.FromDBmV(&level);
        m_c.enable->setChecked(l.state != 0);
        m_c.trigger->setCurrentIndex(l.relationalOp);
        DetailSetText(m_c.level, PlanEditorNumber(level, 2));
        DetailSetText(m_c.z, std::to_string(l.z));
        DetailSetText(m_c.x, std::to_string(l.x));
        DetailSetText(m_c.y, std::to_string(l.y));
        return;
    }
    const PlanArchValues& a = m_work.arch;
    double level = a.level;
    m_units.FromDBmV(&level);
    m_c.enable->setChecked(a.state != 0);
    m_c.statistic->setCurrentIndex(a.statId);
    m_c.archTrigger->setCurrentIndex(a.relationalOp);
    DetailSetText(m_c.archLevel, PlanEditorNumber(level, 2));
}

// When saving, reads the general fields into m_params and the visible tab into m_tabLimit or
// m_tabArch, never into m_work. A failed check or a refused duplicate therefore leaves the working
// copy as it was; the callers run CommitTab once everything has passed.
void CMonitoringPlanDetailDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    if (!dx.IsSaving())
    {
        Load();
        return;
    }
    if (m_nMode != MODE_DEFAULT)
        dx.Value(IDC_MEAS_FREQ, m_params.frequency, m_dMinFreq, m_dMaxFreq);
    std::uint32_t dwell = static_cast<std::uint32_t>(m_params.dwell);
    dx.Value(IDC_MEAS_DWELL, dwell, 0, 100000);
    int det = 0, rbw = 0, vbw = 0;
    dx.Index(IDC_MEAS_DETECTOR, det);
    dx.Index(IDC_MEAS_RBW, rbw);
    dx.Index(IDC_MEAS_VBW, vbw);
    // Leaves before the combo indexes are turned into stored codes, so a failed exchange does not
    // put them into m_params.
    if (dx.Failed())
        return;
    m_params.dwell = dwell;
    m_params.detMode = det;
    m_params.rbw = rbw + 1;
    m_params.vbw = vbw + 1;
    double lo = 0.0, hi = 0.0;
    const bool bLevels = PlanLevelRange(m_units.GetUnits(), lo, hi);
    bool bEnable = false;
    dx.Check(IDC_MEAS_ENABLE, bEnable);
    if (m_nTab < 4)
    {
        const PlanLimitValues& stored = m_work.limits[m_nTab];
        PlanLimitValues l = stored;
        double level = stored.level;
        m_units.FromDBmV(&level);
        // Starts from the level as displayed. If the edit is not read below, CommitTab still
        // recognises this value as unchanged and keeps the stored one.
        level = DetailShownLevel(level);
        int trigger = 0;
        dx.Index(IDC_MEAS_TRIGGER, trigger);
        if (bLevels)
            dx.Value(IDC_MEAS_LEVEL, level, lo, hi);
        std::uint32_t z = 0, x = 0, y = 0;
        dx.Value(IDC_MEAS_Z, z, 0, 1000);
        dx.Value(IDC_MEAS_X, x, 0, 1000);
        dx.Value(IDC_MEAS_Y, y, 0, 1000);
        if (dx.Failed())
            return;
        // The count x is taken out of y measurements, so y may not be smaller: x = 5 with y = 3 is
        // refused at the y field, while 3 out of 3 passes. The check also applies when the
        // threshold is not enabled.
        if (y < x)
        {
            dx.Fail(IDC_MEAS_Y, PlanTotalMeasurementsText(y, x));
            return;
        }
        l.state = bEnable ? 1 : 0;
        l.relationalOp = static_cast<short>(trigger);
        l.level = level;
        l.z = z;
        l.x = x;
        l.y = y;
        // The level in this buffer is still in the display unit; CommitTab converts it.
        m_tabLimit = l;
        return;
    }
    PlanArchValues a = m_work.arch;
    double level = a.level;
    m_units.FromDBmV(&level);
    level = DetailShownLevel(level);
    int statistic = 0, trigger = 0;
    dx.Index(IDC_MEAS_STATISTIC, statistic);
    dx.Index(IDC_MEAS_ARCH_TRIGGER, trigger);
    if (bLevels)
        dx.Value(IDC_MEAS_ARCH_LEVEL, level, lo, hi);
    if (dx.Failed())
        return;
    a.state = bEnable ? 1 : 0;
    a.statId = static_cast<unsigned short>(statistic);
    a.relationalOp = static_cast<short>(trigger);
    a.level = level;
    m_tabArch = a;
}

void CMonitoringPlanDetailDlg::CommitTab()
{
    if (m_nTab < 4)
    {
        PlanLimitValues& stored = m_work.limits[m_nTab];
        double shown = stored.level;
        m_units.FromDBmV(&shown);
        PlanLimitValues l = m_tabLimit;
        if (l.level == DetailShownLevel(shown))
            l.level = stored.level; // the level as shown: the stored value stays exact
        else
            m_units.ToDBmV(&l.level);
        stored = l;
        return;
    }
    double shown = m_work.arch.level;
    m_units.FromDBmV(&shown);
    PlanArchValues a = m_tabArch;
    if (a.level == DetailShownLevel(shown))
        a.level = m_work.arch.level;
    else
        m_units.ToDBmV(&a.level);
    m_work.arch = a;
}

// Checks and commits the old tab before showing the new one; returns FALSE and stays where it is
// when the index is out of range or a value is refused. General fields are checked too, but remain
// in their controls, which LoadTab does not overwrite.
BOOL CMonitoringPlanDetailDlg::ChangeTab(int nTab)
{
    if (nTab < 0 || nTab > 4)
        return FALSE;
    if (!UpdateData(TRUE))
        return FALSE;
    CommitTab();
    // Only now may the index change: CommitTab stores under m_nTab, so switching from tab 0 to 2
    // any earlier would put the values of tab 0 into threshold 3.
    m_nTab = nTab;
    if (m_c.tabs->currentIndex() != nTab)
    {
        const QSignalBlocker block(m_c.tabs);
        m_c.tabs->setCurrentIndex(nTab);
    }
    LoadTab();
    return TRUE;
}

void CMonitoringPlanDetailDlg::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    if (m_nMode != MODE_DEFAULT)
    {
        // Rounding comes before the duplicate check and is written back to the edit, so the check
        // compares the frequency that will be stored and the user sees that value.
        m_params.frequency = RoundPlanFrequency(m_params.frequency, m_dMinFreq, m_dMaxFreq);
        DetailSetText(m_c.freq, PlanEditorNumber(m_params.frequency, 3));
    }
    // m_work.params.frequency still holds the frequency as loaded, because the new one is copied
    // only after this check.
    if (m_pPlan && IsPlanDuplicate(*m_pPlan, m_nMode, m_params.frequency, m_work.params.frequency))
    {
        (void)zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_PLANED_DUPLICATE), zp::ui::MB_OK);
        if (m_nMode == MODE_EDIT)
            m_c.freq->Edit()->setFocus();
        return;
    }
    CommitTab();
    EndDialog(zp::ui::IDOK);
    m_work.params.frequency = m_params.frequency;
    m_work.params.dwell = m_params.dwell;
    m_work.params.detMode = m_params.detMode;
    m_work.params.rbw = m_params.rbw;
    m_work.params.vbw = m_params.vbw;
    // Without a measurement the result stays in m_work and nothing is written to the plan here.
    if (m_pMeasurement)
        (void)WriteChangedPlanGroups(*m_pMeasurement, m_work);
}

// Saves the current measurement and loads its neighbour, with nStep -1 for back and 1 for forward.
// The target is checked first, so a step past either end leaves the controls unread. Refused input
// or a duplicate frequency keeps the current measurement open.
void CMonitoringPlanDetailDlg::Step(int nStep)
{
    if (m_nMode != MODE_EDIT || !m_pPlan)
        return;
    const int nTarget = m_nItem + nStep;
    if (nTarget < 0 || nTarget >= static_cast<int>(m_listSlots.size()))
        return;
    if (!UpdateData(TRUE))
        return;
    // No 5 kHz rounding on this path.
    if (IsPlanDuplicate(*m_pPlan, MODE_EDIT, m_params.frequency, m_work.params.frequency))
    {
        (void)zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_PLANED_DUPLICATE), zp::ui::MB_OK);
        m_c.freq->Edit()->setFocus();
        return;
    }
    CommitTab();
    m_work.params.frequency = m_params.frequency;
    m_work.params.dwell = m_params.dwell;
    m_work.params.detMode = m_params.detMode;
    m_work.params.rbw = m_params.rbw;
    m_work.params.vbw = m_params.vbw;
    // The write goes to the measurement being left, so it has to happen before m_pMeasurement
    // moves on. Accepted values reach the plan at each step and not only at OK.
    if (m_pMeasurement)
        (void)WriteChangedPlanGroups(*m_pMeasurement, m_work);
    m_nItem = nTarget;
    m_pMeasurement = &m_pPlan->GetAt(m_listSlots[static_cast<size_t>(m_nItem)]);
    Load();
    UpdateStepButtons();
}
