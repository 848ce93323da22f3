// "New Measurement Series" (dialog 163): start, stop and step of a series that must fit the card's band
// and the plan's free slots (CheckPlanSeries decides). Modal; GUI thread.
#pragma once

#include "Client/Aldmoor/PlanEditor/PlanEditorRules.h"
#include "Ui/Dialog.h"

class CPlanSpinEdit;

class CMonitoringPlanNewDlg : public zp::ui::CDialog
{
public:
    explicit CMonitoringPlanNewDlg(QWidget* parent = nullptr);
    ~CMonitoringPlanNewDlg() override;

    // The band; start becomes the lowest and stop the highest frequency.
    void SetFreqRange(double dMin, double dMax);
    void SetCount(int nPresent) { m_nPresent = nPresent; }
    void SetValues(double start, double stop, double step) { m_values = {start, stop, step}; }
    void GetValues(double& start, double& stop, double& step) const
    {
        start = m_values.start;
        stop = m_values.stop;
        step = m_values.step;
    }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    CPlanSpinEdit* m_pStart;
    CPlanSpinEdit* m_pStop;
    CPlanSpinEdit* m_pStep;
    PlanSeriesValues m_values;
    int m_nPresent = 0;
    double m_dMinFreq = 0.0;
    double m_dMaxFreq = 0.0;
};
