// The monitoring plan report of one port: a summary of its current plan and one row per measured
// frequency with its settings, its four threshold limits and its interval limit, read from the front's
// port manager and published with template 29. GUI thread.
#pragma once

#include "Client/Aldmoor/Reports/ReportDriver.h"

#include "Com/Guid.h"
#include "Com/HResult.h"

#include <memory>
#include <vector>

namespace Zephrin::Brenmarsh
{
class IMonitoringPlanEditPrx;
class IJBNPortPropertiesPrx;
} // namespace Zephrin::Brenmarsh
namespace zp::remote
{
class CRemoteObject;
}

// The front's JBNPortManager, whose interfaces the report reads.
inline constexpr CLSID kPlanReportPortManager = MakeGuid("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}");

class CMonitoringPlanReport
{
public:
    // portManager: the class whose objects serve the port (the front's; a test names another).
    explicit CMonitoringPlanReport(const CLSID& portManager = kPlanReportPortManager);
    // Leaves the keep-alive list and releases both server objects, then the document.
    virtual ~CMonitoringPlanReport();
    CMonitoringPlanReport(const CMonitoringPlanReport&) = delete;
    CMonitoringPlanReport& operator=(const CMonitoringPlanReport&) = delete;

    // Builds and publishes the report of the port's plan; a failure is shown and publishes nothing.
    void Build(long lPortUid);
    // Both interfaces of the front's port manager, each entered into the keep-alive list; a failure is
    // shown and answered.
    HRESULT Connect();

    // The limit cell: "------" for a limit that is off, else the level in the user's units after "<" (below)
    // or ">" (above).
    static std::string LimitCell(short state, short relationalOp, double levelDBmV, int nUnits);

private:
    void Release();

    CLSID m_portManager;
    std::vector<int> m_aOrder;
    CReportDriver m_report;
    std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx> m_pPlanEdit;
    DWORD m_dwPlanPing = 0;
    std::shared_ptr<zp::remote::CRemoteObject> m_pPlanUnknown;
    std::shared_ptr<Zephrin::Brenmarsh::IJBNPortPropertiesPrx> m_pPortProps;
    DWORD m_dwPropsPing = 0;
    std::shared_ptr<zp::remote::CRemoteObject> m_pPropsUnknown;
};
