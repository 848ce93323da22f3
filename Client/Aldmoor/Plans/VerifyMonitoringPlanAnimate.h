// Whether ports have a valid monitoring plan, asked of the central server on a worker thread behind the
// progress dialog ("Monitoring View" / "Verifying Monitoring Plan..."), before the live view
// (CVerifyMonitoringPlanAnimate: one port) or the 3D view (C3DVerifyMonitoringPlanAnimate: the selected
// ports, which must lie under one control unit). The worker gets copies of the proxies (thread-safe) and
// calls them directly from its plain thread; the GUI thread paints meanwhile.
#pragma once

#include "Client/Aldmoor/Tree/HierarchyElement.h"
#include "Com/HResult.h"
#include "Common/AnimateDialogMgr.h"

#include <memory>
#include <string>
#include <vector>

namespace Zephrin::Brenmarsh
{
class IMonitoringPlanEditPrx;
}
namespace Zephrin::Pimbrook
{
class IHierarchyPrx;
}

class CVerifyMonitoringPlanAnimate : public CAnimateDialogMgr
{
public:
    explicit CVerifyMonitoringPlanAnimate(QWidget* parent = nullptr) : CAnimateDialogMgr(parent) {}
    ~CVerifyMonitoringPlanAnimate() override;

    // The dialog's tick: the worker started and waited for, the dialog ended.
    BOOL Execute() override;
    // Checks one port; returns when the dialog has closed, the result in m_hrResult.
    virtual void Execute(std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx> pPlanEdit, long lUid);
    // The worker's body.
    virtual void Verify();

    HRESULT m_hrResult = E_UNEXPECTED;
    long m_lUID = -1;

protected:
    std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx> m_pPlanEdit;
    int m_nToken = 0;
};

class C3DVerifyMonitoringPlanAnimate : public CVerifyMonitoringPlanAnimate
{
public:
    explicit C3DVerifyMonitoringPlanAnimate(QWidget* parent = nullptr) : CVerifyMonitoringPlanAnimate(parent)
    {
    }
    ~C3DVerifyMonitoringPlanAnimate() override;

    // Checks the selected ports (a copy of the selection is kept for the results).
    void Execute3D(std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx> pPlanEdit,
                   std::shared_ptr<Zephrin::Pimbrook::IHierarchyPrx> pHierarchy,
                   const std::vector<CHierarchyElement>& selection);
    void Verify() override;

    // The same-unit flag, the result, and for the valid ports in selection order their UIDs, card UIDs and
    // names, then the valid, invalid and total counts.
    void GetResults(BOOL& bSameUnit, HRESULT& hr, std::vector<long>& uids, std::vector<long>& cardUids,
                    std::vector<std::string>& names, int& nValid, int& nInvalid, int& nTotal) const;

    BOOL m_bSameUnit = FALSE;
    std::vector<int> m_validIndexes;

private:
    std::vector<CHierarchyElement> m_selection;
    std::shared_ptr<Zephrin::Pimbrook::IHierarchyPrx> m_pHierarchy;
};
