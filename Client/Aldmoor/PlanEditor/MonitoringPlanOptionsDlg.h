// "Options" (dialog 194): who created and last changed the plan, and its five requires-clear flags. The
// caller fills the fields and reads the flags after OK. Modal; GUI thread.
#pragma once

#include "Ui/Dialog.h"

#include <ctime>
#include <string>

class CMonitoringPlanOptionsDlg : public zp::ui::CDialog
{
public:
    explicit CMonitoringPlanOptionsDlg(QWidget* parent = nullptr);
    ~CMonitoringPlanOptionsDlg() override;

    BOOL m_bReadOnly = FALSE;
    std::string m_strLastChangedBy;
    bool m_bClearInterval = false;
    bool m_bClear1 = false;
    bool m_bClear2 = false;
    bool m_bClear4 = false;
    bool m_bClear3 = false;
    std::string m_strCreatedBy;
    std::time_t m_lastChanged = 0; // 0: the plan has none

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;
};
