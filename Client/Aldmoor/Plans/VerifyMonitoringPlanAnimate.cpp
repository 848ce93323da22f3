// No named event and no marshalled streams: the proxies are thread-safe, and
// CAnimateDialogMgr::RunWorker waits for the worker in 200 ms steps while the GUI thread's events run.
#include "Client/Aldmoor/Plans/VerifyMonitoringPlanAnimate.h"

#include "Client/Aldmoor/Plans/PlanIds.h"
#include "Common/ClientSession.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Modal.h"
#include "Ui/StringTable.h"

#include "BRENMARSHLibPlans.h"
#include "PIMBROOKLib.h"

namespace
{
// Failures that concern the user's session or rights and not one port's plan; the 3D check stops
// at either of them instead of counting the port as invalid.
constexpr unsigned kVerifyLoggedOff = 0x80044009u;
constexpr unsigned kVerifyNoAccess = 0x80044005u;
} // namespace

CVerifyMonitoringPlanAnimate::~CVerifyMonitoringPlanAnimate()
{
    // The worker writes this object's members: it ends before they go.
    StopWorker();
}

// Everything the worker reads, the proxy, the UID and the token, is stored before Run starts the
// dialog, because the tick launches the worker from there.
void CVerifyMonitoringPlanAnimate::Execute(
    std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx> pPlanEdit, long lUid)
{
    AddPlanStrings();
    m_pPlanEdit = std::move(pPlanEdit);
    m_lUID = lUid;
    // The session is the GUI thread's: the worker takes the token from here.
    m_nToken = static_cast<int>(GetSecurityToken());
    SetStatusText(zp::ui::LoadResString(IDS_PLAN_VERIFY_STATUS));
    Run(IDR_PLAN_ANIMATION, zp::ui::LoadResString(IDS_PLAN_VERIFY_CAPTION), 1, FALSE, TRUE);
}

BOOL CVerifyMonitoringPlanAnimate::Execute()
{
    // Stands as the result when Verify returns early, for want of a proxy or because the ports lie
    // under different units.
    m_hrResult = E_FAIL;
    // Verify is virtual, so this one tick serves both the single port and the 3D selection.
    RunWorker([this](std::stop_token) { Verify(); });
    EndDialog(1);
    return FALSE;
}

void CVerifyMonitoringPlanAnimate::Verify()
{
    const auto planEdit = m_pPlanEdit;
    if (!planEdit)
        return;
    const int token = m_nToken;
    const int uid = static_cast<int>(m_lUID);
    m_hrResult =
        zp::remote::Modal([&] { return static_cast<HRESULT>(planEdit->ValidMonitoringPlan(token, uid)); });
}

C3DVerifyMonitoringPlanAnimate::~C3DVerifyMonitoringPlanAnimate()
{
    // Needed here although the base destructor does the same: m_selection, m_validIndexes and
    // m_pHierarchy are destroyed before the base destructor runs, and a worker still in Verify
    // would be using them.
    StopWorker();
}

void C3DVerifyMonitoringPlanAnimate::Execute3D(
    std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx> pPlanEdit,
    std::shared_ptr<Zephrin::Pimbrook::IHierarchyPrx> pHierarchy,
    const std::vector<CHierarchyElement>& selection)
{
    m_pHierarchy = std::move(pHierarchy);
    m_selection = selection;
    m_validIndexes.clear();
    m_bSameUnit = FALSE;
    // The UID -1 is a filler, as the overriding Verify takes its UIDs from m_selection. The
    // members above are set first because this call runs the whole check.
    CVerifyMonitoringPlanAnimate::Execute(std::move(pPlanEdit), -1);
}

// Works in two passes: the first climbs from port to card to unit and requires one common unit,
// the second validates each port. Units 7, 7, 9 end the first pass at the third port, with no plan
// checked. An empty selection passes both loops and gives S_OK with no valid port.
void C3DVerifyMonitoringPlanAnimate::Verify()
{
    const auto planEdit = m_pPlanEdit;
    const auto hierarchy = m_pHierarchy;
    if (!planEdit || !hierarchy)
        return;
    const int token = m_nToken;
    auto parentOf = [&](int uid)
    {
        int parent = -1;
        const HRESULT hr =
            zp::remote::Modal([&] { return static_cast<HRESULT>(hierarchy->GetParent(token, uid, parent)); });
        return SUCCEEDED(hr) ? parent : -1;
    };
    const std::vector<CHierarchyElement>& selection = m_selection;
    // A port whose unit cannot be found is not known to share the others' unit.
    bool bSame = true;
    int firstUnit = 0;
    for (size_t i = 0; i < selection.size() && bSame; ++i)
    {
        const int card = parentOf(static_cast<int>(selection[i].GetUid()));
        // A failed card lookup ends here, so the server is not asked for the parent of -1.
        const int unit = card == -1 ? -1 : parentOf(card);
        if (unit == -1)
            bSame = false;
        else if (i == 0)
            firstUnit = unit;
        else if (unit != firstUnit)
            bSame = false;
    }
    m_bSameUnit = bSame ? TRUE : FALSE;
    if (!m_bSameUnit)
        return;
    for (size_t i = 0; i < selection.size(); ++i)
    {
        const int uid = static_cast<int>(selection[i].GetUid());
        const HRESULT hr = zp::remote::Modal(
            [&] { return static_cast<HRESULT>(planEdit->ValidMonitoringPlan(token, uid)); });
        // Leaves the loop with the indexes found so far. Any other failure just leaves this port
        // out of m_validIndexes and the loop goes on.
        if (static_cast<unsigned>(hr) == kVerifyLoggedOff || static_cast<unsigned>(hr) == kVerifyNoAccess)
        {
            m_hrResult = hr;
            return;
        }
        if (SUCCEEDED(hr))
            m_validIndexes.push_back(static_cast<int>(i));
    }
    m_hrResult = S_OK;
}

// The count of invalid ports is a difference: 5 selected with valid indexes 0, 2 and 4 give 2.
// Ports that were not reached count as invalid too, so bSameUnit and hr have to be looked at
// before the counts.
void C3DVerifyMonitoringPlanAnimate::GetResults(BOOL& bSameUnit, HRESULT& hr, std::vector<long>& uids,
                                                std::vector<long>& cardUids, std::vector<std::string>& names,
                                                int& nValid, int& nInvalid, int& nTotal) const
{
    bSameUnit = m_bSameUnit;
    hr = m_hrResult;
    uids.clear();
    cardUids.clear();
    names.clear();
    for (const int index : m_validIndexes)
    {
        const CHierarchyElement& port = m_selection[static_cast<size_t>(index)];
        uids.push_back(static_cast<long>(port.GetUid()));
        cardUids.push_back(port.GetParentUid());
        names.push_back(port.GetName());
    }
    nTotal = static_cast<int>(m_selection.size());
    nValid = static_cast<int>(m_validIndexes.size());
    nInvalid = nTotal - nValid;
}
