/*
 * Edits several measurements through one merged set of fields, m_fields. AddMeasurement must run
 * for each of them before the dialog opens; it merges the values and keeps a copy next to its slot
 * number. While the dialog is open, the combo boxes and the Enable box change m_fields at once,
 * whereas the spin edits only raise a typed flag and are read later by DoDataExchange. ChangeTab
 * and OnOK both read and check the current tab first, and OnOK then applies m_fields to the copies
 * and writes them to the plan.
 */
#include "Client/Aldmoor/PlanEditor/MonitoringPlanDetailMultiDlg.h"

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
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

namespace
{
// A field without a known value becomes empty text, which DoDataExchange does not read as a
// number.
void MultiShow(CPlanSpinEdit* edit, const PlanMergedField& field, int nDecimals)
{
    edit->Edit()->setText(field.IsKnown() ? QString::fromStdString(PlanEditorNumber(field.value, nDecimals))
                                          : QString());
}

// The value doubles as the row index; index -1 selects no row, so a field that differs shows
// blank.
void MultiShow(QComboBox* combo, const PlanMergedField& field)
{
    combo->setCurrentIndex(field.IsKnown() ? static_cast<int>(field.value) : -1);
}
} // namespace

CMonitoringPlanDetailMultiDlg::CMonitoringPlanDetailMultiDlg(QWidget* parent) : CDialog(parent)
{
    AddPlanEditorStrings();
    setWindowTitle("Measurement Configuration");
}

CMonitoringPlanDetailMultiDlg::~CMonitoringPlanDetailMultiDlg() = default;

void CMonitoringPlanDetailMultiDlg::AddMeasurement(int nSlot, const CMPMeasurement& measurement)
{
    // Merge already needs the units and OnInitDialog runs later, so the first call fetches them.
    if (m_copies.empty())
        m_units = PlanEditorUnits();
    m_fields.Merge(measurement, m_units);
    // The two vectors grow in step: OnOK pairs copy and slot by index.
    m_copies.emplace_back(measurement);
    m_slots.push_back(nSlot);
}

BOOL CMonitoringPlanDetailMultiDlg::OnInitDialog()
{
    m_units = PlanEditorUnits();
    // The frequency box is cleared and disabled below, so no card range is passed.
    m_c.Build(this, 0.0, 0.0, m_units);
    m_c.prev->hide();
    m_c.next->hide();
    m_c.prev->setEnabled(false);
    m_c.next->setEnabled(false);
    m_c.freq->Edit()->clear();
    m_c.freq->setEnabled(false);
    connect(m_c.ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_c.tabs, &QTabBar::currentChanged, this,
            [this](int nTab)
            {
                if (nTab == m_nTab)
                    return;
                if (!ChangeTab(nTab))
                {
                    // The bar has already moved when currentChanged arrives, so a refused change
                    // must be put back; the blocker keeps that from emitting the signal again.
                    const QSignalBlocker block(m_c.tabs);
                    m_c.tabs->setCurrentIndex(m_nTab);
                }
            });
    // textEdited fires for typing but not for setText, so filling an edit with MultiShow raises no
    // flag. Stepping is reported separately through onSpin.
    auto typed = [this](CPlanSpinEdit* edit, bool& flag)
    {
        connect(edit->Edit(), &QLineEdit::textEdited, this, [&flag] { flag = true; });
        edit->onSpin = [&flag] { flag = true; };
    };
    typed(m_c.dwell, m_bTypedDwell);
    typed(m_c.level, m_bTypedLevel);
    typed(m_c.z, m_bTypedZ);
    typed(m_c.x, m_bTypedX);
    typed(m_c.y, m_bTypedY);
    typed(m_c.archLevel, m_bTypedArchLevel);
    // activated fires only for a choice made by the user, so the setCurrentIndex calls in
    // MultiShow do not mark a field as changed.
    connect(m_c.detector, &QComboBox::activated, this, [this](int i) { m_fields.detector.Change(i); });
    connect(m_c.rbw, &QComboBox::activated, this, [this](int i) { m_fields.rbw.Change(i); });
    connect(m_c.vbw, &QComboBox::activated, this, [this](int i) { m_fields.vbw.Change(i); });
    connect(m_c.trigger, &QComboBox::activated, this,
            [this](int i)
            {
                // Tabs 0 to 3 index the threshold limits; tab 4 is the interval and has its own
                // trigger box.
                if (m_nTab < 4)
                    m_fields.limits[m_nTab].trigger.Change(i);
            });
    connect(m_c.statistic, &QComboBox::activated, this, [this](int i) { m_fields.arch.statistic.Change(i); });
    connect(m_c.archTrigger, &QComboBox::activated, this, [this](int i) { m_fields.arch.trigger.Change(i); });
    connect(m_c.enable, &QCheckBox::clicked, this,
            [this]
            {
                PlanMergedField& state = m_nTab < 4 ? m_fields.limits[m_nTab].state : m_fields.arch.state;
                const Qt::CheckState s = m_c.enable->checkState();
                if (s == Qt::PartiallyChecked)
                {
                    // Back to the indeterminate state: unchanged, and mixed again.
                    state.changed = false;
                    state.mixed = true;
                    return;
                }
                state.Change(s == Qt::Checked ? 1.0 : 0.0);
            });
    // These four lie outside the tabs, so they are filled once here and not in LoadTab.
    MultiShow(m_c.dwell, m_fields.dwell, 0);
    MultiShow(m_c.detector, m_fields.detector);
    MultiShow(m_c.rbw, m_fields.rbw);
    MultiShow(m_c.vbw, m_fields.vbw);
    LoadTab();
    return TRUE;
}

void CMonitoringPlanDetailMultiDlg::LoadTab()
{
    const bool bInterval = m_nTab == 4;
    m_c.ShowInterval(bInterval);
    const PlanMergedField& state = bInterval ? m_fields.arch.state : m_fields.limits[m_nTab].state;
    // The third state is offered only while the field is mixed; a shared value toggles between on
    // and off.
    m_c.enable->setTristate(state.mixed);
    if (state.IsKnown())
        m_c.enable->setCheckState(state.value != 0 ? Qt::Checked : Qt::Unchecked);
    else
        m_c.enable->setCheckState(Qt::PartiallyChecked);
    if (bInterval)
    {
        MultiShow(m_c.statistic, m_fields.arch.statistic);
        MultiShow(m_c.archTrigger, m_fields.arch.trigger);
        MultiShow(m_c.archLevel, m_fields.arch.level, 2);
    }
    else
    {
        const PlanMergedLimit& l = m_fields.limits[m_nTab];
        MultiShow(m_c.trigger, l.trigger);
        MultiShow(m_c.level, l.level, 2);
        MultiShow(m_c.z, l.z, 0);
        MultiShow(m_c.x, l.x, 0);
        MultiShow(m_c.y, l.y, 0);
    }
    // The flags speak for the tab now shown. A level typed on tab 0 must not count as typed on tab
    // 1. Dwell is left out because it belongs to no tab.
    m_bTypedLevel = m_bTypedZ = m_bTypedX = m_bTypedY = m_bTypedArchLevel = false;
}

void CMonitoringPlanDetailMultiDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    if (!dx.IsSaving())
        return;
    // Only the edits typed into are read; one left blank after typing keeps what it had.
    auto blank = [this](int nID)
    { return static_cast<QLineEdit*>(GetDlgItem(nID))->text().trimmed().isEmpty(); };
    std::uint32_t dwell = 0, z = 0, x = 0, y = 0;
    double level = 0.0, archLevel = 0.0;
    double lo = 0.0, hi = 0.0;
    // Without a level range for the unit, neither level edit is read.
    const bool bLevels = PlanLevelRange(m_units.GetUnits(), lo, hi);
    const bool bDwell = m_bTypedDwell && !blank(IDC_MEAS_DWELL);
    if (bDwell)
        dx.Value(IDC_MEAS_DWELL, dwell, 0, 100000);
    const bool bThreshold = m_nTab < 4;
    const bool bLevel = bThreshold && bLevels && m_bTypedLevel && !blank(IDC_MEAS_LEVEL);
    const bool bZ = bThreshold && m_bTypedZ && !blank(IDC_MEAS_Z);
    const bool bX = bThreshold && m_bTypedX && !blank(IDC_MEAS_X);
    const bool bY = bThreshold && m_bTypedY && !blank(IDC_MEAS_Y);
    const bool bArch = !bThreshold && bLevels && m_bTypedArchLevel && !blank(IDC_MEAS_ARCH_LEVEL);
    if (bLevel)
        dx.Value(IDC_MEAS_LEVEL, level, lo, hi);
    if (bZ)
        dx.Value(IDC_MEAS_Z, z, 0, 1000);
    if (bX)
        dx.Value(IDC_MEAS_X, x, 0, 1000);
    if (bY)
        dx.Value(IDC_MEAS_Y, y, 0, 1000);
    if (bArch)
        dx.Value(IDC_MEAS_ARCH_LEVEL, archLevel, lo, hi);
    // Nothing is stored until each value read has passed. After a failure m_fields and the typed
    // flags stay as they were, so the next attempt reads the same edits again.
    if (dx.Failed())
        return;
    if (bDwell)
        m_fields.dwell.Change(dwell);
    if (bThreshold)
    {
        PlanMergedLimit& l = m_fields.limits[m_nTab];
        if (bLevel)
            l.level.Change(level);
        if (bZ)
            l.z.Change(z);
        if (bX)
            l.x.Change(x);
        if (bY)
            l.y.Change(y);
    }
    else if (bArch)
        m_fields.arch.level.Change(archLevel);
    m_bTypedDwell = false;
    m_bTypedLevel = m_bTypedZ = m_bTypedX = m_bTypedY = m_bTypedArchLevel = false;
}

// CheckXY returns 0 when the tab is valid, a positive string id for a fixed message, or a negative
// number for the message built from Y and X.
BOOL CMonitoringPlanDetailMultiDlg::CheckTab()
{
    if (m_nTab >= 4)
        return TRUE;
    const int nRule = m_fields.CheckXY(m_nTab);
    if (nRule == 0)
        return TRUE;
    const PlanMergedLimit& l = m_fields.limits[m_nTab];
    const std::string text = nRule > 0 ? zp::ui::LoadResString(static_cast<UINT>(nRule))
                                       : PlanTotalMeasurementsText(static_cast<unsigned long>(l.y.value),
                                                                   static_cast<unsigned long>(l.x.value));
    (void)zp::ui::UiMessageBox(this, text, zp::ui::MB_OK);
    // Only the "enter violations" rule puts the focus on X; other results, the negative one
    // included, go to Y.
    const int nFocus = nRule == static_cast<int>(IDS_PLANED_ENTER_VIOLATIONS) ? IDC_MEAS_X : IDC_MEAS_Y;
    GetDlgItem(nFocus)->setFocus();
    return FALSE;
}

BOOL CMonitoringPlanDetailMultiDlg::ChangeTab(int nTab)
{
    if (nTab < 0 || nTab > 4)
        return FALSE;
    // Both calls work on m_nTab, which is still the tab being left, so it may change only after
    // them.
    if (!UpdateData(TRUE) || !CheckTab())
        return FALSE;
    m_nTab = nTab;
    // The bar is already there when the user clicked a tab; only a direct call has to move it.
    if (m_c.tabs->currentIndex() != nTab)
    {
        const QSignalBlocker block(m_c.tabs);
        m_c.tabs->setCurrentIndex(nTab);
    }
    LoadTab();
    return TRUE;
}

void CMonitoringPlanDetailMultiDlg::OnOK()
{
    if (!UpdateData(TRUE) || !CheckTab())
        return;
    // The same merged changes go into each copy, then the copy goes back to the slot it came from.
    for (size_t i = 0; i < m_copies.size(); ++i)
    {
        m_fields.Apply(m_copies[i], m_units);
        if (m_pPlan)
            m_pPlan->SetAt(m_slots[i], m_copies[i]);
    }
    m_copies.clear();
    m_slots.clear();
    m_bApplied = TRUE;
    EndDialog(zp::ui::IDOK);
}

void CMonitoringPlanDetailMultiDlg::OnCancel()
{
    // Nothing has reached the plan yet: changes made so far exist only in m_fields.
    m_bApplied = FALSE;
    EndDialog(zp::ui::IDCANCEL);
}
