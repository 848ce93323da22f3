/*
 * Drives the adding of a control unit from the dialog's timer ticks. The first tick makes the
 * blocking add call, and its result code either ends the dialog, asks for another try or switches
 * to a waiting phase. From then on each tick goes to Wait, which polls the server until the unit
 * is ready, fails or runs out of time. Both phases share the new unit's UID, and their return
 * value says whether the ticks go on.
 */
#include "Client/Aldmoor/Units/AddQnbAnimate.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Units/QnbCalls.h"
#include "Client/Aldmoor/Units/QnbRecords.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ReportServerError.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <cstdio>

namespace
{
// These codes have the top bit set, so FAILED is true for each of them. Those that mean "go on"
// must be tested before any general failure branch.
constexpr HRESULT kAddNotFound = static_cast<HRESULT>(0x80044020);
constexpr HRESULT kAddCommError = static_cast<HRESULT>(0x80044116);
constexpr HRESULT kAddDatabase = static_cast<HRESULT>(0x80044000);
constexpr HRESULT kAddLinkBroken = static_cast<HRESULT>(0x800706BE);
constexpr HRESULT kAddRetryLater = static_cast<HRESULT>(0x80010005);
constexpr HRESULT kAddWaitingForParent = static_cast<HRESULT>(0x80044010);

void AddQnbMessage(UINT nID)
{
    zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(nID), zp::ui::MB_OK);
}
} // namespace

CAddQnbAnimate::CAddQnbAnimate(QWidget* parent)
    : CAnimateDialogMgr(parent), m_pComm(std::make_unique<Zephrin::Brenmarsh::QNBCOMMPROP>())
{
    AddUnitStrings();
}

// Defined here because the header only forward-declares QNBCOMMPROP, and the unique_ptr needs the
// complete type to delete it.
CAddQnbAnimate::~CAddQnbAnimate() = default;

// Must run before the first tick, as Execute gives up without a management interface. The
// interfaces are borrowed and must outlive the dialog; the address data is copied. Tick count and
// phase flags are not reset.
void CAddQnbAnimate::SetParameters(IQnbManagementCalls* pManagement, IQnbPropertiesCalls* pProperties,
                                   const Zephrin::Brenmarsh::QNBCOMMPROP& comm, long lUid)
{
    m_pManagement = pManagement;
    m_pProperties = pProperties;
    *m_pComm = comm;
    m_lNewUid = lUid;
}

void CAddQnbAnimate::Finish(int nCode)
{
    EndDialog(nCode);
}

BOOL CAddQnbAnimate::Execute()
{
    if (m_bWaitingForUnit)
        return Wait();
    // 1.
    if (!m_bContinue || m_pManagement == nullptr)
        return FALSE;
    // Cleared before the blocking call, so a tick arriving during it cannot add the unit twice.
    // Only the retry answer sets it again.
    m_bContinue = FALSE;
    long lUid = 0;
    const HRESULT hr = m_pManagement->AddQNB(GetSecurityToken(), *m_pComm, lUid);
    m_lNewUid = lUid;
    // 2.
    const unsigned code = static_cast<unsigned>(hr);
    if (hr == S_OK)
    {
        if (m_fetchModel)
            m_fetchModel(m_lNewUid);
        else if (CAldmoorApp* app = CAldmoorApp::Instance(); app != nullptr && app->GetDocument() != nullptr)
            if (auto* view = dynamic_cast<CHierarchyFormView*>(app->GetDocument()->m_pHierarchyView))
                view->FetchControlUnitModel(m_lNewUid);
        Finish(zp::ui::IDOK);
        return FALSE;
    }
    if (hr == kAddNotFound || hr == kAddCommError || hr == kAddDatabase)
    {
        Finish(zp::ui::IDCANCEL);
        AddQnbMessage(hr == kAddNotFound    ? IDS_QNB_TERMINATED
                      : hr == kAddCommError ? IDS_QNB_COMM_ERROR
                                            : IDS_QNB_DATABASE_ERROR);
        return FALSE;
    }
    // These are success codes, so this test must precede the general SUCCEEDED one, which would
    // close the dialog while the unit is still connecting. 0x00044116 differs from kAddCommError
    // only in the top bit.
    if (code >= 0x00044110u && code <= 0x00044117u)
    {
        static constexpr UINT kTexts[] = {
            IDS_QNB_INITIALIZING,  IDS_QNB_MAKING_REQUEST, IDS_QNB_GETTING_PROPERTIES, IDS_QNB_ADDING_JBNS,
            IDS_QNB_CREATING_SINK, IDS_QNB_DONE,           IDS_QNB_INITIALIZING,       IDS_QNB_ADDING_JBNS};
        // The offset from 0x00044110 is the index: 0x00044113 gives 3, IDS_QNB_ADDING_JBNS. The
        // table needs an entry for each of the eight codes.
        const UINT text = kTexts[code - 0x00044110u];
        // 0x00044116 has no text of its own; the status line stays.
        if (code != 0x00044116u)
            SetStatusText(zp::ui::LoadResString(text));
        // Mended: the unit is still connecting under the UID returned; wait for it instead of stopping the
        // tick of a dialog that has no Cancel.
        m_bWaitingForUnit = TRUE;
        m_bFromBrokenLink = FALSE;
        return TRUE;
    }
    if (hr == kAddLinkBroken)
    {
        SetStatusText("Error, but retrying");
        m_bWaitingForUnit = TRUE;
        m_bFromBrokenLink = TRUE;
        // No UID can be relied on after a broken link; zero keeps Wait from polling until an
        // announced unit has matched.
        m_lNewUid = 0;
        return TRUE;
    }
    if (hr == kAddRetryLater)
    {
        m_bContinue = TRUE;
        return TRUE;
    }
    if (SUCCEEDED(hr))
    {
        // Mended: any other success code is a success.
        Finish(zp::ui::IDOK);
        return FALSE;
    }
    Finish(zp::ui::IDCANCEL);
    char number[16];
    std::snprintf(number, sizeof number, "%#x", code);
    zp::ui::UiMessageBox(nullptr, FormatMessageText(zp::ui::LoadResString(IDS_QNB_ADD_FAILED), {number}),
                         zp::ui::MB_OK);
    return FALSE;
}

bool CAddQnbAnimate::AnnouncedAtTypedAddress(long lUid)
{
    // Wait asks at every tick, so the answer for the last UID is kept and the records are read
    // once per UID. A failed read is kept as "no match".
    if (lUid == m_lCheckedUid)
        return m_bCheckedMatches;
    m_lCheckedUid = lUid;
    m_bCheckedMatches = false;
    if (m_pProperties == nullptr)
        return false;
    CQnbRecords records;
    if (SUCCEEDED(m_pProperties->GetAll(GetSecurityToken(), lUid, records)))
        m_bCheckedMatches = records.comm.IPAddress == m_pComm->IPAddress;
    return m_bCheckedMatches;
}

BOOL CAddQnbAnimate::Wait()
{
    // 1.
    ++m_nTicks;
    // Mended: after a broken link the last unit any client announced is taken only when it is the unit at
    // the address typed (another user's unit would otherwise be read, and removed by Cancel).
    if (m_bFromBrokenLink && m_lAddedQnbUID != 0 && m_lNewUid == 0 && AnnouncedAtTypedAddress(m_lAddedQnbUID))
        m_lNewUid = m_lAddedQnbUID;
    if (m_lNewUid != 0 && m_pManagement != nullptr)
    {
        // Only S_OK ends the wait with success. kAddWaitingForParent is a failure by its top bit
        // but means the unit is still on its way, so it is let through to the next tick.
        const HRESULT hr = m_pManagement->IsInitialized(m_lNewUid);
        if (hr == S_OK)
        {
            Finish(zp::ui::IDOK);
            return FALSE;
        }
        if (FAILED(hr) && hr != kAddWaitingForParent)
        {
            Finish(zp::ui::IDCANCEL);
            ReportServerError(hr);
            return FALSE;
        }
    }
    // 2. Mended: the time-out is a failure with a message of ours; nothing is removed.
    if (m_nTicks >= kWaitSeconds / kTickSeconds + 1)
    {
        // Reached at tick 900 / 2 + 1 = 451. The poll above comes first, so a unit that gets ready
        // on that very tick still ends in IDOK.
        m_bTimedOut = TRUE;
        Finish(zp::ui::IDCANCEL);
        AddQnbMessage(IDS_QNB_ADD_TIMED_OUT);
        return FALSE;
    }
    return TRUE;
}
