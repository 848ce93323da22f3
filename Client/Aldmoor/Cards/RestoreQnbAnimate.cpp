/*
 * The first call of Execute makes one blocking Restore and, once it succeeds, shows a report of
 * what happened. A sink on Execute's stack exports a servant and advises it on a hierarchy object
 * of its own; the notifications that arrive during the call update the progress text and collect
 * one record per card. The report text is built from those records after Restore returns, so the
 * sink must be connected and given its unit, table and progress before the call. Its destructor
 * takes the connection down when Execute returns.
 */
#include "Client/Aldmoor/Cards/RestoreQnbAnimate.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/Cards/CardCalls.h"
#include "Client/Aldmoor/Cards/CardIds.h"
#include "Client/Aldmoor/Cards/CardStrings.h"
#include "Client/Aldmoor/Tree/HierarchyElement.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Tree/HierarchyTable.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ReportServerError.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/ServerObjects.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "PIMBROOKLib.h"

#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace
{
// Both codes have the top bit set and so count as failures. Execute compares the result with them
// to choose a message of their own; other codes go to ReportServerError.
constexpr HRESULT kRestoreModelMismatch = static_cast<HRESULT>(0x80044140);
constexpr HRESULT kRestoreSlotsMismatch = static_cast<HRESULT>(0x80044141);

// The exported servant; its calls run on the GUI thread and go to the sink while it lives.
struct CRestoreNotifyServant final : public Zephrin::Pimbrook::IQNBRestoreNotify
{
    // Not owned. The servant is shared and may outlive the sink, so the sink's destructor sets
    // this to null, and a later call then does nothing and still answers S_OK.
    CQNBRestoreSink* sink = nullptr;

    int QNBRestoreTaskBegin(int srcUid, int taskUid, const Ice::Current&) override
    {
        if (sink != nullptr)
            sink->QNBRestoreTaskBegin(srcUid, taskUid);
        return S_OK;
    }
    int QNBRestoreJBNStatus(int srcUid, int jbnUid, short startModel, short endModel,
                            const Ice::Current&) override
    {
        // The interface carries the models as signed shorts; the casts restore the unsigned value,
        // so -1 on the wire becomes 65535.
        if (sink != nullptr)
            sink->QNBRestoreJBNStatus(srcUid, jbnUid, static_cast<unsigned short>(startModel),
                                      static_cast<unsigned short>(endModel));
        return S_OK;
    }
};

// Gives null when there is no application, no document or no view of this type, and Execute then
// skips the refresh.
CHierarchyFormView* RestoreTreeView()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    if (app == nullptr || app->GetDocument() == nullptr)
        return nullptr;
    return dynamic_cast<CHierarchyFormView*>(app->GetDocument()->m_pHierarchyView);
}
} // namespace

// Holds everything the connection needs until the destructor, and keeps the remote types out of
// the header. Members stay null from the step at which Connect gave up, and the destructor tests
// them one by one.
struct CQNBRestoreSink::Link
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::shared_ptr<Ice::ObjectPrx> hierarchy;
    std::shared_ptr<CRestoreNotifyServant> servant;
    std::shared_ptr<Ice::ObjectPrx> proxy;
    DWORD dwPingCookie = 0;
};

// The result of Connect is dropped on purpose: an unconnected sink still works, it just receives
// no notifications.
CQNBRestoreSink::CQNBRestoreSink(bool bConnect)
{
    AddCardStrings();
    if (bConnect)
        (void)Connect();
}

// The order matters. The servant is cut off first, so that a call arriving during the steps below
// no longer reaches a dying sink. Unadvise follows, only if a cookie was given, then the ping
// registration, and the exported object goes last, after the server has been told to stop using
// it.
CQNBRestoreSink::~CQNBRestoreSink()
{
    if (!m_pLink)
        return;
    if (m_pLink->servant)
        m_pLink->servant->sink = nullptr;
    if (m_pLink->hierarchy && m_dwAdviseCookie != 0)
        (void)ZPInterfaceHelper::ConnectionUnadvise(m_pLink->hierarchy, "IQNBRestoreNotify", m_dwAdviseCookie,
                                                    GetClientAuthInfo());
    // The ping was registered with a raw pointer to the remote object, so it ends here, while the
    // Link still holds that object.
    if (m_pLink->hierarchy)
        UnregisterPingInterface(m_pLink->dwPingCookie);
    if (m_pLink->proxy)
        zp::remote::UnexportObject(m_pLink->proxy);
}

// FALSE means that no hierarchy object could be had. TRUE means only that the object exists;
// whether the advise also succeeded is told by the cookie, which IsConnected reads.
BOOL CQNBRestoreSink::Connect()
{
    // 1.
    m_pLink = std::make_unique<Link>();
    // The entry starts as E_NOINTERFACE, so a query that is left unanswered counts as a failure.
    zp::remote::RemoteQI qi{"IHierarchy", nullptr, E_NOINTERFACE};
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_Pimbrookel, GetServerName(), 1, &qi, &m_pLink->object);
    // The call can succeed while the interface query fails, so the entry's own result replaces the
    // overall one.
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr) || !qi.itf)
    {
        // Sixteen bytes hold any 32-bit value in this form: 0x80004002 takes ten characters and
        // the terminator.
        char code[16];
        std::snprintf(code, sizeof code, "%#x", static_cast<unsigned>(hr));
        zp::ui::UiMessageBox(nullptr,
                             FormatMessageText(zp::ui::LoadResString(IDS_RESTORE_NO_HIERARCHY), {code}),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        m_dwAdviseCookie = 0;
        return FALSE;
    }
    // 2.
    m_pLink->hierarchy = qi.itf;
    (void)ZPInterfaceHelper::SetProxyBlanket(m_pLink->hierarchy, GetClientAuthInfo());
    (void)ZPInterfaceHelper::SetProxyBlanket(m_pLink->object->Object(), GetClientAuthInfo());
    m_pLink->dwPingCookie = RegisterPingInterface("IZephrinPingCM", m_pLink->object.get());
    // 3, 4.
    m_pLink->servant = std::make_shared<CRestoreNotifyServant>();
    m_pLink->servant->sink = this;
    zp::remote::CObjectFacets facets;
    facets.facets["IQNBRestoreNotify"] = m_pLink->servant;
    // The servant must be exported before the advise, because the advise hands the server a facet
    // of this proxy.
    m_pLink->proxy = zp::remote::ExportObject(facets);
    DWORD cookie = 0;
    if (ZPInterfaceHelper::ConnectionAdvise(m_pLink->hierarchy, GetClientAuthInfo(), "IQNBRestoreNotify",
                                            m_pLink->proxy->ice_facet("IQNBRestoreNotify"), &cookie))
        m_dwAdviseCookie = cookie;
    else
    {
        zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_RESTORE_NO_ADVISE),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        m_dwAdviseCookie = 0;
    }
    return TRUE;
}

// Dropped while the progress, unit or table is unset, or when the table does not know the task.
// Each known task changes the progress text, but only the unit's own task sets the name that the
// report uses.
void CQNBRestoreSink::QNBRestoreTaskBegin(long /*lSrcUid*/, long lTaskUid)
{
    if (m_pProgress == nullptr || m_lUnitUid == 0 || m_pTable == nullptr)
        return;
    const CHierarchyNode* node = m_pTable->Find(lTaskUid);
    if (node == nullptr)
        return;
    m_pProgress->SetStatusText(FormatMessageText(zp::ui::LoadResString(IDS_RESTORE_TASK), {node->m_strName}));
    if (lTaskUid == m_lUnitUid)
        m_strStatusText = node->m_strName;
}

// Adds a record for each notification about a known node; a card reported twice gets two records.
// The last two fields are both false for a node of any other type.
void CQNBRestoreSink::QNBRestoreJBNStatus(long /*lSrcUid*/, long lJbnUid, unsigned short nStartModel,
                                          unsigned short nEndModel)
{
    if (m_lUnitUid == 0 || m_pTable == nullptr)
        return;
    const CHierarchyNode* node = m_pTable->Find(lJbnUid);
    if (node == nullptr)
        return;
    m_arrRecords.push_back({node->m_strName, nStartModel, nEndModel, node->m_lType == ELEMENT_ZDA,
                            node->m_lType == ELEMENT_VIRTUAL_ZDA});
}

CQNBRestoreReport::CQNBRestoreReport(QWidget* parent) : CDialog(parent)
{
    AddCardStrings();
    setObjectName(QString::number(IDD_QNB_RESTORE_REPORT));
    setWindowTitle("QNB Restore Successful");
    resize(420, 300);
    auto* layout = new QVBoxLayout(this);
    auto* edit = new QPlainTextEdit(this);
    edit->setObjectName(QString::number(IDC_RESTORE_REPORT));
    edit->setReadOnly(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Registers the edit under its id, so that OnInitDialog can find it through GetDlgItem.
    SetDlgItem(IDC_RESTORE_REPORT, edit);
    layout->addWidget(edit, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QString::number(zp::ui::IDOK));
    SetDlgItem(zp::ui::IDOK, ok);
    connect(ok, &QPushButton::clicked, this, [this] { EndDialog(zp::ui::IDOK); });
    layout->addWidget(buttons);
}

BOOL CQNBRestoreReport::OnInitDialog()
{
    if (auto* edit = qobject_cast<QPlainTextEdit*>(GetDlgItem(IDC_RESTORE_REPORT)))
    {
        // The lines end in "\r\n"; the edit shows each line once.
        std::string text;
        // Only the displayed copy loses the '\r'; GetText still returns the report as it was set.
        for (const char c : m_strReport)
            if (c != '\r')
                text += c;
        edit->setPlainText(QString::fromStdString(text));
    }
    return TRUE;
}

CRestoreQnbAnimate::CRestoreQnbAnimate(QWidget* parent) : CAnimateDialogMgr(parent)
{
    AddCardStrings();
}

// The pointer is kept, not owned, so the target must live until Execute has run. With null,
// Execute reports E_POINTER.
void CRestoreQnbAnimate::SetRestoreTarget(IQnbRestoreCalls* pRestore, long lUnitUid)
{
    // The remote form set its blanket when it was made.
    m_pRestore = pRestore;
    m_lUnitUid = lUnitUid;
}

BOOL CRestoreQnbAnimate::Execute()
{
    if (!m_bFirstTick)
        return FALSE;
    // 1.
    CQNBRestoreSink sink(m_bConnectSink);
    // The three setters come before Restore, because the sink discards notifications while its
    // unit or table is missing.
    sink.SetUnit(m_lUnitUid);
    sink.SetTable(&GetHierarchyTable());
    sink.SetProgress(this);
    // Cleared before the blocking call, so that an Execute entered again while Restore waits
    // returns at once instead of starting a second restore.
    m_bFirstTick = FALSE;
    if (m_sinkHook)
        m_sinkHook(sink);
    // 2.
    const HRESULT hr =
        m_pRestore != nullptr ? m_pRestore->Restore(GetSecurityToken(), m_lUnitUid) : E_POINTER;
    // 3.
    if (hr != S_OK)
    {
        // Anything but S_OK lands here, so a success code such as S_FALSE also ends the work
        // without a report.
        if (hr == kRestoreModelMismatch || hr == kRestoreSlotsMismatch)
            zp::ui::UiMessageBox(nullptr,
                                 zp::ui::LoadResString(hr == kRestoreModelMismatch
                                                           ? IDS_RESTORE_MODEL_MISMATCH
                                                           : IDS_RESTORE_SLOTS_MISMATCH),
                                 zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        else
            ReportServerError(hr);
        // The dialog closes with IDOK after a failure as well as after a success, so its result
        // does not tell the two apart.
        EndDialog(zp::ui::IDOK);
        return FALSE;
    }
    // 4.
    const std::string report = RestoreReportText(sink.GetStatusText(), sink.GetRecords());
    if (CHierarchyFormView* view = RestoreTreeView())
        view->RefreshChildImages(m_lUnitUid);
    if (m_reportRunner)
        m_reportRunner(report);
    else
    {
        // The report is a child of the progress dialog, so that dialog is ended only after the
        // report has been closed.
        CQNBRestoreReport dialog(&GetDialog());
        dialog.SetText(report);
        (void)dialog.DoModal();
    }
    EndDialog(zp::ui::IDOK);
    // 5. The sink disconnects as it goes.
    return FALSE;
}
