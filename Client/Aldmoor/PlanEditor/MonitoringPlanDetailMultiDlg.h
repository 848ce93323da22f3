// "Measurement Configuration" (dialog 107) for several measurements at once: each field that all of them
// share shows its value, a field that differs stays blank (a three-state Enable box in its indeterminate
// state), and OK applies only what the user changed (CPlanMergedFields) to every selected measurement.
// Frequency and the enabled flag are not edited here. Modal; GUI thread.
#pragma once

#include "Client/Aldmoor/PlanEditor/MonitoringPlanDetailDlg.h"

#include <vector>

class CMonitoringPlanDetailMultiDlg : public zp::ui::CDialog
{
public:
    explicit CMonitoringPlanDetailMultiDlg(QWidget* parent = nullptr);
    ~CMonitoringPlanDetailMultiDlg() override;

    void SetPlan(CMonitoringPlan* pPlan) { m_pPlan = pPlan; }
    // Before DoModal, once per selected measurement: merged into the fields, a copy kept.
    void AddMeasurement(int nSlot, const CMPMeasurement& measurement);
    // TRUE after OK: every selected slot of the plan has been written.
    BOOL IsApplied() const { return m_bApplied; }
    const CPlanMergedFields& Fields() const { return m_fields; }
    const CPlanMeasurementControls& Controls() const { return m_c; }
    BOOL ChangeTab(int nTab);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void LoadTab();
    // The rules of a threshold tab's X and Y; FALSE after the message.
    BOOL CheckTab();

    BOOL m_bApplied = FALSE;
    CPlanMeasurementControls m_c;
    CUnitsOfMeasure m_units;
    CPlanMergedFields m_fields;
    int m_nTab = 0;
    // Edits typed into (or stepped) since their tab was loaded: dwell, level, Z, X, Y, interval level.
    bool m_bTypedDwell = false;
    bool m_bTypedLevel = false, m_bTypedZ = false, m_bTypedX = false, m_bTypedY = false,
         m_bTypedArchLevel = false;
    std::vector<CMPMeasurement> m_copies;
    std::vector<int> m_slots;
    CMonitoringPlan* m_pPlan = nullptr;
};
