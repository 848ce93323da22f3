// Copy and paste of monitoring plans (CMonitoringPlanUtilities: the copied plan and the paste of one
// port; the port processor owns one for the life of the client), and the card's frequency range and model
// for the other plan functions and the viewer launches. GUI thread.
#pragma once

#include "Client/Aldmoor/Plans/MonitoringPlan.h"
#include "Com/Guid.h"
#include "Com/HResult.h"
#include "Com/Types.h"

#include <memory>
#include <string>

namespace Zephrin::Brenmarsh
{
class IJBNPropertiesPrx;
class IMonitoringPlanEditPrx;
} // namespace Zephrin::Brenmarsh
namespace zp::remote
{
class CRemoteObject;
}

// The front's port manager, whose IMonitoringPlanEdit the plan functions use.
inline constexpr CLSID kPlanPortManager = MakeGuid("{E1E1F603-5464-11D1-B74D-00A0C909E2DC}");

// The card's range (MHz) of the port: 5.0 to 65.0 from a server before 2.3.7; without a card-properties
// interface TRUE with both outputs as the caller set them; else the card's answer (FALSE when refused).
BOOL GetJbnFreqRange(long lPortUid, double& dMinFreq, double& dMaxFreq);
// The model text of the port's card when the card is in the client's table (else unchanged); TRUE.
BOOL GetJbnModelName(long lPortUid, std::string& strModel);
// The process-wide card-properties interface of GetJbnFreqRange (not owned; null forgets it).
void SetJbnPropertiesInterface(std::shared_ptr<Zephrin::Brenmarsh::IJBNPropertiesPrx> pProperties);

class CMonitoringPlanUtilities
{
public:
    // Connects to the class's IMonitoringPlanEdit on the server (the object in the keep-alive list); a
    // failure is shown and leaves the interface empty.
    explicit CMonitoringPlanUtilities(const CLSID& portManager = kPlanPortManager);
    // Works over the given interface (not pinged): the tests' recording one.
    explicit CMonitoringPlanUtilities(std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx> pPlanEdit);
    virtual ~CMonitoringPlanUtilities();
    CMonitoringPlanUtilities(const CMonitoringPlanUtilities&) = delete;
    CMonitoringPlanUtilities& operator=(const CMonitoringPlanUtilities&) = delete;

    // Loads the port's plan as the copy; the load's result (a failure is shown by the model).
    BOOL CopyPlan(long lPortUid);
    // Pastes the copy onto the port: S_OK also when nothing was to be done or the user kept the plan;
    // E_FAIL when the copy did not load, the target's plan did not load or a copied frequency lies outside
    // the target card's range (nothing sent); else the save's result. bYesToAll is read and set.
    HRESULT PastePlan(long lPortUid, const std::string& strPortName, BOOL bLastTarget, BOOL& bYesToAll);
    BOOL IsInFreqRange(double frequency) const;

    BOOL HasCopy() const { return m_bCopyLoaded; }
    long GetSourceUid() const { return m_lSourceUID; }
    const std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx>& GetPlanEdit() const
    {
        return m_pPlanEdit;
    }

private:
    long m_lSourceUID = 0;
    CMonitoringPlan m_copyPlan;
    // The copy's load succeeded: a failed load leaves an empty plan, whose paste would delete every
    // measurement of the targets.
    BOOL m_bCopyLoaded = FALSE;
    long m_lTargetUID = 0;
    CMonitoringPlan m_workPlan;
    std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx> m_pPlanEdit;
    std::shared_ptr<zp::remote::CRemoteObject> m_pUnknown;
    DWORD m_dwPingCookie = 0;
    double m_dMinFreq = 0.0;
    double m_dMaxFreq = 0.0;
};
