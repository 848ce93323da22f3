#include "Client/Aldmoor/Cards/AddJbnAnimate.h"

#include "Client/Aldmoor/Cards/CardCalls.h"
#include "Client/Aldmoor/Cards/CardIds.h"
#include "Client/Aldmoor/Cards/CardStrings.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Common/ReportServerError.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

namespace
{
constexpr HRESULT kAddJbnLinkBroken = static_cast<HRESULT>(0x800706BE);
constexpr HRESULT kAddJbnWaitingForUnit = static_cast<HRESULT>(0x80044010);
} // namespace

CAddJBNAnimate::CAddJBNAnimate(QWidget* parent) : CAnimateDialogMgr(parent)
{
    AddCardStrings();
}

void CAddJBNAnimate::SetInterfaces(ICardManagementCalls* pManagement, ICardPropertiesCalls* pProperties)
{
    m_pManagement = pManagement;
    m_pProperties = pProperties;
}

void CAddJBNAnimate::SetParameters(long lToken, long lUnitUid, short nSlot, const std::string& label)
{
    m_lToken = lToken;
    m_lUnitUid = lUnitUid;
    m_nSlot = nSlot;
    m_strLabel = label;
}

void CAddJBNAnimate::Finish(int nCode)
{
    m_nEndCode = nCode;
    EndDialog(nCode);
}

BOOL CAddJBNAnimate::Execute()
{
    if (m_bStarted)
        return m_bWaiting ? Wait() : FALSE;
    // 1.
    m_bStarted = TRUE;
    if (m_pManagement == nullptr)
    {
        // Decision: without the interface the dialog ends (it has no Cancel) as a failed add.
        Finish(zp::ui::IDCANCEL);
        return FALSE;
    }
    long lUid = 0;
    const HRESULT hr = m_pManagement->AddJBN(m_lToken, m_lUnitUid, m_nSlot, m_strLabel, lUid);
    if (hr == kAddJbnLinkBroken)
    {
        m_bWaiting = TRUE;
        m_lNewUid = 0;
        return TRUE;
    }
    if (FAILED(hr))
    {
        Finish(zp::ui::IDCANCEL);
        ReportServerError(hr);
        return FALSE;
    }
    m_lNewUid = lUid;
    Finish(zp::ui::IDOK);
    return FALSE;
}

bool CAddJBNAnimate::IsOurCard(long lUid) const
{
    if (m_matcher)
        return m_matcher(lUid);
    const CHierarchyNode* node = GetHierarchyTable().Find(lUid);
    return node != nullptr && node->m_lParentUID == m_lUnitUid && node->m_strName == m_strLabel;
}

BOOL CAddJBNAnimate::Wait()
{
    ++m_nTicks;
    // Mended: after a broken link the card the tree announced is taken only when it is under this unit
    // with the label typed (the last card announced may be another user's).
    if (m_lNewUid == 0 && m_lAddedJbnUID != 0 && IsOurCard(m_lAddedJbnUID))
        m_lNewUid = m_lAddedJbnUID;
    if (m_lNewUid != 0 && m_pProperties != nullptr)
    {
        unsigned long version = 0;
        const HRESULT hr = m_pProperties->GetVersionNumber(m_lToken, m_lNewUid, version);
        if (hr != kAddJbnWaitingForUnit)
        {
            Finish(zp::ui::IDOK);
            return FALSE;
        }
    }
    // Mended: the wait ends after the unit add's limit as a failure with a message of ours.
    if (m_nTicks >= kWaitSeconds / kTickSeconds)
    {
        m_bTimedOut = TRUE;
        Finish(zp::ui::IDCANCEL);
        zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_JBN_ADD_TIMED_OUT), zp::ui::MB_OK);
        return FALSE;
    }
    return TRUE;
}
