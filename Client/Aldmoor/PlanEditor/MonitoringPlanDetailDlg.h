// "Measurement Configuration" (dialog 107) for one measurement: a new one (mode 0, a copy of the default
// measurement), an existing one of the editor's list with stepping to its neighbours (mode 1), or the
// port's default measurement (mode 2). The tabs hold the four thresholds and the interval threshold; a tab
// change is refused while the current tab does not validate. OK rounds the frequency to 5 kHz, checks for
// a duplicate and writes back only the groups that changed. Modal; GUI thread.
#pragma once

#include "Client/Aldmoor/PlanEditor/PlanEditorRules.h"
#include "Common/UnitsOfMeasure.h"
#include "Ui/Dialog.h"

#include <vector>

class CMonitoringPlan;
class CMPMeasurement;
class CPlanSpinEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabBar;

// The controls of dialog 107, which both measurement editors build alike.
struct CPlanMeasurementControls
{
    CPlanSpinEdit* freq = nullptr;
    CPlanSpinEdit* dwell = nullptr;
    QComboBox* detector = nullptr;
    QComboBox* rbw = nullptr;
    QComboBox* vbw = nullptr;
    QTabBar* tabs = nullptr;
    QCheckBox* enable = nullptr;
    QComboBox* trigger = nullptr;
    CPlanSpinEdit* level = nullptr;
    CPlanSpinEdit* z = nullptr;
    CPlanSpinEdit* x = nullptr;
    CPlanSpinEdit* y = nullptr;
    QComboBox* statistic = nullptr;
    QComboBox* archTrigger = nullptr;
    CPlanSpinEdit* archLevel = nullptr;
    QWidget* thresholdGroup = nullptr;
    QWidget* intervalGroup = nullptr;
    QLabel* levelUnit = nullptr;
    QLabel* archUnit = nullptr;
    QPushButton* prev = nullptr;
    QPushButton* next = nullptr;
    QPushButton* ok = nullptr;

    // Builds them into the dialog (ids, layout, spin stepping for the card's range and the unit).
    void Build(zp::ui::CDialog* dialog, double dMinFreq, double dMaxFreq, const CUnitsOfMeasure& units);
    void ShowInterval(bool bInterval);
};

class CMonitoringPlanDetailDlg : public zp::ui::CDialog
{
public:
    enum
    {
        MODE_NEW = 0,
        MODE_EDIT = 1,
        MODE_DEFAULT = 2,
    };

    explicit CMonitoringPlanDetailDlg(QWidget* parent = nullptr);
    ~CMonitoringPlanDetailDlg() override;

    void SetFreqRange(double dMin, double dMax)
    {
        m_dMinFreq = dMin;
        m_dMaxFreq = dMax;
    }
    void SetMode(int nMode) { m_nMode = nMode; }
    // Modes 0 and 2: the measurement written at OK (not owned).
    void SetMeasurement(CMPMeasurement* pMeasurement) { m_pMeasurement = pMeasurement; }
    // Mode 1: the slots of the editor's list in its order and the item edited.
    void SetList(const std::vector<int>& planSlots, int nItem)
    {
        m_listSlots = planSlots;
        m_nItem = nItem;
    }
    void SetPlan(CMonitoringPlan* pPlan) { m_pPlan = pPlan; }
    int GetItem() const { return m_nItem; }
    const CPlanMeasurementControls& Controls() const { return m_c; }

    // A tab change as the tab bar asks it: FALSE (and the tab stays) when the current tab does not validate.
    BOOL ChangeTab(int nTab);
    // "&<<" (-1) and "&>>" (+1), mode 1.
    void Step(int nStep);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void Load();
    void LoadTab();
    // The current tab's read values into the working copy (a tab whose values are unchanged stays as it was).
    void CommitTab();
    void UpdateStepButtons();

    CPlanMeasurementControls m_c;
    CUnitsOfMeasure m_units;
    PlanMeasurementValues m_work; // the working copy, levels in dBmV
    PlanParameterValues m_params; // what the controls hold
    PlanLimitValues m_tabLimit;   // the current threshold tab as read (level in the display unit)
    PlanArchValues m_tabArch;     // the interval tab as read (level in the display unit)
    int m_nTab = 0;
    double m_dMinFreq = 0.0;
    double m_dMaxFreq = 0.0;
    int m_nItem = -1;
    int m_nMode = MODE_NEW;
    std::vector<int> m_listSlots;
    CMPMeasurement* m_pMeasurement = nullptr;
    CMonitoringPlan* m_pPlan = nullptr;
};
