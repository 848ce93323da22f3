/*
 * Runs the commands for the ports selected in the client's tree. CreateServerInterface makes the
 * server links once, SetSelection copies the port elements and caches the first one's values, and
 * IsCommandEnabled and the handlers then work from that state. The getters turn a link into a
 * typed proxy, or null when the link is missing, and pass it to the dialogs and helpers that do
 * the work. Each command handler returns at once on an empty selection. An Options value can
 * replace the links, the factories, the privilege test and the tree lookups, so the same paths run
 * without a server.
 */
#include "Client/Aldmoor/Ports/JBNPortCmdProc.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/PlanEditor/MonitoringPlanDlg.h"
#include "Client/Aldmoor/Plans/MonitoringPlanPersist.h"
#include "Client/Aldmoor/Plans/MonitoringPlanUtilities.h"
#include "Client/Aldmoor/Plans/MPPasteAnimate.h"
#include "Client/Aldmoor/Ports/BroadcastCalls.h"
#include "Client/Aldmoor/Ports/BroadcastPropertiesDlg.h"
#include "Client/Aldmoor/Ports/JbnPortCalls.h"
#include "Client/Aldmoor/Ports/JbnPortPropertySheetDlg.h"
#include "Client/Aldmoor/Ports/PortIds.h"
#include "Client/Aldmoor/Ports/PortStrings.h"
#include "Client/Aldmoor/Ports/TPCPasteAnimate.h"
#include "Client/Aldmoor/Reports/ReportAnimate.h"
#include "Client/Aldmoor/ServerInterfacePtr.h"
#include "Client/Aldmoor/Tree/ContextMenuTable.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Tree/TreeIcons.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibPlans.h"
#include "BRENMARSHLibUnits.h"
#include "PIMBROOKLib.h"

#include <Ice/Proxy.h>

#include <QIcon>
#include <QList>

#include <cstdio>

namespace
{
namespace B = Zephrin::Brenmarsh;

constexpr CLSID kPortManager = MakeGuid("{e1e1f603-5464-11d1-b74d-00a0c909e2dc}");
constexpr CLSID kCardManager = MakeGuid("{e1e1f601-5464-11d1-b74d-00a0c909e2dc}");
constexpr CLSID kUnitManager = MakeGuid("{7088cee2-5043-11d1-b74d-00a0c909e2dc}");

// Menu 114, popup 0.
constexpr CContextMenuEntry kPortMenu[] = {
    {"&Monitoring View\tCtrl+M", 32787},
    {"&3D Monitoring View\tCtrl+3", 32788},
    {"Spectrum &Analyzer\tCtrl+A", 32789},
    {"Lumivex Analyzer\tCtrl+Z", 32863},
    {nullptr, 0},
    {"Performance His&tory\tCtrl+T", 32811},
    {"En&hanced Alarm View", 32847},
    {"&Open Snapshots\tCtrl+O", 32805},
    {"&Event Log\tCtrl+E", 32809},
    {nullptr, 0},
    {"Monitoring P&lan\tCtrl+L", 32807},
    {"&Copy Monitoring Plan\tCtrl+C", 32803},
    {"&Paste Monitoring Plan\tCtrl+V", 32804},
    {"&Import Monitoring Plan \tCtrl+I", 32855},
    {"E&xport Monitoring Plan \tCtrl+X", 32856},
    {nullptr, 0},
    {"Add to &Broadcast\tCtrl+B", 32835},
    {"E&dit Broadcast Properties", 32836},
    {"Remo&ve from Broadcast", 32837},
    {nullptr, 0},
    {"P&roperties\tAlt+Enter", 32808},
};

// The icons' resources, image 0 to 14.
constexpr UINT kPortIcons[] = {143, 244, 145, 245, 147, 246, 121, 248, 149, 247, 150, 151, 152, 123, 153};

QWidget* PortMainWindow()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    return app != nullptr ? static_cast<QWidget*>(app->GetMainFrame()) : nullptr;
}

// A missing application, document or view, or a view of another class, ends in null, so a caller
// needs one test only.
CHierarchyFormView* PortTreeView()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    CAldmoorDoc* doc = app != nullptr ? app->GetDocument() : nullptr;
    return doc != nullptr ? dynamic_cast<CHierarchyFormView*>(doc->m_pHierarchyView) : nullptr;
}

// A server object the processor keeps; a failed creation is shown once and leaves it empty.
std::unique_ptr<CServerInterfacePtr> PortLink(const CLSID& clsid, const char* iid, const char* pingIid)
{
    // The link object is returned even when CreateInstance fails, so the pointer is not null and
    // IsValid tells whether it can be used.
    auto link = std::make_unique<CServerInterfacePtr>();
    const HRESULT hr = link->CreateInstance(clsid, iid, pingIid);
    if (FAILED(hr))
        ReportServerError(hr);
    return link;
}

// The cast makes no call to the server to check the type, so Prx has to be the interface whose
// name was given to PortLink for this link. A null or invalid link gives a null proxy.
template <class Prx> std::shared_ptr<Prx> PortItf(const std::unique_ptr<CServerInterfacePtr>& link)
{
    return link && link->IsValid() ? Ice::uncheckedCast<Prx>(link->Interface()) : nullptr;
}
} // namespace

std::unique_ptr<CCmdProc> MakePortCmdProc()
{
    return std::make_unique<CJBNPortCmdProc>();
}

CJBNPortCmdProc::CJBNPortCmdProc() : CJBNPortCmdProc(Options{}) {}

// The handlers capture this, so the processor must stay at one address while they are registered.
// The report helper is made here rather than in CreateServerInterface, so OnPlanReport has it with
// or without server links.
CJBNPortCmdProc::CJBNPortCmdProc(Options options) : m_options(std::move(options))
{
    AddPortStrings();
    m_planReport = std::make_unique<CMPReportAnimate>();
    OnCommand(ID_PORT_LIVE_VIEW, [this] { OnLiveView(); });
    OnCommand(ID_PORT_3D_VIEW, [this] { On3DView(); });
    OnCommand(ID_PORT_SPECTRUM_ANALYZER, [this] { OnSpectrumAnalyzer(); });
    OnCommand(ID_PORT_DEMOD_ANALYZER, [this] { OnDemodAnalyzer(); });
    OnCommand(ID_PORT_HISTORY, [this] { OnPerformanceHistory(); });
    OnCommand(ID_PORT_ALARM_VIEW, [this] { OnAlarmView(); });
    OnCommand(ID_PORT_COPY_PLAN, [this] { OnCopyPlan(); });
    OnCommand(ID_PORT_PASTE_PLAN, [this] { OnPastePlan(); });
    OnCommand(ID_PORT_PLAN_EDITOR, [this] { OnPlanEditor(); });
    OnCommand(ID_PORT_IMPORT_PLAN, [this] { OnImportPlan(); });
    OnCommand(ID_PORT_EXPORT_PLAN, [this] { OnExportPlan(); });
    OnCommand(ID_PORT_PLAN_REPORT, [this] { OnPlanReport(); });
    OnCommand(ID_PORT_ADD_BROADCAST, [this] { OnAddToBroadcast(); });
    OnCommand(ID_PORT_EDIT_BROADCAST, [this] { OnEditBroadcast(); });
    OnCommand(ID_PORT_REMOVE_BROADCAST, [this] { OnRemoveFromBroadcast(); });
    OnCommand(ID_PORT_PROPERTIES, [this] { OnProperties(); });
    // 32835 is no command of the router's updates: the add rule answers it here.
    OnUpdateCommandUI(ID_PORT_ADD_BROADCAST, [this](zp::ui::CCmdUI* ui)
                      { ui->Enable(BroadcastEnabled(PortBroadcastCommand::Add)); });
}

// The shared card interface is cleared first because CreateServerInterface took it from
// m_pJBNProperties, which is released further down; left set, it would outlast the processor.
CJBNPortCmdProc::~CJBNPortCmdProc()
{
    // Reverse order of creation: each object leaves the keep-alive list before it goes.
    SetJbnPropertiesInterface(nullptr);
    m_planReport.reset();
    m_hierarchy.reset();
    m_planEdit.reset();
    m_pQNBProperties.reset();
    m_pJBNProperties.reset();
    m_pPortProperties.reset();
    m_planUtilities.reset();
    m_selection.clear();
}

BOOL CJBNPortCmdProc::HasPrivilege(long lPrivilege) const
{
    if (m_options.hasPrivilege)
        return m_options.hasPrivilege(lPrivilege);
    CLoginSession* session = GetLoginSession();
    return session != nullptr ? session->HasPrivilege(lPrivilege) : FALSE;
}

void CJBNPortCmdProc::CreateServerInterface()
{
    // Without connecting, no link is made and only the plan utilities are set up, over the given
    // plan interface. If none was given they stay null, and copy and paste do nothing.
    if (!m_options.bConnect)
    {
        if (m_options.planEdit)
            m_planUtilities = std::make_unique<CMonitoringPlanUtilities>(m_options.planEdit);
        return;
    }
    // PortLink returns an object even after a failed creation, so a second call stops here: the
    // links are made once and a failed one is not tried again.
    if (m_pPortProperties)
        return;
    // Kept for the viewer launches that name the server to their viewer; the alarm view asks for
    // it afresh.
    m_strServerName = GetServerName();
    m_pPortProperties = PortLink(kPortManager, "IJBNPortProperties", "IZephrinPingZP");
    m_pJBNProperties = PortLink(kCardManager, "IJBNProperties", "IZephrinPingZP");
    m_pQNBProperties = PortLink(kUnitManager, "IQNBProperties", "IZephrinPingZP");
    m_planEdit = PortLink(kPortManager, "IMonitoringPlanEdit", "IZephrinPingZP");
    m_hierarchy = PortLink(CLSID_Pimbrookel, "IHierarchy", "IZephrinPingCM");
    SetJbnPropertiesInterface(PortItf<B::IJBNPropertiesPrx>(m_pJBNProperties));
    m_planUtilities = std::make_unique<CMonitoringPlanUtilities>();
}

std::shared_ptr<B::IJBNPortPropertiesPrx> CJBNPortCmdProc::GetPortProperties() const
{
    return PortItf<B::IJBNPortPropertiesPrx>(m_pPortProperties);
}

std::shared_ptr<B::IQNBPropertiesPrx> CJBNPortCmdProc::GetQnbProperties() const
{
    return PortItf<B::IQNBPropertiesPrx>(m_pQNBProperties);
}

// The hierarchy from the options counts only when connecting is off; with bConnect true it is
// ignored. GetPlanEdit follows the same rule.
std::shared_ptr<Zephrin::Pimbrook::IHierarchyPrx> CJBNPortCmdProc::GetHierarchy() const
{
    if (!m_options.bConnect)
        return m_options.hierarchy;
    return PortItf<Zephrin::Pimbrook::IHierarchyPrx>(m_hierarchy);
}

std::shared_ptr<B::IMonitoringPlanEditPrx> CJBNPortCmdProc::GetPlanEdit() const
{
    if (!m_options.bConnect)
        return m_options.planEdit;
    return PortItf<B::IMonitoringPlanEditPrx>(m_planEdit);
}

// With no port in the selection the cached values stay those of the earlier one, so a handler must
// test m_selection before it uses m_lUID or the name.
void CJBNPortCmdProc::SetSelection(const CHierarchyElementArray& selection)
{
    CopyElementsOfType(selection, m_selection, ELEMENT_JBN_PORT);
    if (m_selection.empty())
        return;
    const CHierarchyElement& first = m_selection.front();
    m_strPortName = first.GetName();
    m_lUID = static_cast<long>(first.GetUid());
    m_lSeverity = first.GetAlarmSeverity();
    m_lCardUID = first.GetParentUid();
    m_lOnline = first.GetOnlineState();
    m_lEnabled = first.GetEnabledState();
    // One disabled port makes the whole selection count as disabled: states 1, 1, 0 give
    // m_lEnabled 0. The online state, severity and name stay the first port's alone.
    for (size_t i = 1; i < m_selection.size(); ++i)
        if (m_selection[i].GetEnabledState() == 0)
            m_lEnabled = 0;
}

bool CJBNPortCmdProc::IsJbn3Port(long lUid) const
{
    // The call's result is dropped: the answer rests on the name left in model, and is true only
    // on an exact match with the string resource.
    std::string model;
    (void)GetJbnModelName(lUid, model);
    return model == zp::ui::LoadResString(IDS_PORT_JBN3);
}

CBroadcastLookups CJBNPortCmdProc::Lookups() const
{
    // Starts from the functions given in the options and fills in only the unset ones, so a test
    // can replace one lookup and leave the others to the client.
    CBroadcastLookups lookups = m_options.lookups;
    if (!lookups.parentOf)
        lookups.parentOf = [](long lUid)
        {
            // The view is looked up at each call, not kept, so a tree that does not exist at that
            // moment gives -1 as the parent.
            CHierarchyFormView* view = PortTreeView();
            return view != nullptr ? view->GetParentElementId(lUid) : -1L;
        };
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (!lookups.unitHasModem)
        lookups.unitHasModem = [app](long lUnit) { return app != nullptr ? app->QnbHasZda(lUnit) : FALSE; };
    if (!lookups.modemOfUnit)
        lookups.modemOfUnit = [app](long lUnit)
        {
            if (app == nullptr)
                return 0L;
            const auto it = app->m_mapQnbZda.find(lUnit);
            return it != app->m_mapQnbZda.end() ? it->second : 0L;
        };
    if (!lookups.modemEnabled)
        lookups.modemEnabled = [app](long lModem)
        {
            if (app == nullptr)
                return FALSE;
            // find is used because operator[] would add an entry for an unknown modem; such a
            // modem counts as not enabled.
            const auto it = app->m_mapZdaEnabled.find(lModem);
            return it != app->m_mapZdaEnabled.end() ? it->second : FALSE;
        };
    return lookups;
}

BOOL CJBNPortCmdProc::BroadcastEnabled(PortBroadcastCommand command) const
{
    return PortBroadcastEnabled(command, m_selection, HasPrivilege(PRIV_PORT_BROADCAST), Lookups());
}

BOOL CJBNPortCmdProc::IsCommandEnabled(UINT nID)
{
    // The broadcast commands are judged over the whole selection with the modem lookups; the rest
    // go by the cached facts below. Add has two ids, the menu's and the router's, and both must
    // give the same answer.
    switch (nID)
    {
    case ID_PORT_ADD_BROADCAST:
    case ID_PORT_ROUTER_ADD_BROADCAST:
        return BroadcastEnabled(PortBroadcastCommand::Add);
    case ID_PORT_REMOVE_BROADCAST:
        return BroadcastEnabled(PortBroadcastCommand::Remove);
    case ID_PORT_EDIT_BROADCAST:
        return BroadcastEnabled(PortBroadcastCommand::Edit);
    default:
        break;
    }
    CPortSelectionFacts facts;
    facts.nPorts = static_cast<int>(m_selection.size());
    facts.lOnline = m_lOnline;
    facts.lEnabled = m_lEnabled;
    facts.bPlanCopied = m_bPlanCopied;
    // The card's model is looked up for this one command only, and not for an empty selection,
    // since && stops before the call. For the other ids the flag is simply false.
    facts.bJbn3Card = nID == ID_PORT_DEMOD_ANALYZER && !m_selection.empty() && IsJbn3Port(m_lUID);
    return PortCommandEnabled(nID, facts, [this](long p) { return HasPrivilege(p); });
}

void CJBNPortCmdProc::AppendContextMenu(QMenu& menu)
{
    AppendContextMenuTable(menu, kPortMenu);
}

void CJBNPortCmdProc::LoadImages(QList<QIcon>& images)
{
    // The order matters: GetImageIndex returns a position in this list, so an icon added or moved
    // in kPortIcons has to be matched in PortImageIndex.
    for (const UINT nId : kPortIcons)
        images.append(TreeIconForResource(nId));
}

int CJBNPortCmdProc::GetImageIndex(const CHierarchyElement& element, BOOL /*bVirtual*/)
{
    return PortImageIndex(element.GetAlarmSeverity(), element.GetOnlineState(), element.GetEnabledState(),
                          element.GetBroadcastState(), static_cast<long>(element.GetFirmwareStatus()));
}

// Copies the plan of the first selected port, whichever others are selected. CopyPlan's result is
// dropped because HasCopy tells what matters to Paste.
void CJBNPortCmdProc::OnCopyPlan()
{
    if (m_selection.empty() || !m_planUtilities)
        return;
    zp::ui::CWaitCursor wait;
    (void)m_planUtilities->CopyPlan(m_lUID);
    // Paste is offered only after a copy that loaded: an empty copy would clear every target's plan.
    m_bPlanCopied = m_planUtilities->HasCopy();
}

// The plan editor of the one selected port, modal; it makes and releases its own server interfaces.
void CJBNPortCmdProc::OnPlanEditor()
{
    if (m_selection.empty())
        return;
    zp::ui::CWaitCursor wait;
    CMonitoringPlanDlg dlg(PortMainWindow());
    dlg.m_lPortUID = m_lUID;
    dlg.m_strPortLabel = m_strPortName;
    (void)dlg.DoModal();
}

// One port is pasted directly; several go through CMPPasteAnimate as a list of targets. Disabled
// ports are named in a message and left out: of three ports with one disabled, one message appears
// and two targets are handed over.
void CJBNPortCmdProc::OnPastePlan()
{
    if (m_selection.empty() || !m_planUtilities)
        return;
    zp::ui::CWaitCursor wait;
    const auto disabled = [](const CHierarchyElement& port)
    {
        char text[512];
        std::snprintf(text, sizeof text, zp::ui::LoadResString(IDS_PORT_PASTE_DISABLED).c_str(),
                      port.GetName().c_str());
        zp::ui::UiMessageBox(PortMainWindow(), text, zp::ui::MB_OK);
    };
    if (m_selection.size() == 1)
    {
        const CHierarchyElement& port = m_selection.front();
        if (port.GetEnabledState() == 0)
        {
            disabled(port);
            return;
        }
        BOOL bYesToAll = FALSE;
        (void)m_planUtilities->PastePlan(static_cast<long>(port.GetUid()), port.GetName(), TRUE, bYesToAll);
        return;
    }
    CMPPasteAnimate paste(PortMainWindow());
    paste.SetPlanUtilities(m_planUtilities.get());
    int nTargets = 0;
    for (const CHierarchyElement& port : m_selection)
    {
        if (port.GetEnabledState() == 0)
        {
            disabled(port);
            continue;
        }
        paste.AddTarget(static_cast<long>(port.GetUid()), port.GetName());
        ++nTargets;
    }
    if (nTargets == 0)
        return;
    paste.SetStatusText(zp::ui::LoadResString(IDS_PORT_PLEASE_WAIT));
    (void)paste.Start(zp::ui::LoadResString(IDS_PORT_PASTING_PLAN));
}

void CJBNPortCmdProc::OnImportPlan()
{
    if (m_selection.empty())
        return;
    CMonitoringPlanPersist persist(m_lUID, GetPlanEdit());
    persist.Import();
}

void CJBNPortCmdProc::OnExportPlan()
{
    if (m_selection.empty())
        return;
    CMonitoringPlanPersist persist(m_lUID, GetPlanEdit());
    persist.Export();
}

void CJBNPortCmdProc::OnPlanReport()
{
    if (m_selection.empty())
        return;
    CLoginSession* session = GetLoginSession();
    if (session == nullptr || !session->CheckPrivilegeNow(0))
    {
        zp::ui::UiMessageBox(PortMainWindow(), zp::ui::LoadResString(IDS_LOGGED_OFF), zp::ui::MB_OK);
        return;
    }
    m_planReport->Start(static_cast<long>(m_selection.front().GetUid()));
}

// On a null return hr holds the reason; the caller replaces a success code by E_FAIL so that the
// report names a failure.
std::unique_ptr<IBroadcastEditCalls> CJBNPortCmdProc::MakeBroadcast(HRESULT& hr) const
{
    if (m_options.broadcastFactory)
        return m_options.broadcastFactory(hr);
    return MakeRemoteBroadcastCalls(hr);
}

// Handles Add and Remove; any other command value would be sent as a removal, so Edit has its own
// method.
void CJBNPortCmdProc::RunBroadcast(PortBroadcastCommand command)
{
    if (m_selection.empty())
        return;
    zp::ui::CWaitCursor wait;
    if (m_options.bConnect)
        m_strServerName = GetServerName();
    const long lToken = GetSecurityToken();
    HRESULT hr = E_FAIL;
    std::unique_ptr<IBroadcastEditCalls> edit = MakeBroadcast(hr);
    if (!edit)
    {
        ReportServerError(FAILED(hr) ? hr : E_FAIL);
        return;
    }
    // A copy, because a message box below lets events run, and a new selection arriving then would
    // change m_selection under the loop.
    const CHierarchyElementArray ports = m_selection;
    for (const CHierarchyElement& port : ports)
    {
        const long lUid = static_cast<long>(port.GetUid());
        hr = command == PortBroadcastCommand::Add ? edit->AddToBroadcast(lToken, lUid)
                                                  : edit->RemoveFromBroadcast(lToken, lUid);
        // BroadcastStepOf decides from the result whether to report an error, show a text or stay
        // silent, and whether to go on. A stop leaves the ports after this one untouched, while
        // those already handled keep their change.
        const CBroadcastStep step = BroadcastStepOf(command, hr, port.GetName());
        if (step.bServerError)
            ReportServerError(hr);
        else if (!step.message.empty())
            zp::ui::UiMessageBox(PortMainWindow(), step.message, zp::ui::MB_OK);
        if (!step.bContinue)
            break;
    }
}

void CJBNPortCmdProc::OnAddToBroadcast()
{
    RunBroadcast(PortBroadcastCommand::Add);
}

void CJBNPortCmdProc::OnRemoveFromBroadcast()
{
    RunBroadcast(PortBroadcastCommand::Remove);
}

void CJBNPortCmdProc::OnEditBroadcast()
{
    if (m_selection.empty())
        return;
    zp::ui::CWaitCursor wait;
    std::unique_ptr<CBroadcastPropertiesDlg> dlg;
    // A given factory reports failure by a null pointer and hr, the dialog's own constructor by
    // throwing a long, so the two ways of making the dialog need separate error paths.
    if (m_options.broadcastFactory)
    {
        HRESULT hr = E_FAIL;
        auto calls = m_options.broadcastFactory(hr);
        if (!calls)
        {
            ReportServerError(FAILED(hr) ? hr : E_FAIL);
            return;
        }
        dlg = std::make_unique<CBroadcastPropertiesDlg>(std::move(calls), PortMainWindow());
    }
    else
    {
        try
        {
            dlg = std::make_unique<CBroadcastPropertiesDlg>(PortMainWindow());
        }
        catch (long code)
        {
            char hex[16];
            // The cast to unsigned keeps the low 32 bits, so a negative HRESULT held in a wider
            // long prints without its sign extension.
            std::snprintf(hex, sizeof hex, zp::ui::LoadResString(IDS_HRESULT_FORMAT).c_str(),
                          static_cast<unsigned>(code));
            std::string text = zp::ui::LoadResString(IDS_NO_SERVER_INSTANCE);
            const size_t at = text.find("%1");
            if (at != std::string::npos)
                text.replace(at, 2, hex);
            zp::ui::UiMessageBox(PortMainWindow(), text, zp::ui::MB_OK);
            return;
        }
    }
    const CHierarchyElement& port = m_selection.front();
    dlg->SetPortUID(static_cast<long>(port.GetUid()));
    dlg->SetPortName(port.GetName());
    (void)dlg->DoModal();
}

void CJBNPortCmdProc::OnProperties()
{
    if (m_selection.empty())
        return;
    // Both objects are declared before the sheet, which gets plain pointers to them, so they
    // outlive it: locals are destroyed in reverse order.
    std::unique_ptr<IJbnPortPropertiesCalls> properties =
        m_options.portProperties ? m_options.portProperties()
                                 : MakeRemotePortPropertiesCalls(GetPortProperties());
    std::unique_ptr<ITpcPasteCalls> paste =
        m_options.tpcPaste ? m_options.tpcPaste()
                           : MakeRemoteTpcPaste(GetQnbProperties(), GetHierarchy(), PortMainWindow());
    // Only the port properties are required here; without them the command ends with no message.
    if (!properties)
        return;
    const long lUid = static_cast<long>(m_selection.front().GetUid());
    CJbnPortPropertySheetDlg sheet(zp::ui::LoadResString(IDS_PORT_SHEET_TITLE), PortMainWindow());
    // A third-generation card sets the attenuation in 1 dB steps, the others in 10 dB steps.
    sheet.SetAttenuationStep(IsJbn3Port(lUid) ? 1 : 10);
    sheet.SetTarget(properties.get(), paste.get(), lUid);
    (void)sheet.DoModal();
}
