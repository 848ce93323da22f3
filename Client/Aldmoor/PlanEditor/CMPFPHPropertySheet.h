// The wizard that makes a plan from a performance-history export: the file page, one page per threshold
// and the interval-threshold page (Back, Next, Finish), each with the list of the steps at its left under
// the wizard's picture, the current step highlighted. The pages fill the five settings as the user leaves
// them forward; GeneratePlan then replaces the plan's measurements (CCMPFPHParser). Modal; GUI thread.
#pragma once

#include "Client/Aldmoor/PlanEditor/HistoryPlanParser.h"
#include "Ui/PropertyPage.h"
#include "Ui/PropertySheet.h"

#include <memory>
#include <string>

class CCMPFPHPropertySheet;
class CMonitoringPlan;
class CNewLabel;
class CPlanSpinEdit;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

// The base of the six pages: the picture and the step list at the left, the page's own controls at the
// right.
class CCMPFPHPage : public zp::ui::CPropertyPage
{
public:
    CCMPFPHPage(CCMPFPHPropertySheet* pSheet, const std::string& caption, int nStep);
    CNewLabel* GetStepLabel() const { return m_pStepLabel; }

protected:
    QWidget* Body() const { return m_pBody; }
    CCMPFPHPropertySheet* m_pWizard;

private:
    QWidget* m_pBody;
    CNewLabel* m_pStepLabel = nullptr;
};

class CCMPFPHFileSelectPage : public CCMPFPHPage
{
public:
    explicit CCMPFPHFileSelectPage(CCMPFPHPropertySheet* pSheet);
    BOOL OnSetActive() override;
    int OnWizardNext() override;
    void OnBrowse();
    QLineEdit* GetPathEdit() const { return m_pPath; }
    BOOL IsLoaded() const { return m_bLoaded; }

private:
    void OnPathEdited();

    QLineEdit* m_pPath;
    BOOL m_bLoaded = FALSE;
};

class CCMPFPHThresholdPage : public CCMPFPHPage
{
public:
    // nThreshold 0 to 3.
    CCMPFPHThresholdPage(CCMPFPHPropertySheet* pSheet, int nThreshold);
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    int OnWizardNext() override;

    BOOL m_bEnabled = FALSE;
    double m_dDelta = 0.0;
    int m_nX = 0;
    int m_nY = 0;
    int m_nN = 1;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void EnableControls();

    int m_nThreshold;
    QGroupBox* m_pGroup;
    QCheckBox* m_pEnable;
    CPlanSpinEdit* m_pDelta;
    QComboBox* m_pFollows;
    QComboBox* m_pTriggers;
    CPlanSpinEdit* m_pN;
    CPlanSpinEdit* m_pX;
    CPlanSpinEdit* m_pY;
};

class CCMPFPHThreshold1Page : public CCMPFPHThresholdPage
{
public:
    explicit CCMPFPHThreshold1Page(CCMPFPHPropertySheet* pSheet) : CCMPFPHThresholdPage(pSheet, 0) {}
};
class CCMPFPHThreshold2Page : public CCMPFPHThresholdPage
{
public:
    explicit CCMPFPHThreshold2Page(CCMPFPHPropertySheet* pSheet) : CCMPFPHThresholdPage(pSheet, 1) {}
};
class CCMPFPHThreshold3Page : public CCMPFPHThresholdPage
{
public:
    explicit CCMPFPHThreshold3Page(CCMPFPHPropertySheet* pSheet) : CCMPFPHThresholdPage(pSheet, 2) {}
};
class CCMPFPHThreshold4Page : public CCMPFPHThresholdPage
{
public:
    explicit CCMPFPHThreshold4Page(CCMPFPHPropertySheet* pSheet) : CCMPFPHThresholdPage(pSheet, 3) {}
};

class CCMPFPHIntervalThresholdPage : public CCMPFPHPage
{
public:
    explicit CCMPFPHIntervalThresholdPage(CCMPFPHPropertySheet* pSheet);
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnWizardFinish() override;

    double m_dDelta = 0.0;
    BOOL m_bEnabled = FALSE;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;

private:
    void EnableControls();

    QCheckBox* m_pEnable;
    CPlanSpinEdit* m_pDelta;
    QComboBox* m_pFollows;
    QComboBox* m_pStatistic;
    QComboBox* m_pTriggers;
};

class CCMPFPHPropertySheet : public zp::ui::CPropertySheet
{
public:
    CCMPFPHPropertySheet(QWidget* parent, int iSelectPage);
    ~CCMPFPHPropertySheet() override;

    void SetFreqRange(double dMin, double dMax)
    {
        m_dMinFreq = dMin;
        m_dMaxFreq = dMax;
        m_pParser->SetFreqRange(dMin, dMax);
    }
    // TRUE at once when the file page holds a loaded file; otherwise the parser's load, whose refusal is
    // shown in a "Parse Error" box (FALSE).
    BOOL LoadFile(const std::string& path);
    // The parser's check; its refusal shown in a "Parse Error" box (FALSE).
    BOOL CheckThresholdRange(BOOL bFollowsAbove, double delta, const std::string& name);
    // The plan from the file and the five settings, then "Monitoring Plan successful generated.".
    void GeneratePlan(CMonitoringPlan& plan);

    CMPFPHSettings m_settings;
    CCMPFPHFileSelectPage m_filePage;
    CCMPFPHThreshold1Page m_threshold1Page;
    CCMPFPHThreshold2Page m_threshold2Page;
    CCMPFPHThreshold3Page m_threshold3Page;
    CCMPFPHThreshold4Page m_threshold4Page;
    CCMPFPHIntervalThresholdPage m_intervalPage;
    const CCMPFPHParser& Parser() const { return *m_pParser; }

protected:
    BOOL OnInitDialog() override;

private:
    std::unique_ptr<CCMPFPHParser> m_pParser;
    double m_dMinFreq = 0.0;
    double m_dMaxFreq = 0.0;
};

// The wizard's picture (our own drawing), at its left.
QPixmap HistoryWizardWatermark();
