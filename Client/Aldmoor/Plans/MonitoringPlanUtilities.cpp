/*
 * Looks up the frequency range and model of a port's card, and copies one port's monitoring plan
 * onto other ports. A port's card is found as its parent in the client's hierarchy table. CopyPlan
 * loads the source into a plan that stays for any number of pastes; each PastePlan loads the
 * target into a second plan, empties it once overwriting is agreed, fills it from the copy and
 * saves it. The card-properties proxy is shared by the whole process, while the plan interface is
 * held by each object.
 */
#include "Client/Aldmoor/Plans/MonitoringPlanUtilities.h"

#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Plans/MPPasteAllDlg.h"
#include "Client/Aldmoor/Plans/PlanIds.h"
#include "Client/Aldmoor/Reports/ReportIds.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ServerVersion.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibPlans.h"

#include <Ice/Proxy.h>

#include <cstdio>

namespace B = Zephrin::Brenmarsh;

namespace
{
// Null until SetJbnPropertiesInterface is called; GetJbnFreqRange then leaves the caller's limits
// alone.
std::shared_ptr<B::IJBNPropertiesPrx> g_pJbnProperties;

// Returns -1 for a port the table does not hold; GetJbnFreqRange passes that value on as the card
// id.
long PlanParentOf(long lUid)
{
    const CHierarchyNode* node = GetHierarchyTable().Find(lUid);
    return node ? node->m_lParentUID : -1;
}
} // namespace

BOOL GetJbnFreqRange(long lPortUid, double& dMinFreq, double& dMaxFreq)
{
    const long lCard = PlanParentOf(lPortUid);
    if (!IsServerVersionAtLeast(2, 3, 7))
    {
        dMinFreq = 5.0;
        dMaxFreq = 65.0;
        return TRUE;
    }
    // The local copy keeps the proxy alive for the whole call, even if the global is replaced
    // meanwhile.
    const auto properties = g_pJbnProperties;
    if (!properties)
        return TRUE;
    const int token = static_cast<int>(GetSecurityToken());
    // The call works on copies that start with the caller's values, so a failure cannot leave the
    // outputs half changed.
    double lo = dMinFreq, hi = dMaxFreq;
    const HRESULT hr = zp::remote::Modal(
        [&]
        { return static_cast<HRESULT>(properties->GetFreqRange(token, static_cast<int>(lCard), lo, hi)); });
    if (FAILED(hr))
        return FALSE;
    dMinFreq = lo;
    dMaxFreq = hi;
    return TRUE;
}

BOOL GetJbnModelName(long lPortUid, std::string& strModel)
{
    if (const CHierarchyNode* card = GetHierarchyTable().Find(PlanParentOf(lPortUid)))
        strModel = card->m_strModel;
    return TRUE;
}

void SetJbnPropertiesInterface(std::shared_ptr<B::IJBNPropertiesPrx> pProperties)
{
    g_pJbnProperties = std::move(pProperties);
}

CMonitoringPlanUtilities::CMonitoringPlanUtilities(const CLSID& portManager)
{
    AddPlanStrings();
    zp::remote::RemoteQI qi{"IMonitoringPlanEdit", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(portManager, GetServerName(), 1, &qi, &object);
    // Creating the object and obtaining the interface have separate results; the second counts
    // only once the first has succeeded.
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr) || !qi.itf)
    {
        // A null interface with a success code is turned into an error, so the box never shows a
        // success code.
        if (SUCCEEDED(hr))
            hr = E_NOINTERFACE;
        char code[32];
        std::snprintf(code, sizeof code, zp::ui::LoadResString(IDS_HRESULT_FORMAT).c_str(),
                      static_cast<unsigned>(hr));
        zp::ui::UiMessageBox(
            nullptr, FormatMessageText(zp::ui::LoadResString(IDS_SERVER_NO_RESPONSE), {code}), zp::ui::MB_OK);
        return;
    }
    // An unchecked cast makes no remote call to confirm the type; it relies on the interface name
    // requested above.
    m_pPlanEdit = Ice::uncheckedCast<B::IMonitoringPlanEditPrx>(qi.itf);
    (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
    (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), GetClientAuthInfo());
    m_pUnknown = std::move(object);
    // The list is given a raw pointer, so the destructor has to unregister it before releasing the
    // object.
    m_dwPingCookie = RegisterPingInterface("IZephrinPingZP", m_pUnknown.get());
}

CMonitoringPlanUtilities::CMonitoringPlanUtilities(std::shared_ptr<B::IMonitoringPlanEditPrx> pPlanEdit)
    : m_pPlanEdit(std::move(pPlanEdit))
{
    AddPlanStrings();
}

CMonitoringPlanUtilities::~CMonitoringPlanUtilities()
{
    // Empty after a failed connection or when the interface was passed in; no cookie was obtained
    // in those cases.
    if (m_pUnknown)
        UnregisterPingInterface(m_dwPingCookie);
    m_pPlanEdit.reset();
    m_pUnknown.reset();
}

// Replaces any earlier copy. The source id is stored even when the load fails, but PastePlan then
// refuses to run.
BOOL CMonitoringPlanUtilities::CopyPlan(long lPortUid)
{
    m_lSourceUID = lPortUid;
    m_bCopyLoaded = m_copyPlan.GetLatest(lPortUid, m_pPlanEdit, TRUE);
    return m_bCopyLoaded;
}

// Both limits are inclusive and belong to the latest paste target.
BOOL CMonitoringPlanUtilities::IsInFreqRange(double frequency) const
{
    return m_dMinFreq <= frequency && frequency <= m_dMaxFreq ? TRUE : FALSE;
}

HRESULT CMonitoringPlanUtilities::PastePlan(long lPortUid, const std::string& strPortName, BOOL bLastTarget,
                                            BOOL& bYesToAll)
{
    // Nothing copied, or the copy's load failed: its empty plan would wipe the target.
    if (!m_bCopyLoaded)
        return E_FAIL;
    m_lTargetUID = lPortUid;
    // Cleared first so that a failed range query cannot leave the previous target's limits in
    // force.
    m_dMinFreq = 0.0;
    m_dMaxFreq = 0.0;
    (void)GetJbnFreqRange(m_lTargetUID, m_dMinFreq, m_dMaxFreq);
    if (!m_workPlan.GetLatest(m_lTargetUID, m_pPlanEdit, TRUE))
        return E_FAIL; // the model has shown why; the target's plan is not known, so it is not replaced
    if (m_lTargetUID == m_lSourceUID)
        return S_OK;

    // The question is asked once, at the first measurement found; an empty target is filled
    // without asking.
    bool bDecided = false;
    CMonitoringPlanIter targetPresent(m_workPlan, CMonitoringPlanIter::MP_ITER_PRESENT);
    for (int i = targetPresent.Next(); i >= 0; i = targetPresent.Next())
    {
        if (!bDecided)
        {
            bDecided = true;
            bool bOverwrite = false;
            // An earlier Yes to All skips the question. The last target gets a plain Yes/No box
            // with No as the default, since no further port is left for a "to all" answer.
            if (bYesToAll)
                bOverwrite = true;
            else if (bLastTarget)
                bOverwrite =
                    zp::ui::UiMessageBox(
                        nullptr,
                        FormatMessageText(zp::ui::LoadResString(IDS_PLAN_PASTE_OVERWRITE), {strPortName}),
                        zp::ui::MB_YESNO | zp::ui::MB_DEFBUTTON2) == zp::ui::IDYES;
            else
            {
                CMPPasteAllDlg dlg(strPortName);
                const int answer = dlg.DoModal();
                // Yes and Yes to All overwrite; No, Escape, the close box and a dialog that could not be
                // shown keep the target's plan.
                bOverwrite = answer == zp::ui::IDOK || answer == IDC_MP_PASTE_YES_TO_ALL;
                if (answer == IDC_MP_PASTE_YES_TO_ALL)
                    bYesToAll = TRUE;
            }
            if (!bOverwrite)
                return S_OK;
        }
        // Deletes from the local plan; the server keeps its own until Save.
        m_workPlan.DeleteMeasurement(i);
    }

    CMonitoringPlanIter copyPresent(m_copyPlan, CMonitoringPlanIter::MP_ITER_PRESENT);
    for (int i = copyPresent.Next(); i >= 0; i = copyPresent.Next())
    {
        const CMPMeasurement& m = m_copyPlan.GetAt(i);
        // One unsuitable frequency stops the whole paste before Save. With limits of 5.0 to 65.0,
        // a copied 70.0 leaves the target's server plan as it was.
        if (!IsInFreqRange(m.GetRecord()->freq))
        {
            char text[512];
            std::snprintf(text, sizeof text, zp::ui::LoadResString(IDS_PLAN_BAD_FREQUENCY).c_str(),
                          m_dMinFreq, m_dMaxFreq);
            zp::ui::UiMessageBox(nullptr, text, zp::ui::MB_OK | zp::ui::MB_ICONSTOP);
            return E_FAIL;
        }
        (void)m_workPlan.AddMeasurement(m);
    }
    std::string version, creator, modifier;
    std::time_t changed = 0;
    long ack1 = 0, ack2 = 0, ack3 = 0, ack4 = 0, ackInterval = 0, enabled = 0;
    // Version, creator, change time and modifier are read because the call returns them, but only
    // the enabled flag and acknowledge values go to the target.
    m_copyPlan.GetHeaderInfo(version, creator, changed, modifier, ack1, ack2, ack3, ack4, ackInterval,
                             enabled);
    m_workPlan.SetHeaderInfo(enabled, ack1, ack2, ack3, ack4, ackInterval);
    return m_workPlan.Save(m_lTargetUID, m_pPlanEdit, TRUE);
}
