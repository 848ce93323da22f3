/*
 * Routes each command of the device tree through the router's own map, then the processor of the
 * first selected element's type, then the next target in the chain. SetSelection feeds the router
 * and the processors alike, so the router's handlers only choose a processor, which then works on
 * its own share of the selection. Update requests take another path: all processors may veto,
 * shared rules then override or tighten the result, and a last lookup disables what no target
 * handles. Icons depend on LoadImages having recorded where each processor's block starts, since
 * GetImageIndex adds that base to the processor's own index.
 */
#include "Client/Aldmoor/CommandRouter.h"

#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Tree/YDCmdProc.h"
#include "Common/ReportServerError.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QAction>
#include <QIcon>
#include <QList>

#include <algorithm>

namespace
{
// The one factory of the process, reached by both the getter and the setter. As a function-local
// static it is built on first use, so it is ready even when called during static initialisation.
CCommandRouter::ProcessorFactory& RouterFactory()
{
    static CCommandRouter::ProcessorFactory factory;
    return factory;
}

constexpr const char* kRouterRebootQuestion =
    "Rebooting the QNB takes approximately 2 minutes. All current connections will be dropped. Are you sure "
    "you want to continue?";

// The image base table: 70 entries, grown by 5 should a group lie beyond them.
constexpr size_t kRouterImageBaseCount = 70;
// Used for reserve only: it adds capacity, while the table's size stays at the base count.
constexpr size_t kRouterImageBaseGrowth = 5;

// The image group of an element type (0 system, 1 control unit, 2 modem, 3 card, 4 port); -1 for none.
int ImageGroupOfType(DWORD type)
{
    // These numbers must match the order of the array in LoadImages, which fills the bases by the
    // same group. They are not the Processor enum's values: a control unit is group 1 here but
    // PROC_QNB is 0.
    switch (type)
    {
    case ELEMENT_SYSTEM:
        return 0;
    case ELEMENT_QNB:
        return 1;
    case ELEMENT_ZDA:
    case ELEMENT_VIRTUAL_ZDA:
        return 2;
    case ELEMENT_JBN:
        return 3;
    case ELEMENT_JBN_PORT:
        return 4;
    default:
        return -1;
    }
}
} // namespace

const CCommandRouter::ProcessorFactory& GetCmdProcFactory()
{
    return RouterFactory();
}

void SetCmdProcFactory(CCommandRouter::ProcessorFactory factory)
{
    // Affects routers constructed afterwards; the constructor consults its factory once per slot
    // and does not keep it.
    RouterFactory() = std::move(factory);
}

const std::vector<UINT>& CCommandRouter::UpdateCommandIds()
{
    static const std::vector<UINT> ids = {32787, 32788, 32789, 32793, 32801, 32802, 32803, 32804, 32805,
                                          32806, 32807, 32808, 32809, 32811, 32816, 32825, 32827, 32829,
                                          32832, 32834, 32836, 32837, 32838, 32839, 32846, 32847, 32848,
                                          32855, 32856, 32858, 32863, 32866, 32869};
    return ids;
}

CCommandRouter::CCommandRouter(Services services, const ProcessorFactory& factory)
    : m_services(std::move(services))
{
    // Leaves no slot null: a factory's processor comes first, then the tree's own for PROC_YD,
    // then the base class. The rest of the router relies on this and dereferences the slots
    // without a check.
    for (int i = 0; i < PROC_COUNT; ++i)
    {
        std::unique_ptr<CCmdProc> processor = factory ? factory(static_cast<Processor>(i)) : nullptr;
        // The system node's processor is the tree's own unless a test gives one.
        if (!processor && i == PROC_YD)
            processor = std::make_unique<CYDCmdProc>(m_services.hasPrivilege, this);
        m_processors[static_cast<size_t>(i)] =
            processor ? std::move(processor) : std::make_unique<CCmdProc>();
    }
    // Runs after the loop so that every slot is filled before a server interface is made. PROC_YD
    // is left out because it has none.
    for (const Processor which : {PROC_QNB, PROC_ZDA, PROC_JBN, PROC_JBN_PORT})
        m_processors[which]->CreateServerInterface();

    // The handlers capture this, so they are valid only while the router lives at this address.
    OnCommand(ID_CONFIG_REPORT, [this] { OnConfigReport(); });
    OnCommand(ID_UPDATE_FIRMWARE, [this] { OnUpdateFirmware(); });
    OnCommand(ID_DELETE, [this] { OnDelete(); });
    OnCommand(ID_REBOOT, [this] { OnReboot(); });
    // The qualified name is needed: the router's own OnUpdateCommandUI, which takes a single
    // argument, hides the base's registration function of the same name.
    zp::ui::CCmdTarget::OnUpdateCommandUI(ID_REBOOT, [this](zp::ui::CCmdUI* ui) { OnUpdateReboot(ui); });
    OnCommand(ID_ADD_TO_BROADCAST_LIST, [this] { OnAddToBroadcastList(); });
    OnCommand(ID_RESTORE_QNB, [this] { OnRestoreQnb(); });
    for (const UINT nID : UpdateCommandIds())
        zp::ui::CCmdTarget::OnUpdateCommandUI(nID, [this](zp::ui::CCmdUI* ui) { OnUpdateCommandUI(ui); });
}

CCommandRouter::~CCommandRouter() = default;

CCmdProc* CCommandRouter::ProcessorForType(DWORD type)
{
    // Both modem types share one processor; GetImageIndex tells them apart with its virtual flag.
    switch (type)
    {
    case ELEMENT_SYSTEM:
        return m_processors[PROC_YD].get();
    case ELEMENT_QNB:
        return m_processors[PROC_QNB].get();
    case ELEMENT_JBN:
        return m_processors[PROC_JBN].get();
    case ELEMENT_JBN_PORT:
        return m_processors[PROC_JBN_PORT].get();
    case ELEMENT_ZDA:
    case ELEMENT_VIRTUAL_ZDA:
        return m_processors[PROC_ZDA].get();
    default:
        return nullptr;
    }
}

BOOL CCommandRouter::OnCmdMsg(UINT nID, int nCode, void* pExtra, zp::ui::AFX_CMDHANDLERINFO* pHandlerInfo)
{
    // The router's map is asked first, so the commands that span types are handled here even when
    // the selected type's processor has a handler for the same ID.
    if (DispatchOwnMap(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    // A mixed selection is served by the first element's processor, which acts on its own type only.
    if (!m_selection.empty())
        if (CCmdProc* processor = ProcessorForType(m_selection.front().GetType()))
            if (processor->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
                return TRUE;
    // Reached with an empty selection, a type without processor, or a processor that declined the
    // command.
    return RouteToNext(nID, nCode, pExtra, pHandlerInfo);
}

void CCommandRouter::SetSelection(const CHierarchyElementArray& selection)
{
    // The whole selection goes to every processor, including those with nothing selected; their
    // SetSelection must also run then, or they would keep elements of the previous selection.
    m_selection = selection;
    for (const Processor which : {PROC_QNB, PROC_ZDA, PROC_YD, PROC_JBN, PROC_JBN_PORT})
        m_processors[which]->SetSelection(m_selection);
}

void CCommandRouter::AppendContextMenu(QMenu& menu)
{
    // With nothing selected there is no first element to choose a processor by, so the menu stays
    // as the caller made it.
    if (m_selection.empty())
        return;
    if (CCmdProc* processor = ProcessorForType(m_selection.front().GetType()))
        processor->AppendContextMenu(menu);
}

void CCommandRouter::LoadImages(QList<QIcon>& images)
{
    // Resets all bases, so a repeated load does not keep old offsets.
    m_imageBases.assign(kRouterImageBaseCount, 0);
    m_imageBases.reserve(kRouterImageBaseCount + kRouterImageBaseGrowth);
    const Processor order[] = {PROC_YD, PROC_QNB, PROC_ZDA, PROC_JBN, PROC_JBN_PORT};
    for (size_t group = 0; group < std::size(order); ++group)
    {
        // The base must be read before the processor appends. If the list holds 4 icons and the
        // system processor adds 2, group 0 gets base 4 and group 1 gets base 6.
        m_imageBases[group] = static_cast<int>(images.size());
        m_processors[order[group]]->LoadImages(images);
    }
}

int CCommandRouter::GetImageIndex(const CHierarchyElement& element)
{
    const int group = ImageGroupOfType(element.GetType());
    CCmdProc* processor = ProcessorForType(element.GetType());
    if (group < 0 || processor == nullptr)
        return 0;
    // Before the first LoadImages the table is empty, and the base falls back to 0 instead of
    // reading past the end.
    const int base =
        static_cast<size_t>(group) < m_imageBases.size() ? m_imageBases[static_cast<size_t>(group)] : 0;
    return base + processor->GetImageIndex(element, element.GetType() == ELEMENT_VIRTUAL_ZDA ? TRUE : FALSE);
}

void CCommandRouter::OnNewQnb()
{
    (void)m_processors[PROC_QNB]->OnCmdMsg(ID_NEW_QNB, zp::ui::CN_COMMAND, nullptr, nullptr);
}

void CCommandRouter::OnConfigReport()
{
    if (m_selection.empty())
        return;
    // Asks the security server instead of the cache, so a session that has ended is noticed before
    // the report starts. A missing service counts as a refusal and gives the same message.
    if (!m_services.checkPrivilegeNow || !m_services.checkPrivilegeNow(0))
    {
        zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_LOGGED_OFF),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    if (m_services.configReport)
        m_services.configReport(m_selection);
}

void CCommandRouter::OnUpdateFirmware()
{
    // Only the first element's type is tested; which units are updated is up to the processor,
    // from the selection it was given.
    if (!m_selection.empty() && m_selection.front().GetType() == ELEMENT_QNB)
        m_processors[PROC_QNB]->UpdateFirmwarePackage();
}

void CCommandRouter::OnDelete()
{
    if (m_selection.empty())
        return;
    // The types are gathered first, so each processor is called once however many of its elements
    // are selected, and no delete runs while the selection is being walked. Two cards and a
    // virtual modem give one call to the card processor, then one to the modem processor. Ports
    // and the system node set no flag and are skipped.
    bool bUnits = false, bCards = false, bModems = false;
    for (const CHierarchyElement& element : m_selection)
    {
        const DWORD type = element.GetType();
        bUnits = bUnits || type == ELEMENT_QNB;
        bCards = bCards || type == ELEMENT_JBN;
        bModems = bModems || type == ELEMENT_ZDA || type == ELEMENT_VIRTUAL_ZDA;
    }
    if (bUnits)
        m_processors[PROC_QNB]->DeleteSelected();
    if (bCards)
        m_processors[PROC_JBN]->DeleteSelected();
    if (bModems)
        m_processors[PROC_ZDA]->DeleteSelected();
}

void CCommandRouter::OnReboot()
{
    if (m_selection.empty())
        return;
    // Any answer but Yes ends here, before a token is fetched or the processor is called.
    if (zp::ui::UiMessageBox(nullptr, kRouterRebootQuestion, zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION) !=
        zp::ui::IDYES)
        return;
    HRESULT hr = S_OK;
    {
        // The inner block ends the wait cursor before an error is reported below.
        zp::ui::CWaitCursor wait;
        // Without the service the token is 0. A base processor in the slot answers E_NOTIMPL,
        // which is then reported like any other failure.
        const long token = m_services.securityToken ? m_services.securityToken() : 0;
        hr = m_processors[PROC_QNB]->ResetQNB(token, static_cast<long>(m_selection.front().GetUid()));
    }
    if (FAILED(hr))
        ReportServerError(hr);
}

void CCommandRouter::OnUpdateReboot(zp::ui::CCmdUI* pCmdUI)
{
    if (m_selection.empty())
        return;
    // Enabled for exactly one selected control unit in state 1, and only with the reboot
    // privilege. A missing privilege service counts as not granted.
    BOOL bEnable = FALSE;
    if (m_selection.size() == 1)
        bEnable = m_selection.front().GetType() == ELEMENT_QNB && m_selection.front().GetState() == 1;
    if (bEnable && !(m_services.hasPrivilege && m_services.hasPrivilege(PRIV_REBOOT_NETWORK_ELEMENT)))
        bEnable = FALSE;
    pCmdUI->Enable(bEnable);
}

void CCommandRouter::OnAddToBroadcastList()
{
    // The type is not tested here: the port processor acts on the ports it kept from the last
    // SetSelection.
    if (!m_selection.empty())
        m_processors[PROC_JBN_PORT]->AddToBroadcastList();
}

void CCommandRouter::OnRestoreQnb()
{
    if (!m_selection.empty())
        m_processors[PROC_QNB]->RestoreQnb();
}

void CCommandRouter::OnUpdateCommandUI(zp::ui::CCmdUI* pCmdUI)
{
    if (m_selection.empty())
    {
        // Left as it is, unless a target after the router (the document, the application) handles the
        // command: then that target's update decides, so that its commands work without a selection.
        zp::ui::AFX_CMDHANDLERINFO info;
        // Passing a handler info makes this a lookup: as in MFC, the target reports whether it has
        // a handler without running it.
        if (RouteToNext(pCmdUI->m_nID, zp::ui::CN_COMMAND, nullptr, &info))
            pCmdUI->ContinueRouting();
        return;
    }
    // 1. Every processor judges the command; one veto disables it.
    BOOL bEnable = TRUE;
    // The loop does not stop at the first veto, so every processor is asked each time.
    for (const Processor which : {PROC_QNB, PROC_ZDA, PROC_YD, PROC_JBN, PROC_JBN_PORT})
        if (!m_processors[which]->IsCommandEnabled(pCmdUI->m_nID))
            bEnable = FALSE;
    pCmdUI->Enable(bEnable);

    // 2. The shared rules. A unit that reports a firmware status disables everything judged here.
    const bool bFirmwareBusy =
        std::any_of(m_selection.begin(), m_selection.end(),
                    [](const CHierarchyElement& e) { return e.GetFirmwareStatus() != 0; });
    // Returns before the switch, whose cases could otherwise enable the item again. One such
    // element in the selection is enough.
    if (bFirmwareBusy)
    {
        pCmdUI->Enable(FALSE);
        return;
    }
    const size_t count = m_selection.size();
    const DWORD firstType = m_selection.front().GetType();
    // These rules run after the votes, and a case that calls Enable replaces their result: the
    // locate commands end up enabled here even after a veto.
    switch (pCmdUI->m_nID)
    {
    case ID_LOCATE_DEVICE:
    case ID_LOCATE_DEVICE_BY_NAME:
        pCmdUI->Enable(TRUE);
        break;
    case ID_DEFAULT_BROADCAST_PROPERTIES:
        // The privilege overrides a veto; without it the processors' result stands.
        if (m_services.hasPrivilege && m_services.hasPrivilege(PRIV_EDIT_BROADCAST_PROPERTIES))
            pCmdUI->Enable(TRUE);
        break;
    case ID_PROPERTIES:
        pCmdUI->Enable(count == 1);
        break;
    case ID_UPDATE_FIRMWARE:
        // This case can only disable. Two units in state 0 keep the processors' result; if one of
        // them is in state 1, or the types differ, the item is disabled. A single element is left
        // to the votes.
        if (count > 1)
        {
            const bool bMixed = std::any_of(m_selection.begin(), m_selection.end(),
                                            [firstType](const CHierarchyElement& e)
                                            { return e.GetType() != firstType || e.GetState() == 1; });
            if (bMixed)
                pCmdUI->Enable(FALSE);
        }
        break;
    case ID_SNAPSHOTS:
        // Several elements need at least one port among them, so a card with a port enables the
        // item. A single element must be neither unit, card nor modem, so a card alone disables
        // it.
        if (count > 1)
            pCmdUI->Enable(std::any_of(m_selection.begin(), m_selection.end(),
                                       [](const CHierarchyElement& e)
                                       { return e.GetType() == ELEMENT_JBN_PORT; }));
        else
            pCmdUI->Enable(firstType != ELEMENT_QNB && firstType != ELEMENT_JBN && firstType != ELEMENT_ZDA &&
                           firstType != ELEMENT_VIRTUAL_ZDA);
        break;
    default:
        break;
    }
    // Decision: an item the rules enable but that no target handles yet (its processor or dialog comes with
    // a later part of the client) is disabled, so that no button does nothing.
    zp::ui::AFX_CMDHANDLERINFO info;
    // The lookup starts at the front target because the tree's own commands are not found from the
    // router onwards.
    zp::ui::CCmdTarget& first = m_pFront != nullptr ? *m_pFront : *this;
    // Checked last, on the final enabled state, so it can only take away what the rules above
    // granted.
    if (pCmdUI->GetAction()->isEnabled() &&
        !first.OnCmdMsg(pCmdUI->m_nID, zp::ui::CN_COMMAND, nullptr, &info))
        pCmdUI->Enable(FALSE);
}
