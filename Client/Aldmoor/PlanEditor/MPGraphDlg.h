// "Monitoring Plan Threshold Graph" (dialog 187): the plan's thresholds over frequency in a 2D chart, one
// check box per threshold that shows or hides its pair of series. Modal; GUI thread.
#pragma once

#include "Client/Aldmoor/PlanEditor/MPGraphData.h"
#include "Ui/Dialog.h"

class QCheckBox;
namespace zp::chart
{
class CChart2D;
}

class CMPGraphDlg : public zp::ui::CDialog
{
public:
    explicit CMPGraphDlg(QWidget* parent = nullptr);
    ~CMPGraphDlg() override;

    void SetPlan(const CMonitoringPlan* pPlan) { m_pPlan = pPlan; }
    void SetFreqRange(double dMin, double dMax)
    {
        m_dMinFreq = dMin;
        m_dMaxFreq = dMax;
    }
    zp::chart::CChart2D* GetChart() const { return m_pChart; }
    // Check box k (1 to 5) clicked: its show flag flips and its pair follows.
    void OnShowThreshold(int nThreshold);

protected:
    BOOL OnInitDialog() override;

private:
    zp::chart::CChart2D* m_pChart = nullptr;
    BOOL m_bShow[5] = {TRUE, TRUE, TRUE, TRUE, TRUE};
    QCheckBox* m_pBoxes[5] = {};
    double m_dMinFreq = 0.0;
    double m_dMaxFreq = 0.0;
    const CMonitoringPlan* m_pPlan = nullptr;
    CMPGraphData m_data;
};
