// The reports' progress operations: each report runs behind a small modal progress dialog (animation 209,
// a tick each second, no Cancel, one shot) whose first tick builds the report(s) and ends the dialog. The
// busy flag keeps a tick that arrives while the work still runs (a message box of the work pumps the
// messages) from starting the work again. The caller makes the operation, calls Start (which returns when
// the dialog has closed) and destroys it. GUI thread.
#pragma once

#include "Client/Aldmoor/Reports/MonitoringPlanReport.h"
#include "Client/Aldmoor/Tree/HierarchyElement.h"
#include "Common/AnimateDialogMgr.h"

#include <array>

class CCmdProc;
class QWidget;

// The system configuration report, through the device tree's report function (the pane factory's).
class CSysConfigReportAnimate : public CAnimateDialogMgr
{
public:
    ~CSysConfigReportAnimate() override = default;
    BOOL Execute() override;
    virtual void Start(QWidget* pView);

private:
    QWidget* m_pView = nullptr;
    BOOL m_bBusy = FALSE;
};

// The configuration reports of the selected control units, cards, ports and modems, one report session
// each, in selection order, through the processors' WriteConfigReport; other elements are skipped.
class CElementCfgReportAnimate : public CAnimateDialogMgr
{
public:
    // The router's processors in the order control unit, modem, card, port.
    using Processors = std::array<CCmdProc*, 4>;

    ~CElementCfgReportAnimate() override = default;
    BOOL Execute() override;
    virtual void Start(const Processors& processors, const CHierarchyElementArray& selection);

private:
    Processors m_pProcessors{};
    CHierarchyElementArray m_selection;
    BOOL m_bBusy = FALSE;
};

// The monitoring plan report of one port.
class CMPReportAnimate : public CAnimateDialogMgr
{
public:
    ~CMPReportAnimate() override = default;
    BOOL Execute() override;
    virtual void Start(long nPortUid);

private:
    CMonitoringPlanReport m_report;
    long m_nPortUid = 0;
    BOOL m_bBusy = FALSE;
};

// The device tree's system configuration report as the stand-in tree runs it: the session tested at the
// security server (privilege 0); "logged off" shown when that fails, else the report.
void WriteTreeSystemConfigReport();
