/*
 * Shows the monitoring plan of one port as a list and edits it in m_plan, a local model that is
 * sent to the server by its Save. OnInitDialog gets the plan interface, loads the plan and fills
 * the list; after that the menus and their shortcuts meet in OnCommand, which runs one handler.
 * Rows are only a view: each carries its plan slot as item data, and FillList rebuilds them all,
 * so handlers translate rows to slots before a refill and select again afterwards. A handler that
 * changes the plan then enables Save and brings the other commands up to date.
 */
#include "Client/Aldmoor/PlanEditor/MonitoringPlanDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Client/Aldmoor/PlanEditor/CMPFPHPropertySheet.h"
#include "Client/Aldmoor/PlanEditor/MonitoringPlanDetailDlg.h"
#include "Client/Aldmoor/PlanEditor/MonitoringPlanDetailMultiDlg.h"
#include "Client/Aldmoor/PlanEditor/MonitoringPlanNewDlg.h"
#include "Client/Aldmoor/PlanEditor/MonitoringPlanOptionsDlg.h"
#include "Client/Aldmoor/PlanEditor/MPGraphDlg.h"
#include "Client/Aldmoor/PlanEditor/PlanEditorContext.h"
#include "Client/Aldmoor/PlanEditor/PlanEditorIds.h"
#include "Client/Aldmoor/PlanEditor/PlanEditorRules.h"
#include "Client/Aldmoor/Plans/MonitoringPlanUtilities.h"
#include "Client/Aldmoor/Reports/ReportIds.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ListCtrlEx.h"
#include "Common/ReportServerError.h"
#include "Common/ZPInterfaceHelper.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibPlans.h"

#include <Ice/Proxy.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace B = Zephrin::Brenmarsh;

namespace
{
constexpr long kPlanEditPrivilege = 1024;
// The section where the destructor stores column widths and sort settings and SetupList reads them
// back.
const char* const kPlanListSection = "MPListCtrl";

// The list's own icons: a green tick for an enabled measurement, a grey cross for a disabled one.
QPixmap PlanListIcon(bool bEnabled)
{
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined content, so it must be cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (bEnabled)
    {
        painter.setPen(QPen(QColor(0, 150, 0), 2.5));
        painter.drawLine(QPointF(3, 8.5), QPointF(6.5, 12));
        painter.drawLine(QPointF(6.5, 12), QPointF(13, 4));
    }
    else
    {
        painter.setPen(QPen(QColor(150, 30, 30), 2.2));
        painter.drawLine(QPointF(4, 4), QPointF(12, 12));
        painter.drawLine(QPointF(12, 4), QPointF(4, 12));
    }
    return pixmap;
}

std::string PlanDlgText(UINT id, const std::string& arg)
{
    return FormatMessageText(zp::ui::LoadResString(id), {arg});
}
} // namespace

CMonitoringPlanDlg::CMonitoringPlanDlg(QWidget* parent) : CDialog(parent)
{
    AddPlanEditorStrings();
    AddReportStrings();
    CLoginSession* session = GetLoginSession();
    // Without a session, or without the privilege, the editor opens read-only.
    m_bReadOnly = session && session->HasPrivilege(kPlanEditPrivilege) ? FALSE : TRUE;

    m_pMenuBar = new QMenuBar(this);
    QMenu* plan = m_pMenuBar->addMenu("&Plan");
    AddAction(plan, ID_PLAN_SAVE, "&Save", QKeySequence(Qt::CTRL | Qt::Key_S));
    AddAction(plan, ID_PLAN_OPTIONS, "&Options", {});
    AddAction(plan, ID_PLAN_GRAPH, "&Threshold Graph", QKeySequence(Qt::CTRL | Qt::Key_L));
    plan->addSeparator();
    AddAction(plan, ID_PLAN_CLOSE, "&Close", {});
    QMenu* meas = m_pMenuBar->addMenu("&Measurement");
    AddAction(meas, ID_PLAN_NEW, "&New...", QKeySequence(Qt::CTRL | Qt::Key_N));
    AddAction(meas, ID_PLAN_NEW_SERIES, "New &Series...", {});
    AddAction(meas, ID_PLAN_FROM_HISTORY, "&Create From Performance History", {});
    meas->addSeparator();
    AddAction(meas, ID_PLAN_EDIT, "&Edit", QKeySequence(Qt::CTRL | Qt::Key_E));
    AddAction(meas, ID_PLAN_DELETE, "&Delete", QKeySequence(Qt::Key_Delete));
    meas->addSeparator();
    AddAction(meas, ID_PLAN_SELECT_ALL, "Select &All", QKeySequence(Qt::CTRL | Qt::Key_A));
    AddAction(meas, ID_PLAN_INVERT_SELECTION, "&Invert Selection", {});
    AddAction(meas, ID_PLAN_ENABLED, "Ena&bled", {}, true);
    meas->addSeparator();
    AddAction(meas, ID_PLAN_EDIT_DEFAULT, "Edit De&fault", {});
    QMenu* help = m_pMenuBar->addMenu("&Help");
    AddAction(help, ID_PLAN_HELP, "Morvane Monitoring Plan &Help", {});
    AddAction(help, ID_PLAN_ZEPHRIN_HELP, "Morvane &Zephrin Help", {});
    AddAction(help, ID_PLAN_ABOUT, "&About Morvane Zephrin", {});

    m_pContextMenu = new QMenu(this);
    // The filter lets F1 on an open menu reach eventFilter; AddAction does the same for the menu
    // bar's menus.
    m_pContextMenu->installEventFilter(this);
    // These are separate QAction objects under the same command ids. EnableCommand and
    // contextMenuEvent keep them in step with the menu bar's actions.
    for (const auto& [id, text] : {std::pair{ID_PLAN_EDIT, "&Edit"}, std::pair{ID_PLAN_ENABLED, "Ena&bled"},
                                   std::pair{ID_PLAN_DELETE, "&Delete"}})
    {
        QAction* action = m_pContextMenu->addAction(text);
        action->setData(id);
        action->setCheckable(id == ID_PLAN_ENABLED);
        connect(action, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
        m_contextActions[id] = action;
    }

    m_pList = new CListCtrlEx(this);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With NoContextMenu the list leaves the request to its parent, so a right click on it arrives
    // in this dialog's contextMenuEvent.
    m_pList->setContextMenuPolicy(Qt::NoContextMenu);
    m_pMonitoring = new QCheckBox("&Enable Monitoring", this);
    m_pVersion = new QLabel("Version: ", this);
    SetDlgItem(IDC_PLAN_LIST, m_pList);
    SetDlgItem(IDC_PLAN_VERSION, m_pVersion);
    SetDlgItem(IDC_PLAN_MONITORING, m_pMonitoring);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(m_pMenuBar);
    layout->addWidget(m_pList, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_pMonitoring);
    bottom->addStretch();
    bottom->addWidget(m_pVersion);
    layout->addLayout(bottom);
    resize(640, 420);

    // clicked is emitted for the user only, so the setChecked calls elsewhere do not run
    // OnMonitoringBox and mark the plan as changed.
    connect(m_pMonitoring, &QCheckBox::clicked, this, [this] { OnMonitoringBox(); });
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { OnDoubleClick(m_pList->indexOfTopLevelItem(item)); });
    // Only a selection with at least one row is handled here. A press on empty space reaches
    // UpdateCommands(false) through eventFilter instead.
    connect(m_pList, &QTreeWidget::itemSelectionChanged, this,
            [this]
            {
                if (m_pList->GetNextSelectedItem(-1) >= 0)
                    UpdateCommands(true);
            });
    // Clicking a row that is already selected emits no selection change, so this is what turns the
    // row commands on again after an UpdateCommands(false).
    connect(m_pList, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem*, int) { UpdateCommands(true); });
    // Mouse events of a scrolling widget go to its viewport, so the filter has to sit there and
    // not on the list.
    m_pList->viewport()->installEventFilter(this);
    m_pList->header()->setSectionsClickable(true);
    connect(m_pList->header(), &QHeaderView::sectionClicked, this,
            [this](int nColumn) { OnColumnClick(nColumn); });
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, [this] { OnHelpRequest(0); });
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_Menu), m_pList);
    connect(menuKey, &QShortcut::activated, this,
            [this]
            {
                // The Menu key has no mouse position, so an event is made up for a point just
                // inside the list's top left corner.
                QContextMenuEvent event(QContextMenuEvent::Keyboard,
                                        m_pList->viewport()->mapTo(this, QPoint(5, 5)),
                                        m_pList->viewport()->mapToGlobal(QPoint(5, 5)));
                contextMenuEvent(&event);
            });
}

CMonitoringPlanDlg::~CMonitoringPlanDlg()
{
    // Columns exist only once SetupList has run. If connecting failed before that, the stored
    // widths are left alone. The list itself still exists here, since Qt deletes child widgets
    // after this body.
    if (CAldmoorApp* app = CAldmoorApp::Instance(); app && m_pList && m_pList->GetColumnCount() > 0)
    {
        zp::reg::CRegistryKey key;
        if (app->GetAppSectionKey(kPlanListSection, key) == ERROR_SUCCESS)
        {
            m_pList->SaveColumnWidths(key.Handle());
            m_pList->WriteSortSettings(key.Handle(), m_nSortColumn, m_bSortAscending);
        }
    }
    // The registration was made with a bare pointer to this object, so it must end before
    // m_pUnknown is released. The cookie has a meaning only when m_pUnknown is set.
    if (m_pUnknown)
        UnregisterPingInterface(m_dwPingCookie);
    m_pPlanEdit.reset();
    m_pUnknown.reset();
}

// Creates one menu item and files it under its command id in m_actions, where GetAction finds it.
// The id is also kept as the action's data, which the F1 handling reads to choose a help topic.
void CMonitoringPlanDlg::AddAction(QMenu* menu, UINT nID, const char* text, const QKeySequence& key,
                                   bool bCheckable)
{
    QAction* action = menu->addAction(text);
    action->setData(nID);
    action->setCheckable(bCheckable);
    if (!key.isEmpty())
    {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    connect(action, &QAction::triggered, this, [this, nID] { OnCommand(nID); });
    m_actions[nID] = action;
    // This runs once per item for the same menu; Qt moves a filter that is already installed and
    // does not add it twice.
    menu->installEventFilter(this);
}

// An interface set before the dialog opens makes OnInitDialog skip Connect. m_pUnknown then stays
// empty and this dialog registers no ping.
void CMonitoringPlanDlg::SetPlanEdit(std::shared_ptr<B::IMonitoringPlanEditPrx> pPlanEdit)
{
    m_pPlanEdit = std::move(pPlanEdit);
}

QAction* CMonitoringPlanDlg::GetAction(UINT nID) const
{
    const auto it = m_actions.find(nID);
    return it == m_actions.end() ? nullptr : it->second;
}

// An unknown id counts as disabled, so OnCommand ignores it.
bool CMonitoringPlanDlg::IsCommandEnabled(UINT nID) const
{
    const QAction* action = GetAction(nID);
    return action && action->isEnabled();
}

bool CMonitoringPlanDlg::IsCommandChecked(UINT nID) const
{
    const QAction* action = GetAction(nID);
    return action && action->isChecked();
}

// Both the menu item and its context menu twin are set; an id missing from either map is skipped
// there.
void CMonitoringPlanDlg::EnableCommand(UINT nID, bool bEnable)
{
    if (QAction* action = GetAction(nID))
        action->setEnabled(bEnable);
    if (const auto it = m_contextActions.find(nID); it != m_contextActions.end())
        it->second->setEnabled(bEnable);
}

void CMonitoringPlanDlg::OnCommand(UINT nID)
{
    // A greyed command does nothing, however it arrives (the context menu's items mirror the menu's).
    if (!IsCommandEnabled(nID))
        return;
    switch (nID)
    {
    case ID_PLAN_SAVE:
        OnSave();
        break;
    case ID_PLAN_OPTIONS:
        OnOptions();
        break;
    case ID_PLAN_GRAPH:
        OnGraph();
        break;
    case ID_PLAN_CLOSE:
        OnPlanClose();
        break;
    case ID_PLAN_NEW:
        OnNewMeasurement();
        break;
    case ID_PLAN_NEW_SERIES:
        OnNewSeries();
        break;
    case ID_PLAN_FROM_HISTORY:
        OnFromHistory();
        break;
    case ID_PLAN_EDIT:
        OnEdit();
        break;
    case ID_PLAN_DELETE:
        OnDeleteMeasurement();
        break;
    case ID_PLAN_SELECT_ALL:
        OnSelectAll();
        break;
    case ID_PLAN_INVERT_SELECTION:
        OnInvertSelection();
        break;
    case ID_PLAN_ENABLED:
        OnToggleEnabled();
        break;
    case ID_PLAN_EDIT_DEFAULT:
        OnEditDefault();
        break;
    case ID_PLAN_HELP:
        PlanEditorHelp(kPlanHelpDialogBase + IDD_PLAN_EDITOR);
        break;
    case ID_PLAN_ZEPHRIN_HELP:
        PlanEditorHelp(0);
        break;
    case ID_PLAN_ABOUT:
        if (CAldmoorApp* app = CAldmoorApp::Instance())
            app->ShowAboutBox();
        break;
    default:
        break;
    }
}

// Creates the port manager object on the server, asks it for the plan edit interface in the same
// call, and keeps both. On failure it shows the error code and returns FALSE with the members
// unchanged.
BOOL CMonitoringPlanDlg::Connect()
{
    zp::remote::RemoteQI qi{"IMonitoringPlanEdit", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(kPlanPortManager, GetServerName(), 1, &qi, &object);
    // Creating the object and getting the interface can fail separately; the interface has its own
    // result in qi.
    if (SUCCEEDED(hr))
        hr = qi.hr;
    if (FAILED(hr) || !qi.itf)
    {
        // A call that succeeded without delivering an interface would show a success code in the
        // message, so it is turned into an error first.
        if (SUCCEEDED(hr))
            hr = E_NOINTERFACE;
        char code[32];
        std::snprintf(code, sizeof code, zp::ui::LoadResString(IDS_HRESULT_FORMAT).c_str(),
                      static_cast<unsigned>(hr));
        (void)zp::ui::UiMessageBox(
            this, FormatMessageText(zp::ui::LoadResString(IDS_SERVER_NO_RESPONSE), {code}), zp::ui::MB_OK);
        return FALSE;
    }
    // uncheckedCast asks the server nothing; the type rests on the interface name requested in qi.
    m_pPlanEdit = Ice::uncheckedCast<B::IMonitoringPlanEditPrx>(qi.itf);
    (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
    (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), GetClientAuthInfo());
    // object is used for the last time above, as the move leaves it empty.
    m_pUnknown = std::move(object);
    // Only a bare pointer is passed on, so m_pUnknown must keep the object alive until the
    // destructor unregisters the cookie.
    m_dwPingCookie = RegisterPingInterface("IZephrinPingZP", m_pUnknown.get());
    return TRUE;
}

BOOL CMonitoringPlanDlg::OnInitDialog()
{
    // An interface handed in through SetPlanEdit takes precedence over a new connection.
    if (!m_pPlanEdit && !Connect())
    {
        EndDialog(kEndNoPlan);
        return TRUE;
    }
    (void)GetJbnFreqRange(m_lPortUID, m_dMinFreq, m_dMaxFreq);
    setWindowTitle(QString::fromStdString(PlanDlgText(IDS_PLANED_TITLE, m_strPortLabel)));
    // FillList needs the columns, the icons and the stored sort direction, so the list is set up
    // first.
    SetupList();
    if (!m_plan.GetLatest(m_lPortUID, m_pPlanEdit, FALSE))
    {
        EndDialog(kEndNoPlan);
        return TRUE;
    }
    // Must follow GetLatest: it sets m_bMonitoringEnabled for the next line and the flags that are
    // later written back.
    ReadHeader();
    m_pMonitoring->setChecked(m_bMonitoringEnabled != FALSE);
    m_pVersion->setText(QString::fromStdString(PlanDlgText(IDS_PLANED_VERSION, GetVersionText())));
    // FillList returns the last row's index, so -1 means an empty plan, for which monitoring
    // cannot be switched.
    const int nLast = FillList();
    m_pMonitoring->setEnabled(nLast >= 0);
    UpdateCapacity();
    UpdateCommands(false);
    // The plan has just been loaded and holds no changes yet.
    EnableCommand(ID_PLAN_SAVE, false);
    // UpdateCommands has already greyed Edit, Delete and Enabled. Close, Options, Threshold Graph
    // and Help stay usable for a reader.
    if (m_bReadOnly)
    {
        for (UINT id : {ID_PLAN_NEW, ID_PLAN_NEW_SERIES, ID_PLAN_SELECT_ALL, ID_PLAN_EDIT_DEFAULT,
                        ID_PLAN_INVERT_SELECTION, ID_PLAN_FROM_HISTORY})
            EnableCommand(id, false);
        m_pMonitoring->setEnabled(false);
    }
    return TRUE;
}

// GetHeaderInfo delivers the whole header at once; everything but the version goes into throwaway
// variables.
std::string CMonitoringPlanDlg::GetVersionText() const
{
    std::string version, creator, modifier;
    std::time_t changed = 0;
    long a1 = 0, a2 = 0, a3 = 0, a4 = 0, ai = 0, enabled = 0;
    m_plan.GetHeaderInfo(version, creator, changed, modifier, a1, a2, a3, a4, ai, enabled);
    return version;
}

// Refreshes the header members from the model. SetMonitoring and OnOptions write the flags back as
// a full set, so stale members would overwrite newer values. In m_lAck, entries 0 to 3 belong to
// the four thresholds and entry 4 to the interval.
void CMonitoringPlanDlg::ReadHeader()
{
    std::string version;
    long enabled = 0;
    m_plan.GetHeaderInfo(version, m_strCreator, m_lastModified, m_strLastModifier, m_lAck[0], m_lAck[1],
                         m_lAck[2], m_lAck[3], m_lAck[4], enabled);
    m_bMonitoringEnabled = enabled != 0 ? TRUE : FALSE;
}

void CMonitoringPlanDlg::SetupList()
{
    // Widths are computed for at least 600 pixels, in case the viewport is still narrow. At 600, w
    // / 7 is 85, so the first column gets 75 and the other six 84 each, 579 in total.
    const int w = std::max(m_pList->viewport()->width(), 600);
    const auto names = PlanEditorThresholdNames();
    m_pList->AddColumn(zp::ui::LoadResString(IDS_PLANED_ENABLED), 0, w / 7 - 10, 0);
    m_pList->AddColumn(zp::ui::LoadResString(IDS_PLANED_FREQUENCY), 1, w / 7 - 1, 1,
                       LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, LVCFMT_RIGHT);
    for (int k = 0; k < 4; ++k)
        m_pList->AddColumn(names[static_cast<size_t>(k)], 2 + k, w / 7 - 1, 2 + k,
                           LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, LVCFMT_RIGHT);
    m_pList->AddColumn(zp::ui::LoadResString(IDS_PLANED_INT_THR), 6, w / 7 - 1, 6,
                       LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, LVCFMT_RIGHT);
    // The order matters: FillList uses image 0 for an enabled measurement and image 1 for a
    // disabled one.
    m_images = {PlanListIcon(true), PlanListIcon(false)};
    m_pList->SetSmallImageList(m_images);
    if (CAldmoorApp* app = CAldmoorApp::Instance())
    {
        zp::reg::CRegistryKey key;
        if (app->GetAppSectionKey(kPlanListSection, key) == ERROR_SUCCESS)
        {
            // Stored widths replace the computed ones, so this has to come after the columns are
            // added.
            m_pList->LoadColumnWidths(key.Handle());
            m_nSortColumn = 1;
            // FillList sorts by frequency in any case and takes only the direction from these
            // settings.
            CListCtrlEx::ReadSortSettings(key.Handle(), m_nSortColumn, m_bSortAscending);
        }
    }
}

// Rebuilds the rows from the plan and returns the index of the last one, -1 for an empty plan. The
// selection and row numbers held by a caller are lost, so callers remember slots, which do not
// depend on the row order.
int CMonitoringPlanDlg::FillList()
{
    m_pList->DeleteAllItems();
    const CUnitsOfMeasure units = PlanEditorUnits();
    std::vector<int> planSlots;
    CMonitoringPlanIter present(m_plan, CMonitoringPlanIter::MP_ITER_PRESENT);
    // Next signals the end with a negative slot.
    for (int slot = present.Next(); slot >= 0; slot = present.Next())
        planSlots.push_back(slot);
    // Always by frequency, whatever column was stored.
    std::stable_sort(planSlots.begin(), planSlots.end(),
                     [this](int a, int b)
                     {
                         const double fa = m_plan.GetAt(a).GetRecord()->freq;
                         const double fb = m_plan.GetAt(b).GetRecord()->freq;
                         // The operands are swapped for descending order, not the result negated:
                         // the comparison must be false for equal frequencies, as the sort
                         // requires. Equal ones thus keep the iterator's order in both directions.
                         return m_bSortAscending ? fa < fb : fb < fa;
                     });
    for (int slot : planSlots)
    {
        const PlanMeasurementValues v = ReadPlanMeasurement(m_plan.GetAt(slot));
        const int item = m_pList->InsertItem(m_pList->GetItemCount(), "");
        // The slot is the only link from a row back to the plan; the row number changes with the
        // sort order.
        m_pList->SetItemData(item, slot);
        m_pList->SetItemImage(item, v.params.enabled != 0 ? 0 : 1);
        m_pList->SetItemText(item, 1, PlanEditorNumber(v.params.frequency, 3));
        for (int k = 0; k < 4; ++k)
            m_pList->SetItemText(
                item, 2 + k,
                PlanThresholdCell(v.limits[k].state, v.limits[k].relationalOp, v.limits[k].level, units));
        m_pList->SetItemText(item, 6,
                             PlanThresholdCell(v.arch.state, v.arch.relationalOp, v.arch.level, units));
    }
    return m_pList->GetItemCount() - 1;
}

// Entry i is the slot shown in row i. The result is a snapshot that no longer fits after the next
// FillList.
std::vector<int> CMonitoringPlanDlg::ListSlots() const
{
    std::vector<int> planSlots;
    for (int i = 0; i < m_pList->GetItemCount(); ++i)
        planSlots.push_back(static_cast<int>(m_pList->GetItemData(i)));
    return planSlots;
}

// Returns row numbers, not slots; they hold only until the list is refilled.
std::vector<int> CMonitoringPlanDlg::SelectedItems() const
{
    std::vector<int> items;
    for (int i = m_pList->GetNextSelectedItem(-1); i >= 0; i = m_pList->GetNextSelectedItem(i))
        items.push_back(i);
    return items;
}

void CMonitoringPlanDlg::UpdateCapacity()
{
    const int n = m_pList->GetItemCount();
    // New needs one free slot, New Series at least two. With kSlots - 1 rows, New is still offered
    // and New Series is greyed.
    EnableCommand(ID_PLAN_NEW, !m_bReadOnly && n < CMonitoringPlan::kSlots);
    EnableCommand(ID_PLAN_NEW_SERIES, !m_bReadOnly && n < CMonitoringPlan::kSlots - 1);
}

// Sets the commands that act on selected rows. Passing false greys them whatever the list has
// selected; passing true still requires a selected row.
void CMonitoringPlanDlg::UpdateCommands(bool bSelected)
{
    if (m_bReadOnly)
    {
        for (UINT id : {ID_PLAN_NEW, ID_PLAN_NEW_SERIES, ID_PLAN_EDIT_DEFAULT, ID_PLAN_SELECT_ALL,
                        ID_PLAN_EDIT, ID_PLAN_DELETE, ID_PLAN_ENABLED})
            EnableCommand(id, false);
        return;
    }
    const std::vector<int> items = SelectedItems();
    const bool bOn = bSelected && !items.empty();
    for (UINT id : {ID_PLAN_EDIT, ID_PLAN_DELETE, ID_PLAN_ENABLED})
        EnableCommand(id, bOn);
    bool bChecked = false;
    if (bOn)
    {
        // The check mark follows the first selected row, the same one OnToggleEnabled takes its
        // new state from.
        long enabled = 0, det = 0, rbw = 0, vbw = 0;
        double f = 0.0;
        unsigned long dwell = 0;
        m_plan.GetAt(static_cast<int>(m_pList->GetItemData(items.front())))
            .GetParameters(enabled, f, dwell, det, rbw, vbw);
        bChecked = enabled != 0;
    }
    // setChecked does not emit triggered, so showing the state does not run the command.
    GetAction(ID_PLAN_ENABLED)->setChecked(bChecked);
    m_contextActions[ID_PLAN_ENABLED]->setChecked(bChecked);
}

// Keeps the member, the check box and the model in agreement. The model takes the header flags as
// a set, so the current acknowledge flags go along unchanged. Save is not enabled here; the
// callers do that.
void CMonitoringPlanDlg::SetMonitoring(long enabled)
{
    m_bMonitoringEnabled = enabled != 0 ? TRUE : FALSE;
    m_pMonitoring->setChecked(enabled != 0);
    m_plan.SetHeaderInfo(enabled, m_lAck[0], m_lAck[1], m_lAck[2], m_lAck[3], m_lAck[4]);
}

void CMonitoringPlanDlg::SelectAndShow(int nItem)
{
    // Callers pass -1 when there is no row to select; the list is then left as it is.
    if (!m_pList->IsValidIndex(nItem))
        return;
    m_pList->clearSelection();
    m_pList->SelectItem(nItem);
    m_pList->scrollToItem(m_pList->topLevelItem(nItem));
}

bool CMonitoringPlanDlg::eventFilter(QObject* watched, QEvent* event)
{
    // An open menu receives the key itself, so F1 is caught here and help opens for the
    // highlighted item. Returning true keeps the key from the menu. Without a highlighted item, 0
    // is passed, which stands for no command.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1)
    {
        if (auto* menu = qobject_cast<QMenu*>(watched))
        {
            const QAction* active = menu->activeAction();
            OnHelpRequest(active ? active->data().toUInt() : 0);
            return true;
        }
    }
    // The constructor puts this filter on the menus before it creates the list, so events can
    // arrive while there is none.
    if (m_pList == nullptr)
        return CDialog::eventFilter(watched, event);
    // A press on empty space greys the row commands. The event still goes on, so the list handles
    // the click as usual.
    if (watched == m_pList->viewport() && event->type() == QEvent::MouseButtonPress)
    {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pList->itemAt(mouse->position().toPoint()))
            UpdateCommands(false);
    }
    // The list emits itemDoubleClicked only for a row; a double click on empty space is passed on
    // from here as -1.
    if (watched == m_pList->viewport() && event->type() == QEvent::MouseButtonDblClick)
    {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pList->itemAt(mouse->position().toPoint()))
            OnDoubleClick(-1);
    }
    return CDialog::eventFilter(watched, event);
}

void CMonitoringPlanDlg::OnHelpRequest(UINT nMenuCommand)
{
    // F1 while one of the dialog's menus is open names the item under the cursor.
    if (nMenuCommand == 0)
        if (const auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            if (const QAction* active = menu->activeAction())
                nMenuCommand = active->data().toUInt();
    // A command and the dialog use different bases, so their help topics have separate number
    // ranges.
    PlanEditorHelp(nMenuCommand != 0 ? kPlanHelpCommandBase + nMenuCommand
                                     : kPlanHelpDialogBase + IDD_PLAN_EDITOR);
}

void CMonitoringPlanDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu's commands act on selected rows, so it does not open without one.
    if (SelectedItems().empty())
        return;
    const bool bOn = !m_bReadOnly;
    // The state is copied from the menu bar's actions at each opening, so both menus offer the
    // same commands.
    for (UINT id : {ID_PLAN_EDIT, ID_PLAN_ENABLED, ID_PLAN_DELETE})
        m_contextActions[id]->setEnabled(bOn && GetAction(id)->isEnabled());
    m_contextActions[ID_PLAN_ENABLED]->setChecked(GetAction(ID_PLAN_ENABLED)->isChecked());
    // popup returns at once; the chosen item arrives later through its triggered signal.
    m_pContextMenu->popup(event->globalPos());
}

void CMonitoringPlanDlg::OnColumnClick(int nColumn)
{
    // Frequency is the only column the list can be sorted by; clicks on other headers do nothing.
    if (nColumn != 1)
        return;
    m_bSortAscending = !m_bSortAscending;
    m_nSortColumn = 1;
    (void)FillList();
    // The refill has dropped the selection, so the row commands are greyed.
    UpdateCommands(false);
}

void CMonitoringPlanDlg::OnDoubleClick(int nItem)
{
    if (nItem < 0)
    {
        UpdateCommands(false);
        return;
    }
    // EditOne is called directly, without the enabled check in OnCommand, so read-only has to be
    // tested here.
    if (m_bReadOnly)
        return;
    EditOne(nItem);
}

void CMonitoringPlanDlg::OnMonitoringBox()
{
    if (m_bReadOnly)
        return;
    // The box has already changed when clicked arrives, so isChecked gives the new state.
    SetMonitoring(m_pMonitoring->isChecked() ? 1 : 0);
    EnableCommand(ID_PLAN_SAVE, true);
}

// OK and Cancel both take the path of the Close command, so unsaved changes are asked about there
// too.
void CMonitoringPlanDlg::OnOK()
{
    OnPlanClose();
}

void CMonitoringPlanDlg::OnCancel()
{
    OnPlanClose();
}

void CMonitoringPlanDlg::OnSave()
{
    zp::ui::CWaitCursor wait;
    if (!m_pPlanEdit)
    {
        (void)zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_PLANED_SAVE_FAILED), zp::ui::MB_OK);
        EndDialog(kEndNoPlan);
        return;
    }
    if (!m_plan.IsModified())
        return;
    const HRESULT hr = m_plan.Save(m_lPortUID, m_pPlanEdit, FALSE);
    // After a failed save the Save command stays enabled and the changes stay in m_plan, so the
    // user can try again.
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return;
    }
    // The plan is loaded again so that version, date and last modifier show what the server now
    // holds. The rows must then be rebuilt, since they carry slots of the plan loaded before.
    if (m_plan.GetLatest(m_lPortUID, m_pPlanEdit, FALSE))
    {
        ReadHeader();
        m_pVersion->setText(QString::fromStdString(PlanDlgText(IDS_PLANED_VERSION, GetVersionText())));
        (void)FillList();
        UpdateCommands(false);
    }
    // Done even if the reload failed, because the save itself succeeded.
    EnableCommand(ID_PLAN_SAVE, false);
}

// Closes at once if nothing changed. Otherwise Yes saves and closes, while No closes and drops the
// changes.
void CMonitoringPlanDlg::OnPlanClose()
{
    zp::ui::CWaitCursor wait;
    if (!m_plan.IsModified())
    {
        EndDialog(zp::ui::IDOK);
        return;
    }
    // The model has shown why the last save failed: the editor closes without asking again.
    if (!m_plan.GetLastSaveResult())
    {
        EnableCommand(ID_PLAN_SAVE, false);
        EndDialog(zp::ui::IDOK);
        return;
    }
    // The second button is the default, so pressing Enter answers No.
    if (zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_PLANED_CLOSE_ASK),
                             zp::ui::MB_YESNO | zp::ui::MB_DEFBUTTON2) != zp::ui::IDYES)
    {
        EndDialog(zp::ui::IDOK);
        return;
    }
    // Saved first: a refused save keeps the editor open with the changes (the model has shown why).
    if (!m_pPlanEdit || FAILED(m_plan.Save(m_lPortUID, m_pPlanEdit, FALSE)))
        return;
    EndDialog(zp::ui::IDOK);
}

void CMonitoringPlanDlg::OnOptions()
{
    CMonitoringPlanOptionsDlg dlg(this);
    dlg.m_strCreatedBy = m_strCreator;
    dlg.m_strLastChangedBy = m_strLastModifier;
    dlg.m_lastChanged = m_lastModified;
    dlg.m_bClear1 = m_lAck[0] != 0;
    dlg.m_bClear2 = m_lAck[1] != 0;
    dlg.m_bClear3 = m_lAck[2] != 0;
    dlg.m_bClear4 = m_lAck[3] != 0;
    dlg.m_bClearInterval = m_lAck[4] != 0;
    dlg.m_bReadOnly = m_bReadOnly;
    if (dlg.DoModal() != zp::ui::IDOK)
        return;
    // The order must match m_lAck: the four thresholds first, then the interval.
    const long flags[5] = {dlg.m_bClear1, dlg.m_bClear2, dlg.m_bClear3, dlg.m_bClear4, dlg.m_bClearInterval};
    // OK without a difference leaves the plan unmodified and Save as it was.
    if (std::equal(std::begin(flags), std::end(flags), std::begin(m_lAck)))
        return;
    std::copy(std::begin(flags), std::end(flags), std::begin(m_lAck));
    // The monitoring state goes along because the model takes it in the same call as the flags.
    m_plan.SetHeaderInfo(m_bMonitoringEnabled, m_lAck[0], m_lAck[1], m_lAck[2], m_lAck[3], m_lAck[4]);
    EnableCommand(ID_PLAN_SAVE, true);
}

void CMonitoringPlanDlg::OnGraph()
{
    CMPGraphDlg dlg(this);
    // The graph is given the plan being edited, so it works with changes that are not saved yet.
    dlg.SetPlan(&m_plan);
    dlg.SetFreqRange(m_dMinFreq, m_dMaxFreq);
    (void)dlg.DoModal();
}

void CMonitoringPlanDlg::OnNewMeasurement()
{
    // The dialog edits a local copy of the default measurement, so Cancel leaves the plan
    // untouched.
    CMPMeasurement measurement(m_plan.GetDefaultMeasurement());
    CMonitoringPlanDetailDlg dlg(this);
    dlg.SetMode(CMonitoringPlanDetailDlg::MODE_NEW);
    dlg.SetFreqRange(m_dMinFreq, m_dMaxFreq);
    dlg.SetMeasurement(&measurement);
    dlg.SetPlan(&m_plan);
    if (dlg.DoModal() != zp::ui::IDOK)
        return;
    long enabled = 0, det = 0, rbw = 0, vbw = 0;
    double f = 0.0;
    unsigned long dwell = 0;
    measurement.GetParameters(enabled, f, dwell, det, rbw, vbw);
    // A new measurement starts enabled whatever the default says. The parameters are read first so
    // that the other values pass through unchanged.
    measurement.SetParameters(1, f, dwell, static_cast<short>(det), static_cast<short>(rbw),
                              static_cast<short>(vbw));
    if (!m_plan.AddMeasurement(measurement))
    {
        (void)zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_PLANED_ADD_FAILED), zp::ui::MB_OK);
        return;
    }
    (void)FillList();
    UpdateCapacity();
    // The box is disabled while the plan is empty; the plan now has at least one measurement.
    m_pMonitoring->setEnabled(true);
    EnableCommand(ID_PLAN_SAVE, true);
    UpdateCommands(false);
    // Adding a measurement also switches monitoring on if it was off.
    if (!m_bMonitoringEnabled)
        SetMonitoring(1);
}

void CMonitoringPlanDlg::OnNewSeries()
{
    // Counted in the plan itself, not by the rows shown.
    const int nPresent = CMonitoringPlanIter(m_plan, CMonitoringPlanIter::MP_ITER_PRESENT).Count();
    if (nPresent >= CMonitoringPlan::kSlots)
    {
        (void)zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_PLANED_MAX_REACHED), zp::ui::MB_OK);
        return;
    }
    CMonitoringPlanNewDlg dlg(this);
    dlg.SetFreqRange(m_dMinFreq, m_dMaxFreq);
    dlg.SetCount(nPresent);
    for (;;)
    {
        if (dlg.DoModal() != zp::ui::IDOK)
            return;
        double start = 0.0, stop = 0.0, step = 0.0;
        dlg.GetValues(start, stop, step);
        // Only result 1 opens the dialog again; any other result leaves the loop and refreshes the
        // list.
        if (m_plan.AddSeries(start, stop, step) != 1)
            break;
        dlg.SetValues(start, stop, step); // a duplicate: the same values again
    }
    (void)FillList();
    UpdateCapacity();
    m_pMonitoring->setEnabled(true);
    EnableCommand(ID_PLAN_SAVE, true);
    UpdateCommands(false);
    if (!m_bMonitoringEnabled)
        SetMonitoring(1);
}

void CMonitoringPlanDlg::OnFromHistory()
{
    // An empty plan has nothing to overwrite, so the question is skipped.
    if (CMonitoringPlanIter(m_plan, CMonitoringPlanIter::MP_ITER_PRESENT).Count() > 0 &&
        zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_PLANED_HISTORY_OVERWRITE),
                             zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION) != zp::ui::IDYES)
        return;
    CCMPFPHPropertySheet sheet(this, 0);
    sheet.SetFreqRange(m_dMinFreq, m_dMaxFreq);
    // The wizard ends with its own Finish code and not with IDOK.
    if (sheet.DoModal() != zp::ui::ID_WIZFINISH)
        return;
    sheet.GeneratePlan(m_plan);
    EnableCommand(ID_PLAN_SAVE, true);
    // The plan was filled in by the wizard, so the header members are read again before anything
    // writes them back.
    ReadHeader();
    m_pMonitoring->setChecked(true);
    m_pMonitoring->setEnabled(true);
    (void)FillList();
    UpdateCapacity();
    UpdateCommands(false);
}

void CMonitoringPlanDlg::OnEdit()
{
    const std::vector<int> items = SelectedItems();
    if (items.size() == 1)
        EditOne(items.front());
    else if (items.size() > 1)
        EditMany(items);
}

// Opens the single editor on a row and lets it step through the list in its present order.
// Afterwards the list is refilled and the measurement last shown is selected, wherever it has
// moved to.
void CMonitoringPlanDlg::EditOne(int nItem)
{
    CMonitoringPlanDetailDlg dlg(this);
    dlg.SetMode(CMonitoringPlanDetailDlg::MODE_EDIT);
    dlg.SetFreqRange(m_dMinFreq, m_dMaxFreq);
    dlg.SetList(ListSlots(), nItem);
    dlg.SetPlan(&m_plan);
    const int nResult = dlg.DoModal();
    // Stepping may have written into the plan even when the dialog was cancelled.
    const int nSlot = static_cast<int>(m_pList->GetItemData(dlg.GetItem()));
    // Checking the plan as well as the result covers a Cancel after stepping had stored changes.
    if (nResult == zp::ui::IDOK || m_plan.IsModified())
        EnableCommand(ID_PLAN_SAVE, true);
    (void)FillList();
    // The slot was read before the refill, since a changed frequency moves the row. If slot 7 was
    // on row 2 and now sorts to row 4, it is found at index 4 and that row is selected.
    const std::vector<int> planSlots = ListSlots();
    const auto it = std::find(planSlots.begin(), planSlots.end(), nSlot);
    SelectAndShow(it == planSlots.end() ? -1 : static_cast<int>(it - planSlots.begin()));
}

void CMonitoringPlanDlg::EditMany(const std::vector<int>& items)
{
    CMonitoringPlanDetailMultiDlg dlg(this);
    dlg.SetPlan(&m_plan);
    for (int item : items)
    {
        // The dialog writes back by slot, so each row number is translated before it is passed on.
        const int slot = static_cast<int>(m_pList->GetItemData(item));
        dlg.AddMeasurement(slot, m_plan.GetAt(slot));
    }
    (void)dlg.DoModal();
    // Cancel leaves the plan unchanged, so list and selection are kept.
    if (!dlg.IsApplied())
        return;
    EnableCommand(ID_PLAN_SAVE, true);
    (void)FillList();
    UpdateCommands(false);
}

void CMonitoringPlanDlg::OnDeleteMeasurement()
{
    const std::vector<int> items = SelectedItems();
    if (items.empty())
        return;
    // No is the default answer, so pressing Enter does not delete.
    if (zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_PLANED_DELETE_ASK),
                             zp::ui::MB_YESNO | zp::ui::MB_DEFBUTTON2) != zp::ui::IDYES)
        return;
    // The list is not refilled until the loop is over, so the row numbers in items keep their
    // meaning throughout.
    for (int item : items)
        (void)m_plan.DeleteMeasurement(static_cast<int>(m_pList->GetItemData(item)));
    const int nLast = FillList();
    // Without measurements there is nothing to monitor, so monitoring is switched off and its box
    // disabled.
    if (nLast < 0)
    {
        m_pMonitoring->setEnabled(false);
        if (m_bMonitoringEnabled)
            SetMonitoring(0);
    }
    UpdateCapacity();
    // Selects the row that moved up into the first deleted place, or the last row if that place is
    // gone. Of five rows, deleting 1 and 2 selects row 1; deleting row 4 leaves nLast at 3 and
    // selects row 3. An empty list gives -1, which selects nothing.
    SelectAndShow(items.front() <= nLast ? items.front() : nLast);
    EnableCommand(ID_PLAN_SAVE, true);
    UpdateCommands(nLast >= 0 && !SelectedItems().empty());
}

void CMonitoringPlanDlg::OnSelectAll()
{
    (void)m_pList->SelectAll();
    UpdateCommands(true);
}

void CMonitoringPlanDlg::OnInvertSelection()
{
    for (int i = 0; i < m_pList->GetItemCount(); ++i)
        m_pList->topLevelItem(i)->setSelected(!m_pList->topLevelItem(i)->isSelected());
    // Inverting a full selection leaves none, and the selection signal ignores that case, so the
    // commands are updated here.
    UpdateCommands(!SelectedItems().empty());
}

void CMonitoringPlanDlg::OnToggleEnabled()
{
    const std::vector<int> items = SelectedItems();
    if (items.empty())
        return;
    // The action's own toggle has already flipped the check mark when it came from a menu.
    const bool bNew =
        !m_plan.GetAt(static_cast<int>(m_pList->GetItemData(items.front()))).GetRecord()->enabled;
    EnableCommand(ID_PLAN_SAVE, true);
    const std::vector<int> planSlots = ListSlots();
    // All selected rows get the opposite of the first one's state and are not flipped one by one.
    // If the first is enabled and the second disabled, both end up disabled.
    for (int item : items)
    {
        // This is a reference into the plan, so SetParameters changes the plan directly; the other
        // parameters are written back as read.
        CMPMeasurement& m = m_plan.GetAt(planSlots[static_cast<size_t>(item)]);
        long enabled = 0, det = 0, rbw = 0, vbw = 0;
        double f = 0.0;
        unsigned long dwell = 0;
        m.GetParameters(enabled, f, dwell, det, rbw, vbw);
        m.SetParameters(bNew ? 1 : 0, f, dwell, static_cast<short>(det), static_cast<short>(rbw),
                        static_cast<short>(vbw));
    }
    // The refill discards the selection, so the slots are remembered and their rows selected again
    // afterwards.
    std::vector<int> selectedSlots;
    for (int item : items)
        selectedSlots.push_back(planSlots[static_cast<size_t>(item)]);
    (void)FillList();
    const std::vector<int> after = ListSlots();
    for (size_t i = 0; i < after.size(); ++i)
        if (std::find(selectedSlots.begin(), selectedSlots.end(), after[i]) != selectedSlots.end())
            m_pList->topLevelItem(static_cast<int>(i))->setSelected(true);
    UpdateCommands(true);
}

void CMonitoringPlanDlg::OnEditDefault()
{
    CMonitoringPlanDetailDlg dlg(this);
    dlg.SetMode(CMonitoringPlanDetailDlg::MODE_DEFAULT);
    dlg.SetFreqRange(m_dMinFreq, m_dMaxFreq);
    // The dialog gets the plan's own default, not a copy, and writes to it at OK. The default is
    // not a row, so the list needs no refill.
    dlg.SetMeasurement(&m_plan.GetDefaultMeasurement());
    if (dlg.DoModal() == zp::ui::IDOK)
        EnableCommand(ID_PLAN_SAVE, true);
}
