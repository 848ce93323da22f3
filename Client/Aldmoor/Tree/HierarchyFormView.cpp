/*
 * Shows the server's device hierarchy as a tree and keeps it in step with the server. Two exported
 * sinks receive the notifications and pass them to Dispatch, which holds them back while an
 * addition waits for the server; the methods ending in Now then change the node table and the tree
 * items. Alarm changes climb from an element to the root and alter icons and labels on the way.
 * Selection changes are rebuilt into records and handed to the command router. Construction
 * connects the sinks, and OnInitialUpdate must follow to have the elements sent.
 */
#include "Client/Aldmoor/Tree/HierarchyFormView.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CommandRouter.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Reports/ReportAnimate.h"
#include "Client/Aldmoor/Tree/TreeDialogHooks.h"
#include "Client/Aldmoor/Tree/TreeIds.h"
#include "Client/Aldmoor/Tree/TreeServerCalls.h"
#include "Com/Variant.h"
#include "Common/AnimateDialogMgr.h"
#include "Common/ClientLog.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ServerVersion.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Remote/ServerObjects.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "Interfaces/Slice/SideServerClasses.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "PIMBROOKLib.h"
#include "ZPSecurity.h"

#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdio>

namespace
{
namespace HP = Zephrin::Pimbrook;

// The UID leads from an item to its node in the table; the node's m_hItem leads back. Both must
// agree while the item exists.
constexpr int kTreeUidRole = Qt::UserRole;
// The image number last set, kept so that a refresh can tell whether the icon really changes.
constexpr int kTreeImageRole = Qt::UserRole + 1;

// E_FAIL gives "0x80004005"; the cast to unsigned keeps the top bit as part of the number.
std::string TreeHr(HRESULT hr)
{
    char text[32];
    std::snprintf(text, sizeof text, "%#x", static_cast<unsigned>(hr));
    return text;
}

// An item whose children sort by their text without regard to case (the units under the system node).
class CHierarchyTreeItem final : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // The same caseless comparison as in AddNow's search for a place, so a new unit lands where a
    // later sort would put it.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        return text(0).compare(other.text(0), Qt::CaseInsensitive) < 0;
    }
};

long UidOfItem(const QTreeWidgetItem* item)
{
    return static_cast<long>(item->data(0, kTreeUidRole).toLongLong());
}

// The application's modem bookkeeping; a view without an application (tests) keeps its own.
struct TreeModemMaps
{
    // Keyed by the parent unit's UID; set to FALSE, not erased, when the modem is deleted.
    std::map<long, BOOL>& hasZda;
    // Parent unit's UID to modem UID. An entry stays after the modem's deletion, so a reader must
    // look the modem up in the table again.
    std::map<long, long>& zda;
    // Keyed by the modem's own UID, unlike the two maps above.
    std::map<long, BOOL>& zdaEnabled;
};
TreeModemMaps ModemMaps()
{
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        return {app->m_mapQnbHasZda, app->m_mapQnbZda, app->m_mapZdaEnabled};
    // Static because the returned struct holds references, which must stay valid after the return.
    static std::map<long, BOOL> hasZda;
    static std::map<long, long> zda;
    static std::map<long, BOOL> zdaEnabled;
    return {hasZda, zda, zdaEnabled};
}

bool IsModemType(long lType)
{
    return lType == ELEMENT_ZDA || lType == ELEMENT_VIRTUAL_ZDA;
}
} // namespace

// The sinks: exported objects whose calls run on the GUI thread; they outlive the view only with their
// view pointer cleared.
struct CHierarchyFormView::HierarchySink final : public HP::IHierarchyNotify
{
    // Not owned. DisconnectEvents clears it, after which calls still coming in are answered with
    // S_OK and change nothing.
    CHierarchyFormView* view = nullptr;

    // The three unnamed numbers belong to the interface's signature and are not used by the tree.
    int NotifyAdd(int uid, int parentUid, int type, int, int, int online, int connected, int enabled,
                  int limits, int broadcast, std::string name, const Ice::Current&) override
    {
        if (view != nullptr)
            view->NotifyAdd(uid, parentUid, type, online, connected, enabled, limits, broadcast, name);
        return S_OK;
    }
    int NotifyDelete(int uid, const Ice::Current&) override
    {
        if (view != nullptr)
            view->NotifyDelete(uid);
        return S_OK;
    }
    int NotifyName(int uid, std::string name, const Ice::Current&) override
    {
        if (view != nullptr)
            view->NotifyName(uid, name);
        return S_OK;
    }
    int NotifyState(int uid, int, int, int online, int connected, int enabled, int limits, int broadcast,
                    const Ice::Current&) override
    {
        if (view != nullptr)
            view->NotifyState(uid, online, connected, enabled, limits, broadcast);
        return S_OK;
    }
    int NotifyQNBAutosort(int newValue, const Ice::Current&) override
    {
        if (view != nullptr)
            view->NotifyQNBAutosort(newValue);
        return S_OK;
    }
    int Ping(const Ice::Current&) override { return S_OK; }
};

// Kept apart from the hierarchy sink because it is advised separately, and only with servers from
// 2.5.0 on.
struct CHierarchyFormView::FirmwareSink final : public HP::IQNBFirmwareStatusNotify
{
    CHierarchyFormView* view = nullptr;

    int NotifyQNBFirmwareStatus(int qnbUid, int status, const Ice::Current&) override
    {
        if (view != nullptr)
            view->NotifyQNBFirmwareStatus(qnbUid, status);
        return S_OK;
    }
};

// ---- the tree control ----

CHierarchyTreeCtrl::CHierarchyTreeCtrl(CHierarchyFormView& view, QWidget* parent)
    : CTreeCtrlEx(parent), m_view(view)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHeaderHidden(true);
    setIconSize(QSize(24, 24));
    setRootIsDecorated(true);
    // Off because mouseDoubleClickEvent expands or collapses the item itself, once it knows that
    // the view did nothing with the click.
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
}

QTreeWidgetItem* CHierarchyTreeCtrl::HitTestItem(const QPoint& viewportPos) const
{
    QTreeWidgetItem* item = itemAt(viewportPos);
    if (item == nullptr)
        return nullptr;
    // The row's icon and label, not the indentation and the expansion button before them nor the space
    // after the label.
    const QRect row = visualItemRect(item);
    const int textWidth = fontMetrics().horizontalAdvance(item->text(0));
    const int left = row.left();
    // With a row starting at 40, a 24 pixel icon and a text 60 wide, hits count from 40 to 132;
    // the 8 allows for the gaps around the icon.
    const int right = left + iconSize().width() + 8 + textWidth;
    return viewportPos.x() >= left && viewportPos.x() <= right ? item : nullptr;
}

QList<QTreeWidgetItem*> CHierarchyTreeCtrl::SelectedInDisplayOrder() const
{
    QList<QTreeWidgetItem*> items;
    // The iterator walks the tree from top to bottom, so the result does not depend on the order
    // of the clicks. It takes a non-const tree, hence the cast; nothing is changed.
    for (QTreeWidgetItemIterator it(const_cast<CHierarchyTreeCtrl*>(this), QTreeWidgetItemIterator::Selected);
         *it; ++it)
        items.append(*it);
    return items;
}

QItemSelectionModel::SelectionFlags CHierarchyTreeCtrl::selectionCommand(const QModelIndex& index,
                                                                         const QEvent* event) const
{
    // A right press, or a key without Ctrl, onto one of several selected items keeps the selection, so that
    // the context menu acts on all of them.
    if (event != nullptr && index.isValid() && selectionModel() != nullptr &&
        selectionModel()->selectedRows().size() > 1 && selectionModel()->isSelected(index))
    {
        bool bKeep = false;
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
        {
            const auto* mouse = static_cast<const QMouseEvent*>(event);
            // On a press buttons() holds the pressed button, but on its release only button()
            // still names it. Both are tested so that neither half of a left click counts as a
            // right one.
            bKeep = !(mouse->buttons() & Qt::LeftButton) && mouse->button() != Qt::LeftButton &&
                    !(mouse->modifiers() & Qt::ControlModifier);
        }
        else if (event->type() == QEvent::KeyPress)
            bKeep = !(static_cast<const QKeyEvent*>(event)->modifiers() & Qt::ControlModifier);
        if (bKeep)
            return QItemSelectionModel::NoUpdate;
    }
    return CTreeCtrlEx::selectionCommand(index, event);
}

void CHierarchyTreeCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    CTreeCtrlEx::mouseDoubleClickEvent(event);
    const QPoint pos = event->position().toPoint();
    // The view may run a dialog here, and notifications may delete items meanwhile, so the item is
    // looked up only afterwards.
    m_view.OnDblClk(pos);
    // What the tree does with a double click (expand or collapse), unless the view did something with it.
    QTreeWidgetItem* item = itemAt(pos);
    // OnItemExpanding comes first in the condition because it also clears the flag; it must run
    // even when the click hit no item.
    if (!m_view.OnItemExpanding() && item != nullptr && item->childCount() > 0)
        item->setExpanded(!item->isExpanded());
}

void CHierarchyTreeCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // The point (-1, -1) stands for the keyboard; OnContextMenu replaces it with a place near the
    // view's corner.
    m_view.OnContextMenu(event->reason() == QContextMenuEvent::Keyboard ? QPoint(-1, -1)
                                                                        : event->globalPos());
    event->accept();
}

// ---- the view ----

CHierarchyFormView::CHierarchyFormView(QWidget* parent, Options options)
    : QWidget(parent), m_table(options.table != nullptr ? *options.table : GetHierarchyTable()),
      m_calls(std::move(options.calls)), m_pRouter(options.router)
{
    // Both string sets must be in the table before the text for "not available" is loaded below.
    AddAldmoorStrings();
    AddTreeStrings();
    setObjectName("HierarchyPane");
    m_wndTree = new CHierarchyTreeCtrl(*this, this);
    m_wndTree->setObjectName(QString::number(IDC_TREE));
    m_wndTree->SetDlgCtrlID(IDC_TREE);
    m_strNotAvailable = zp::ui::LoadResString(IDS_TREE_NOT_AVAILABLE);
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        m_bDeviceAlarmTags = app->m_bDeviceAlarmTags;
    // A caller can supply its own server calls, as a test may; otherwise they go to the server.
    if (!m_calls)
        m_calls = MakeRemoteTreeServerCalls();

    QObject::connect(m_wndTree, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
    QObject::connect(m_wndTree, &QTreeWidget::itemExpanded, this,
                     [this](QTreeWidgetItem* item) { OnItemExpanded(item); });
    // Collapsing uses the same handler, since an open item shows its own alarms and a closed one
    // those of its whole branch.
    QObject::connect(m_wndTree, &QTreeWidget::itemCollapsed, this,
                     [this](QTreeWidgetItem* item) { OnItemExpanded(item); });

    OnCommand(ID_EVENT_LOG, [this] { OnEventLog(); });
    OnCommand(ID_SNAPSHOTS, [this] { OnSnapshots(); });
    OnCommand(ID_SELECT_ALL_PORTS, [this] { OnSelectAllPorts(); });
    zp::ui::CCmdTarget::OnUpdateCommandUI(ID_SELECT_ALL_PORTS,
                                          [this](zp::ui::CCmdUI* ui)
                                          {
                                              const auto selected = m_wndTree->SelectedInDisplayOrder();
                                              // Enabled with nothing selected or with exactly one
                                              // unit; a single item of another type or several
                                              // items disable it.
                                              bool bOn = selected.isEmpty();
                                              if (selected.size() == 1)
                                              {
                                                  const CHierarchyNode* node =
                                                      m_table.Find(UidOfItem(selected.front()));
                                                  bOn = node != nullptr && node->m_lType == ELEMENT_QNB;
                                              }
                                              ui->Enable(bOn ? TRUE : FALSE);
                                          });

    if (CCommandRouter* router = Router())
        router->SetFrontTarget(this);
    if (options.bConnect)
    {
        // The version comes first because ConnectEvents uses it to choose which sinks to advise.
        // The hidden units must also be known before that, since AddNow checks each announced unit
        // against them.
        m_version = GetServerVersion(FALSE);
        LoadHiddenUnits(options.user);
        ConnectEvents();
    }
    else
    {
        // Without a connection the version and hidden units come from the caller, and the null
        // proxy makes OnInitialUpdate skip its server calls.
        m_version = options.version;
        m_hiddenUnits = std::move(options.hiddenUnits);
    }
}

CHierarchyFormView::~CHierarchyFormView()
{
    // The router holds a plain pointer to this view and must drop it before the view is gone.
    if (CCommandRouter* router = Router())
        router->SetFrontTarget(nullptr);
    DisconnectEvents();
}

// A router given in the options wins over the application's. The result can be null, so callers
// test it.
CCommandRouter* CHierarchyFormView::Router() const
{
    if (m_pRouter != nullptr)
        return m_pRouter;
    CAldmoorApp* app = CAldmoorApp::Instance();
    return app != nullptr ? app->GetCommandRouter() : nullptr;
}

// Gates calls by server version: card models from 2.3.7, firmware status from 2.5.0, unit models
// from 2.6.0.
bool CHierarchyFormView::AtLeast(SHORT major, SHORT minor, SHORT servicePack) const
{
    return IsVersionAtLeast(m_version, major, minor, servicePack) != FALSE;
}

// Fills the list of units that AddNow leaves out. A failure to connect or to ask is shown to the
// user and leaves the list as it was, so that no further units are hidden.
void CHierarchyFormView::LoadHiddenUnits(std::string user)
{
    zp::remote::RemoteQI qi{"ISecurityAdmin", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_SecurityAdmin, GetServerName(), 1, &qi, &object);
    // Creation can succeed while the requested interface is refused, so the interface's own result
    // is checked as well.
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_TREE_SECURITY_CONNECT),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
    const auto admin = Ice::uncheckedCast<Zephrin::Security::ISecurityAdminPrx>(qi.itf);
    const int token = static_cast<int>(GetSecurityToken());
    // An empty name stands for the logged-in user; without an application it stays empty.
    if (user.empty())
        if (CAldmoorApp* app = CAldmoorApp::Instance())
            user = app->GetUserName();
    // May still be null after a successful call, and may hold something other than an array; both
    // cases add no units.
    std::shared_ptr<Zephrin::Types::Variant> hidden;
    int code = 0;
    hr = zp::remote::Modal([&] { return admin->GetHiddenQNBsForUser(token, user, hidden, code); });
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(this, "Unable to retrieve list of QNB's to block, so displaying all QNB's",
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    // Every unit of the answer is kept, however many there are.
    if (code == 0 && hidden && (hidden->vt & VT_ARRAY) != 0)
        for (const auto uid : hidden->integers)
            if (uid != 0)
                m_hiddenUnits.push_back(static_cast<long>(uid));
}

// Creates the server's hierarchy object and advises the sinks on it. If creation fails, the proxy
// stays null and the view remains usable but empty.
void CHierarchyFormView::ConnectEvents()
{
    zp::remote::RemoteQI qi{"IHierarchy", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(CLSID_Pimbrookel, GetServerName(), 1, &qi, &object);
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(this,
                             FormatMessageText(zp::ui::LoadResString(IDS_HIERARCHY_NO_CREATE), {TreeHr(hr)}),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    // The object is kept next to its interface proxy and released together with it in
    // DisconnectEvents.
    m_hierarchyObject = object;
    m_pHierarchy = qi.itf;
    (void)ZPInterfaceHelper::SetProxyBlanket(m_pHierarchy, GetClientAuthInfo());
    (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), GetClientAuthInfo());
    // The cookie is needed to end the ping registration before the object is released.
    m_dwPingCookie = RegisterPingInterface("IZephrinPingCM", object.get());

    m_hierarchySink = std::make_shared<HierarchySink>();
    m_hierarchySink->view = this;
    m_firmwareSink = std::make_shared<FirmwareSink>();
    m_firmwareSink->view = this;
    // One exported object carries both notification interfaces as facets; each advise below passes
    // the facet it needs.
    zp::remote::CObjectFacets facets;
    facets.facets["IHierarchyNotify"] = m_hierarchySink;
    facets.facets["IQNBFirmwareStatusNotify"] = m_firmwareSink;
    m_sinkProxy = zp::remote::ExportObject(facets);

    WriteClientLog("Advising on hierarchy event sink");
    DWORD cookie = 0;
    BOOL bAdvised = ZPInterfaceHelper::ConnectionAdvise(m_pHierarchy, GetClientAuthInfo(), "IHierarchyNotify",
                                                        m_sinkProxy->ice_facet("IHierarchyNotify"), &cookie);
    WriteClientLog("Advise on hierarchy event sink complete");
    // Zero marks a sink that is not advised, and DisconnectEvents then skips its unadvise.
    m_dwHierarchyCookie = bAdvised ? cookie : 0;
    if (!bAdvised)
        zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_HIERARCHY_NO_ADVISE),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);

    if (AtLeast(2, 5, 0))
    {
        WriteClientLog("Advising on firmware status event sink");
        // The variable is used again, so the first advise's cookie must not be left in it.
        cookie = 0;
        bAdvised =
            ZPInterfaceHelper::ConnectionAdvise(m_pHierarchy, GetClientAuthInfo(), "IQNBFirmwareStatusNotify",
                                                m_sinkProxy->ice_facet("IQNBFirmwareStatusNotify"), &cookie);
        WriteClientLog("Advise on firmware status event sink complete");
        m_dwFirmwareCookie = bAdvised ? cookie : 0;
        if (!bAdvised)
            zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_HIERARCHY_NO_ADVISE),
                                 zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    }
}

// Can be called again without effect, since the cookies, proxies and objects are cleared on the
// way.
void CHierarchyFormView::DisconnectEvents()
{
    // The view pointers go first, so that a notification arriving during the calls below no longer
    // reaches this view.
    if (m_hierarchySink)
        m_hierarchySink->view = nullptr;
    if (m_firmwareSink)
        m_firmwareSink->view = nullptr;
    if (m_pHierarchy)
    {
        // A failed unadvise is logged and the shutdown goes on: the server drops a dead sink itself.
        if (m_dwHierarchyCookie != 0 &&
            !ZPInterfaceHelper::ConnectionUnadvise(m_pHierarchy, "IHierarchyNotify", m_dwHierarchyCookie,
                                                   GetClientAuthInfo()))
            WriteClientLog("Unadvising the hierarchy event sink failed");
        if (m_dwFirmwareCookie != 0 &&
            !ZPInterfaceHelper::ConnectionUnadvise(m_pHierarchy, "IQNBFirmwareStatusNotify",
                                                   m_dwFirmwareCookie, GetClientAuthInfo()))
            WriteClientLog("Unadvising the firmware status event sink failed");
        m_dwHierarchyCookie = 0;
        m_dwFirmwareCookie = 0;
        // The ping ends while the object is still held; only then are the proxy and object
        // released.
        UnregisterPingInterface(m_dwPingCookie);
        m_pHierarchy.reset();
        m_hierarchyObject.reset();
    }
    if (m_sinkProxy)
    {
        // The sinks are withdrawn last, after the server has been asked to stop calling them.
        zp::remote::UnexportObject(m_sinkProxy);
        m_sinkProxy.reset();
    }
}

// Loads what an addition needs, then has the server send the elements. The order matters: AddNow
// places units by the autosort setting and takes their icons from the image list.
void CHierarchyFormView::OnInitialUpdate()
{
    // With no connection the cast gives a null proxy, and both server parts below are skipped.
    const auto hierarchy = Ice::uncheckedCast<HP::IHierarchyPrx>(m_pHierarchy);
    if (hierarchy)
    {
        // Used only when the call succeeds; otherwise the autosort setting stays as it was.
        int value = 1;
        if (SUCCEEDED(zp::remote::Modal([&] { return hierarchy->GetQNBAutosort(value); })))
            m_bAutosort = value != 0 ? TRUE : FALSE;
    }
    m_images.clear();
    if (CCommandRouter* router = Router())
        router->LoadImages(m_images);

    if (hierarchy)
    {
        const int token = static_cast<int>(GetSecurityToken());
        // The elements do not come back as a result of this call but through the sink's NotifyAdd,
        // which must therefore be advised already.
        const HRESULT hr = zp::remote::Modal([&] { return hierarchy->SendHierarchy(token); });
        if (FAILED(hr))
            zp::ui::UiMessageBox(this,
                                 FormatMessageText(zp::ui::LoadResString(IDS_TREE_NO_VIEW), {TreeHr(hr)}),
                                 zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    }
    if (m_hRootItem != nullptr)
        m_hRootItem->setExpanded(true);
    if (m_table.GetCount() > 0)
        if (CCommandRouter* router = Router())
        {
            // The router starts with the table's first node as its selection. This does not touch
            // the control's own selection, so no item is highlighted by it.
            CHierarchyElement first = BuildHierarchyElement(m_table, m_table.begin()->second);
            first.SetParentModel({});
            router->SetSelection({first});
        }
    m_bInitialUpdateDone = TRUE;
}

// ---- notifications ----

void CHierarchyFormView::Dispatch(std::function<void()> call)
{
    // A modal server call lets notifications in while AddNow is still at work. If a unit's
    // deletion arrives while its model is being fetched, it waits here and runs once the addition
    // is complete.
    if (m_nAdding > 0 || m_bDraining)
    {
        m_held.push_back(std::move(call));
        return;
    }
    call();
    if (m_held.empty())
        return;
    // What arrived while an addition waited, in arrival order; a held addition that waits again holds
    // what arrives then behind the rest.
    m_bDraining = true;
    while (!m_held.empty())
    {
        // Taken out of the queue before it runs, because the call can put further notifications at
        // the end of the same queue.
        std::function<void()> next = std::move(m_held.front());
        m_held.pop_front();
        next();
    }
    m_bDraining = false;
}

// The lambda copies its arguments, the name included, because it may run long after the sink's
// call has returned.
void CHierarchyFormView::NotifyAdd(long lUid, long lParentUid, long lType, long lOnline, long lConnected,
                                   long lEnabled, long lLimits, long lBroadcast, const std::string& strName)
{
    Dispatch(
        [=, this]
        { AddNow(lUid, lParentUid, lType, lOnline, lConnected, lEnabled, lLimits, lBroadcast, strName); });
}

void CHierarchyFormView::NotifyDelete(long lUid)
{
    Dispatch([=, this] { DeleteNow(lUid); });
}

void CHierarchyFormView::NotifyName(long lUid, const std::string& strName)
{
    Dispatch([=, this] { NameNow(lUid, strName); });
}

void CHierarchyFormView::NotifyState(long lUid, long lOnline, long lConnected, long lEnabled, long lLimits,
                                     long lBroadcast)
{
    Dispatch([=, this] { StateNow(lUid, lOnline, lConnected, lEnabled, lLimits, lBroadcast); });
}

void CHierarchyFormView::NotifyQNBAutosort(long lNewValue)
{
    Dispatch(
        [=, this]
        {
            m_bAutosort = lNewValue != 0 ? TRUE : FALSE;
            // Does not move units when autosort was just switched off; they stay in their present
            // order.
            ResortAndReselect(ELEMENT_QNB);
        });
}

void CHierarchyFormView::NotifyQNBFirmwareStatus(long lQnbUid, long lStatus)
{
    Dispatch([=, this] { FirmwareStatusNow(lQnbUid, lStatus); });
}

// Adds one element to the tree and the table. The checks that can refuse it come before m_nAdding
// is raised, so that the early returns leave the counter balanced.
void CHierarchyFormView::AddNow(long lUid, long lParentUid, long lType, long lOnline, long lConnected,
                                long lEnabled, long lLimits, long lBroadcast, const std::string& strName)
{
    // Leaving out a unit also leaves out its cards and ports: when they are announced, their
    // parent is unknown and they are refused below.
    if (lType == ELEMENT_QNB &&
        std::find(m_hiddenUnits.begin(), m_hiddenUnits.end(), lUid) != m_hiddenUnits.end())
        return;
    // A second announcement of an element keeps the first node and item.
    if (m_table.Contains(lUid))
        return;
    // The system node is the one that names itself as its parent.
    const bool bRoot = lUid == lParentUid;
    CHierarchyNode node;
    node.m_lUID = lUid;
    node.m_lParentUID = lParentUid;
    node.m_lType = lType;
    node.m_strName = strName;
    node.m_lOnlineState = lOnline;
    node.m_lConnectedState = lConnected;
    node.m_lEnabledState = lEnabled;
    node.m_lLimitsState = lLimits;
    node.m_lBroadcastState = lBroadcast;
    if (bRoot)
        node.m_strParentName = m_strNotAvailable;
    else
    {
        const CHierarchyNode* parent = m_table.Find(lParentUid);
        // An unknown parent (or one whose item went with a deleted ancestor) adds nothing.
        if (parent == nullptr || parent->m_hItem == nullptr)
            return;
        node.m_strParentName = parent->m_strName;
    }

    // The server calls below are modal: what arrives meanwhile is held (Dispatch).
    ++m_nAdding;
    if (lType == ELEMENT_JBN && AtLeast(2, 3, 7))
    {
        std::string model;
        // If the call fails, the card is still added, with an empty model.
        if (SUCCEEDED(m_calls->GetCardModel(lUid, model)))
            node.m_strModel = model;
    }

    QTreeWidgetItem* parentItem = nullptr;
    if (!bRoot)
        if (const CHierarchyNode* parent = m_table.Find(lParentUid))
            parentItem = parent->m_hItem;
    // Together with bLast this gives the place: bLast appends, otherwise the item goes right
    // behind this one, or first when it is null.
    QTreeWidgetItem* after = nullptr;
    bool bLast = true;
    const QString text = QString::fromStdString(strName);
    if (parentItem != nullptr)
    {
        // A modem is put first under its unit, ahead of the cards.
        if (IsModemType(lType))
            bLast = false;
        else if (lType == ELEMENT_QNB && m_bAutosort)
        {
            bLast = false;
            // Finds the last child that does not sort behind the new name. With "Alpha" and
            // "Delta" present, "charlie" goes behind "Alpha"; an equal name goes behind the
            // existing one.
            for (int i = 0; i < parentItem->childCount(); ++i)
                if (parentItem->child(i)->text(0).compare(text, Qt::CaseInsensitive) <= 0)
                    after = parentItem->child(i);
        }
        else if (lType == ELEMENT_JBN)
            after = CardInsertAfter(parentItem, lParentUid, lUid, bLast);
    }

    auto* item = new CHierarchyTreeItem(QStringList(text));
    item->setData(0, kTreeUidRole, static_cast<qlonglong>(lUid));
    // Severity 0, since a new node has no alarms counted yet.
    SetItemImage(item, ImageIndexFor(node, 0));
    if (parentItem == nullptr)
        m_wndTree->addTopLevelItem(item);
    else if (bLast)
        parentItem->addChild(item);
    else
        InsertItemAfter(parentItem, after, item);
    if (bRoot)
        m_hRootItem = item;
    // Set before the node moves into the table; from then on the local node must not be used.
    node.m_hItem = item;

    if (IsModemType(lType))
    {
        TreeModemMaps maps = ModemMaps();
        // The first two maps take the parent unit's UID as key, the third the modem's own.
        maps.hasZda[lParentUid] = TRUE;
        maps.zda[lParentUid] = lUid;
        maps.zdaEnabled[lUid] = lEnabled != 0 ? TRUE : FALSE;
    }
    m_table.Insert(std::move(node));
    // Must follow the Insert, because the model is written to the node found in the table.
    if (lType == ELEMENT_QNB)
        FetchControlUnitModel(lUid);
    // What was held meanwhile is not run here but by Dispatch, after this method has returned.
    --m_nAdding;

    if (CAnimateDialogMgr::GetHierarchyProgress() != nullptr)
        if (const CHierarchyNode* added = m_table.Find(lUid))
            ShowProgressLine(*added, true);
}

// Finds the item behind which a card belongs, so that a unit's cards stand in slot order whatever
// order they are announced in.
QTreeWidgetItem* CHierarchyFormView::CardInsertAfter(QTreeWidgetItem* parentItem, long lUnitUid,
                                                     long lCardUid, bool& bLast)
{
    short nSlot = 0;
    if (FAILED(m_calls->GetSlotNumber(lCardUid, nSlot)))
    {
        // Without a slot number the card is appended and is not entered in the slot map, so later
        // cards do not line up behind it.
        bLast = true;
        return nullptr;
    }
    bLast = false;
    std::map<short, long>& cardSlots = m_slotMap[lUnitUid];
    QTreeWidgetItem* after = nullptr;
    // Walks down to the nearest lower slot in use. With cards in slots 1 and 3, a card for slot 4
    // goes behind 3, and one for slot 2 goes behind 1.
    for (int slot = nSlot - 1; slot >= 0 && after == nullptr; --slot)
    {
        const auto it = cardSlots.find(static_cast<short>(slot));
        if (it == cardSlots.end())
            continue;
        // Deletion does not clear the slot map, so an entry counts only if its card still has an
        // item under this unit.
        const CHierarchyNode* card = m_table.Find(it->second);
        if (card != nullptr && card->m_hItem != nullptr && card->m_hItem->parent() == parentItem)
            after = card->m_hItem;
    }
    if (after == nullptr)
    {
        // With no lower card the new one goes behind the unit's modem; if there is none, null puts
        // it first.
        const TreeModemMaps maps = ModemMaps();
        const auto modem = maps.zda.find(lUnitUid);
        if (modem != maps.zda.end())
            if (const CHierarchyNode* node = m_table.Find(modem->second))
                if (node->m_hItem != nullptr && node->m_hItem->parent() == parentItem)
                    after = node->m_hItem;
    }
    // Replaces whatever card was recorded for this slot before.
    cardSlots[nSlot] = lCardUid;
    return after;
}

void CHierarchyFormView::InsertItemAfter(QTreeWidgetItem* parentItem, QTreeWidgetItem* after,
                                         QTreeWidgetItem* item)
{
    // Without a predecessor the index is 0, the first place.
    const int index = after != nullptr ? parentItem->indexOfChild(after) + 1 : 0;
    parentItem->insertChild(index, item);
}

// Deleting a tree item also deletes its children. Their nodes stay in the table, so their item
// pointers must be cleared beforehand or they would dangle.
void CHierarchyFormView::ForgetDescendantItems(QTreeWidgetItem* item)
{
    for (int i = 0; i < item->childCount(); ++i)
    {
        QTreeWidgetItem* child = item->child(i);
        CHierarchyNode* node = nullptr;
        // Clears the pointer only if the node really belongs to this very item.
        if (m_table.Lookup(UidOfItem(child), node) && node->m_hItem == child)
            node->m_hItem = nullptr;
        ForgetDescendantItems(child);
    }
}

void CHierarchyFormView::DeleteNow(long lUid)
{
    CHierarchyNode* node = nullptr;
    if (!m_table.Lookup(lUid, node))
        return;
    if (QTreeWidgetItem* item = node->m_hItem)
    {
        // The descendants' items go with this one; their nodes wait for their own deletions.
        ForgetDescendantItems(item);
        // Otherwise OnInitialUpdate could expand an item that no longer exists.
        if (item == m_hRootItem)
            m_hRootItem = nullptr;
        delete item;
    }
    // Needs the node's type and parent, so it must come before the Erase, which ends the node.
    if (IsModemType(node->m_lType))
        ModemMaps().hasZda[node->m_lParentUID] = FALSE;
    m_table.Erase(lUid);
    RedrawTree();
}

void CHierarchyFormView::NameNow(long lUid, const std::string& strName)
{
    CHierarchyNode* node = nullptr;
    if (!m_table.Lookup(lUid, node))
        return;
    // SetDeviceAlarmTags passes the node's own name here, so this can be an assignment to itself.
    node->m_strName = strName;
    // An element whose item went with a deleted ancestor keeps its new name but has nothing to
    // show.
    if (node->m_hItem == nullptr)
        return;
    // The label can carry an alarm tag, so it is built anew and not simply set to the name.
    node->m_hItem->setText(0, QString::fromStdString(LabelFor(*node, DisplayedSeverity(*node))));
    const long lType = node->m_lType;
    ResortAndReselect(lType);
    if (lType == ELEMENT_JBN_PORT)
        (void)CAnimateDialogMgr::NotifyHierarchyPort(strName);
}

void CHierarchyFormView::StateNow(long lUid, long lOnline, long lConnected, long lEnabled, long lLimits,
                                  long lBroadcast)
{
    CHierarchyNode* node = nullptr;
    if (!m_table.Lookup(lUid, node))
        return;
    node->m_lOnlineState = lOnline;
    node->m_lConnectedState = lConnected;
    node->m_lEnabledState = lEnabled;
    node->m_lLimitsState = lLimits;
    node->m_lBroadcastState = lBroadcast;
    if (IsModemType(node->m_lType))
        ModemMaps().zdaEnabled[lUid] = lEnabled != 0 ? TRUE : FALSE;
    if (node->m_hItem != nullptr)
    {
        (void)RefreshItem(*node, m_bDeviceAlarmTags != FALSE);
        // With tags on, the label may have changed, and with it the place in the sorted order.
        if (m_bDeviceAlarmTags)
            ResortAndReselect(node->m_lType);
    }
    // Also rebuilds the selection records, so that the router sees the new states.
    RedrawTree();
}

void CHierarchyFormView::FirmwareStatusNow(long lQnbUid, long lStatus)
{
    CHierarchyNode* node = nullptr;
    if (m_table.Lookup(lQnbUid, node))
    {
        node->m_lFirmwareStatus = lStatus;
        RefreshElementImage(lQnbUid);
        // The children's records carry the firmware status of their control unit, so their icons
        // can change too.
        RefreshChildImages(lQnbUid);
    }
    // Also when the unit is not in the table: the ports of every card that names it as parent.
    for (const long lUid : m_table.Uids())
    {
        // Looked up anew for each UID, because the refreshes below can make modal server calls
        // during which nodes may go. The second test keeps out a node that is its own parent.
        const CHierarchyNode* child = m_table.Find(lUid);
        if (child != nullptr && child->m_lParentUID == lQnbUid && child->m_lUID != lQnbUid)
            RefreshChildImages(lUid);
    }
    OnSelectionChanged();
}

void CHierarchyFormView::ShowProgressLine(const CHierarchyNode& node, bool bAdded)
{
    CAnimateDialogMgr* progress = CAnimateDialogMgr::GetHierarchyProgress();
    // Ports are not reported here, and without a progress dialog there is nothing to do.
    if (progress == nullptr || !bAdded || node.m_lType == ELEMENT_JBN_PORT)
        return;
    (void)CAnimateDialogMgr::NotifyHierarchyElement(node.m_strName);
    if (node.m_lType == ELEMENT_QNB)
        progress->m_lAddedQnbUID = node.m_lUID;
    else if (node.m_lType == ELEMENT_JBN)
        progress->m_lAddedJbnUID = node.m_lUID;
}

// ---- icons, labels, order ----

int CHierarchyFormView::ItemImage(const QTreeWidgetItem* item)
{
    const QVariant value = item->data(0, kTreeImageRole);
    // -1 means that no image was set yet, which differs from each valid index and so forces the
    // first icon.
    return value.isValid() ? value.toInt() : -1;
}

// The number is stored even when the image list has no such entry. The item then shows no icon,
// and an older one is removed.
void CHierarchyFormView::SetItemImage(QTreeWidgetItem* item, int nImage)
{
    // Read before the stored number is overwritten on the next line.
    const bool bHadIcon = item->data(0, kTreeImageRole).isValid() && !item->icon(0).isNull();
    item->setData(0, kTreeImageRole, nImage);
    if (nImage >= 0 && nImage < m_images.size())
        item->setIcon(0, m_images[nImage]);
    else if (bHadIcon)
        item->setIcon(0, QIcon());
}

// A closed item speaks for its whole branch, an open one only for itself. A unit without own
// alarms but with a critical one on a port shows 5 when closed and 0 when open.
long CHierarchyFormView::DisplayedSeverity(const CHierarchyNode& node) const
{
    const bool bExpanded =
        node.m_hItem != nullptr && node.m_hItem->isExpanded() && node.m_hItem->childCount() > 0;
    return SeverityOfCounts(bExpanded ? node.m_nOwnAlarms : node.m_nTotalAlarms);
}

int CHierarchyFormView::ImageIndexFor(const CHierarchyNode& node, long lSeverity) const
{
    CCommandRouter* router = Router();
    // Without a router to ask, each element gets image 0.
    if (router == nullptr)
        return 0;
    CHierarchyElement element = BuildHierarchyElement(m_table, node);
    // Replaces the severity in the record, so the caller decides whether own or total alarms
    // count.
    element.SetAlarmSeverity(lSeverity);
    return router->GetImageIndex(element);
}

std::string CHierarchyFormView::LabelFor(const CHierarchyNode& node, long lSeverity) const
{
    // Also guards the array index below, which is valid for severities 2 to 5 only.
    if (!m_bDeviceAlarmTags || lSeverity < 2 || lSeverity > 5)
        return node.m_strName;
    // In order of severity from 2 up: severity 5 gives index 3, the critical text.
    static constexpr UINT kTagIds[] = {IDS_WARNING, IDS_MINOR, IDS_MAJOR, IDS_CRITICAL};
    return FormatMessageText("%1 (%2 Alarm)",
                             {node.m_strName, zp::ui::LoadResString(kTagIds[lSeverity - 2])});
}

// Returns whether the icon changed; a new label alone does not count.
bool CHierarchyFormView::RefreshItem(CHierarchyNode& node, bool bLabel)
{
    if (node.m_hItem == nullptr)
        return false;
    const long lSeverity = DisplayedSeverity(node);
    const int nImage = ImageIndexFor(node, lSeverity);
    bool bChanged = false;
    if (nImage != ItemImage(node.m_hItem))
    {
        SetItemImage(node.m_hItem, nImage);
        bChanged = true;
    }
    if (bLabel)
        node.m_hItem->setText(0, QString::fromStdString(LabelFor(node, lSeverity)));
    return bChanged;
}

void CHierarchyFormView::ResortAndReselect(long lType)
{
    // Only units are sorted, as the direct children of the first top-level item; other types keep
    // their places.
    if (m_bAutosort && lType == ELEMENT_QNB && m_wndTree->topLevelItemCount() > 0)
        m_wndTree->topLevelItem(0)->sortChildren(0, Qt::AscendingOrder);
    // NoUpdate makes the item current without altering what is selected.
    if (QTreeWidgetItem* current = m_wndTree->currentItem(); current != nullptr && current->isSelected())
        m_wndTree->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
}

bool CHierarchyFormView::IsItemVisible(const CHierarchyNode& node) const
{
    if (node.m_hItem == nullptr)
        return false;
    if (node.m_lUID == node.m_lParentUID)
        return true;
    // Only the direct parent's expansion is looked at, not that of the levels above it.
    return node.m_hItem->parent() != nullptr && node.m_hItem->parent()->isExpanded();
}

void CHierarchyFormView::RefreshElementImage(long lUid)
{
    CHierarchyNode* node = nullptr;
    if (!m_table.Lookup(lUid, node))
        return;
    if (node->m_lType == ELEMENT_JBN && AtLeast(2, 3, 7))
    {
        std::string model;
        const HRESULT hr = m_calls->GetCardModel(lUid, model);
        // The call was modal: the node may have gone meanwhile.
        if (!m_table.Lookup(lUid, node))
            return;
        // A failed call keeps the model known so far.
        if (SUCCEEDED(hr))
            node->m_strModel = model;
    }
    if (node->m_hItem == nullptr)
        return;
    const int nImage = ImageIndexFor(*node, SeverityOfCounts(node->m_nTotalAlarms));
    if (nImage != ItemImage(node->m_hItem))
        SetItemImage(node->m_hItem, nImage);
}

void CHierarchyFormView::RefreshChildImages(long lUid)
{
    for (const long lChild : m_table.Uids())
    {
        const CHierarchyNode* node = m_table.Find(lChild);
        // The root names itself as parent and must not count as its own child.
        if (node != nullptr && node->m_lParentUID == lUid && lChild != lUid)
            RefreshElementImage(lChild);
    }
}

void CHierarchyFormView::FetchControlUnitModel(long lUid)
{
    if (!AtLeast(2, 6, 0))
        return;
    std::string model;
    if (FAILED(m_calls->GetUnitModel(lUid, model)))
        return;
    // The node is looked up only after the server call, so no pointer is held while the call
    // waits.
    CHierarchyNode* node = nullptr;
    if (m_table.Lookup(lUid, node))
        node->m_strModel = model;
}

// ---- for the rest of the client ----

BOOL CHierarchyFormView::SelectElement(long lUid)
{
    // The tree takes the focus even when the element turns out not to exist.
    setFocus();
    const CHierarchyNode* node = m_table.Find(lUid);
    if (node == nullptr || node->m_hItem == nullptr)
        return FALSE;
    m_wndTree->clearSelection();
    m_wndTree->scrollToItem(node->m_hItem);
    m_wndTree->setCurrentItem(node->m_hItem, 0, QItemSelectionModel::ClearAndSelect);
    return TRUE;
}

long CHierarchyFormView::GetParentElementId(long lUid) const
{
    const CHierarchyNode* node = m_table.Find(lUid);
    // -1 for an unknown element; the system node gives its own UID.
    return node != nullptr ? node->m_lParentUID : -1;
}

BOOL CHierarchyFormView::ElementExists(long lUid) const
{
    return m_table.Contains(lUid);
}

// Null both for an unknown element and for one whose item has gone.
QTreeWidgetItem* CHierarchyFormView::Item(long lUid) const
{
    const CHierarchyNode* node = m_table.Find(lUid);
    return node != nullptr ? node->m_hItem : nullptr;
}

void CHierarchyFormView::SetDeviceAlarmTags(BOOL bShow)
{
    // Compares truth values, since a BOOL can hold any nonzero number for true.
    if ((bShow != FALSE) == (m_bDeviceAlarmTags != FALSE))
        return;
    m_bDeviceAlarmTags = bShow;
    for (const long lUid : m_table.Uids())
    {
        CHierarchyNode* node = nullptr;
        // Setting the unchanged name rebuilds the label with or without its tag and sorts the
        // units again.
        if (m_table.Lookup(lUid, node) && node->m_hItem != nullptr)
            NameNow(lUid, node->m_strName);
    }
}

// Adds or removes one alarm and carries it up to the root. A critical alarm on a port raises the
// total of the port, its card, its unit and the system node, but the own count of the port alone.
// Returns TRUE if a visible item's icon changed.
BOOL CHierarchyFormView::ChangeAlarm(long lUid, long lSeverity, BOOL bIsAncestor, bool bAdd, BOOL bCountOwn,
                                     bool bResort)
{
    BOOL bResult = FALSE;
    long lCurrent = lUid;
    BOOL bAncestor = bIsAncestor;
    for (;;)
    {
        CHierarchyNode* node = nullptr;
        // An unknown element ends the climb; changes already made further down stay.
        if (!m_table.Lookup(lCurrent, node))
            return bResult;
        ChangeAlarmCount(node->m_nTotalAlarms, lSeverity, bAdd);
        // Own alarms change only at the starting element, and not there either if the caller
        // passes it as an ancestor.
        if (!bAncestor && bCountOwn)
            ChangeAlarmCount(node->m_nOwnAlarms, lSeverity, bAdd);
        if (RefreshItem(*node, m_bDeviceAlarmTags != FALSE) && IsItemVisible(*node))
            bResult = TRUE;
        const long lType = node->m_lType;
        const long lParent = node->m_lParentUID;
        if (m_bDeviceAlarmTags && bResort)
            ResortAndReselect(lType);
        // The system node is its own parent; without this test the loop would not end.
        if (lParent == lCurrent)
            return bResult;
        lCurrent = lParent;
        bAncestor = TRUE;
    }
}

BOOL CHierarchyFormView::UpdateElementAlarmAndReselect(long lUid, long lSeverity, BOOL bIsAncestor)
{
    // Adds the alarm, counts it as the element's own unless it is an ancestor, and sorts again.
    return ChangeAlarm(lUid, lSeverity, bIsAncestor, true, TRUE, true);
}

BOOL CHierarchyFormView::UpdateElementAlarm(long lUid, long /*lReserved*/, long lSeverity, BOOL bIsAncestor,
                                            BOOL bCountOwn)
{
    // Removes the alarm; unlike the method above it does not sort again.
    return ChangeAlarm(lUid, lSeverity, bIsAncestor, false, bCountOwn, false);
}

void CHierarchyFormView::RedrawTree()
{
    if (m_wndTree->isVisible())
        m_wndTree->viewport()->update();
    // Runs even when the tree is hidden, because the router's copy of the selection must stay
    // current.
    OnSelectionChanged();
}

void CHierarchyFormView::WriteSystemConfigReport()
{
    WriteTreeSystemConfigReport();
}

// ---- the user's actions ----

void CHierarchyFormView::OnSelectionChanged()
{
    // Rebuilt in full each time, since records are copies and do not follow their nodes. An empty
    // selection is passed on as well.
    m_selection.clear();
    for (QTreeWidgetItem* item : m_wndTree->SelectedInDisplayOrder())
        if (const CHierarchyNode* node = m_table.Find(UidOfItem(item)))
            m_selection.push_back(BuildHierarchyElement(m_table, *node));
    if (CCommandRouter* router = Router())
        router->SetSelection(m_selection);
}

void CHierarchyFormView::OnItemExpanded(QTreeWidgetItem* item)
{
    CHierarchyNode* node = nullptr;
    // Passes over an item that the table does not know or no longer links to its node.
    if (item == nullptr || !m_table.Lookup(UidOfItem(item), node) || node->m_hItem != item)
        return;
    (void)RefreshItem(*node, m_bDeviceAlarmTags != FALSE);
    if (!item->isExpanded())
        OnSelectionChanged();
    ResortAndReselect(node->m_lType);
}

void CHierarchyFormView::OnContextMenu(const QPoint& globalPos)
{
    QPoint point = globalPos;
    // Opened by keyboard: the menu goes 5 pixels in from the view's top left corner.
    if (point == QPoint(-1, -1))
        point = mapToGlobal(QPoint(0, 0)) + QPoint(5, 5);
    QMenu menu(this);
    if (CCommandRouter* router = Router())
        router->AppendContextMenu(menu);
    // Each item as the tree's chain judges it for this selection, the frame's borrowed actions too.
    zp::ui::UpdateMenuCommands(menu, *this);
    // A set runner takes the place of the blocking exec, and nothing is routed here afterwards.
    if (m_menuRunner)
    {
        m_menuRunner(menu, point);
        return;
    }
    QAction* chosen = menu.exec(point);
    // The frame's own actions route themselves; an item the menu made goes through the tree's routing.
    if (chosen != nullptr && chosen->parent() == &menu)
        (void)RouteCommand(chosen->data().toUInt());
}

void CHierarchyFormView::OnDblClk(const QPoint& viewportPos)
{
    zp::ui::CWaitCursor wait;
    // Cleared first, so that a click beside the labels leaves the normal expanding to the tree
    // control.
    m_bDblClkHandled = FALSE;
    QTreeWidgetItem* item = m_wndTree->HitTestItem(viewportPos);
    const CHierarchyNode* node = item != nullptr ? m_table.Find(UidOfItem(item)) : nullptr;
    if (node == nullptr)
        return;
    switch (node->m_lType)
    {
    case ELEMENT_SYSTEM:
        // Counts as handled although nothing is done, which keeps a double click from collapsing
        // the system node.
        m_bDblClkHandled = TRUE;
        break;
    case ELEMENT_QNB:
    case ELEMENT_JBN:
    case ELEMENT_ZDA:
    case ELEMENT_VIRTUAL_ZDA:
        // Without an event log runner the click stays unhandled and expands or collapses the item.
        if (const TreeFilteredDialogRunner& runner = GetTreeEventLogRunner())
        {
            const BOOL bFilterOn = m_wndTree->selectedItems().isEmpty() ? FALSE : TRUE;
            m_bDblClkHandled = TRUE;
            runner({{item->text(0).toStdString(), node->m_lUID}}, bFilterOn);
        }
        break;
    case ELEMENT_JBN_PORT:
        // A disabled port opens no monitoring view, and the click counts as unhandled.
        if (node->m_lEnabledState != 0)
        {
            m_bDblClkHandled = TRUE;
            (void)RouteCommand(ID_MONITORING_VIEW);
        }
        break;
    default:
        break;
    }
}

BOOL CHierarchyFormView::OnItemExpanding()
{
    const BOOL bResult = m_bDblClkHandled;
    // Reading the flag clears it, so one double click cannot affect the next.
    m_bDblClkHandled = FALSE;
    return bResult;
}

void CHierarchyFormView::OnEventLog()
{
    const TreeFilteredDialogRunner& runner = GetTreeEventLogRunner();
    if (!runner)
        return;
    zp::ui::CWaitCursor wait;
    std::vector<CTreeFilterSource> sources;
    const auto selected = m_wndTree->SelectedInDisplayOrder();
    for (QTreeWidgetItem* item : selected)
        if (const CHierarchyNode* node = m_table.Find(UidOfItem(item)))
            sources.push_back({node->m_strName, node->m_lUID});
    // With nothing selected the source list is empty and the filter is off.
    runner(sources, selected.isEmpty() ? FALSE : TRUE);
}

void CHierarchyFormView::OnSnapshots()
{
    const TreeFilteredDialogRunner& runner = GetTreeSnapshotsRunner();
    if (!runner)
        return;
    zp::ui::CWaitCursor wait;
    std::vector<CTreeFilterSource> ports;
    const auto selected = m_wndTree->SelectedInDisplayOrder();
    // Stays on only if each selected element found is a port. Two ports and a card pass the two
    // ports on, but with the filter off.
    BOOL bFilterOn = selected.isEmpty() ? FALSE : TRUE;
    for (QTreeWidgetItem* item : selected)
    {
        const CHierarchyNode* node = m_table.Find(UidOfItem(item));
        if (node == nullptr)
            continue;
        if (node->m_lType == ELEMENT_JBN_PORT)
            ports.push_back({node->m_strName, node->m_lUID});
        else
            bFilterOn = FALSE;
    }
    runner(ports, bFilterOn);
}

void CHierarchyFormView::OnSelectAllPorts()
{
    QTreeWidgetItem* unit = m_wndTree->currentItem();
    // The unit must be both current and selected; a current item alone is not enough.
    if (unit == nullptr || !unit->isSelected())
        return;
    const CHierarchyNode* node = m_table.Find(UidOfItem(unit));
    if (node == nullptr || node->m_lType != ELEMENT_QNB)
        return;
    QItemSelection selection;
    for (int i = 0; i < unit->childCount(); ++i)
    {
        QTreeWidgetItem* card = unit->child(i);
        const CHierarchyNode* cardNode = m_table.Find(UidOfItem(card));
        // Skips the modem, which stands under the unit beside its cards.
        if (cardNode == nullptr || cardNode->m_lType != ELEMENT_JBN)
            continue;
        for (int j = 0; j < card->childCount(); ++j)
        {
            const QModelIndex index = m_wndTree->indexFromItem(card->child(j));
            selection.select(index, index);
        }
    }
    // Selecting all ports in one step replaces the unit's own selection. A unit without ports ends
    // up with nothing selected.
    m_wndTree->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

BOOL CHierarchyFormView::OnCmdMsg(UINT nID, int nCode, void* pExtra, zp::ui::AFX_CMDHANDLERINFO* pHandlerInfo)
{
    // Without an event log dialog the tree has no Event Log of its own.
    const bool bOwn = !(nID == ID_EVENT_LOG && !GetTreeEventLogRunner()) &&
                      !(nID == ID_SNAPSHOTS && !GetTreeSnapshotsRunner());
    // The view's own handlers come first. Otherwise the router's answer is final, and the next
    // target is asked only when there is no router.
    if (bOwn && DispatchOwnMap(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    if (CCommandRouter* router = Router())
        return router->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    return RouteToNext(nID, nCode, pExtra, pHandlerInfo);
}
